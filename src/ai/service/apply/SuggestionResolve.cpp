#include "ai/service/apply/ApplyDetails.h"

// How a suggestion's loose references (a project id, a number, part of a name, a role) become a
// track or clip position of the project.

namespace
{
// A number reference: one optional sign and decimal digits only.
bool readNumberReference (const juce::String& text, juce::int64& number)
{
    auto digits = text;
    if (digits.startsWithChar ('+') || digits.startsWithChar ('-'))
        digits = digits.substring (1);

    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return false;

    number = suggestion_details::leadingInteger (text.startsWithChar ('+') ? digits : text);
    return true;
}

// Position chosen by a number over a list of count entries; -1 when the number does not select.
int numberedPosition (juce::int64 number, size_t count)
{
    if (number >= 1 && number <= (juce::int64) count)
        return (int) (number - 1);
    if (number == 0 && count > 0)
        return 0;
    return -1;
}

bool nameMatches (const juce::String& name, const juce::String& text)
{
    return name.equalsIgnoreCase (text) || name.toLowerCase().contains (text.toLowerCase());
}

int countNotes (const Track& track)
{
    size_t notes = 0;
    for (const auto& clip : track.clips)
        notes += clip.notes.size();
    return (int) juce::jmin (notes, (size_t) std::numeric_limits<int>::max());
}
} // namespace

int SuggestionApplier::findTrackByReference (const MusicProject& project, const juce::String& reference)
{
    const auto text = reference.trim();
    if (text.isEmpty())
        return -1;

    const auto& tracks = project.tracks;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == text)
            return (int) i;

    juce::int64 number = 0;
    if (readNumberReference (text, number))
    {
        auto order = project.getActiveTabTrackIndices();
        if (order.empty())
            for (int i = 0; i < (int) tracks.size(); ++i)
                order.push_back (i);

        const int position = numberedPosition (number, order.size());
        if (position >= 0)
            return order[(size_t) position];
    }

    for (size_t i = 0; i < tracks.size(); ++i)
        if (nameMatches (tracks[i].name, text))
            return (int) i;

    return -1;
}

int SuggestionApplier::findClipByReference (const Track& track, const juce::String& reference)
{
    const auto text = reference.trim();
    if (text.isEmpty())
        return -1;

    const auto& clips = track.clips;
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].id == text)
            return (int) i;

    juce::int64 number = 0;
    if (readNumberReference (text, number))
    {
        const int position = numberedPosition (number, clips.size());
        if (position >= 0)
            return position;
    }

    for (size_t i = 0; i < clips.size(); ++i)
        if (nameMatches (clips[i].name, text))
            return (int) i;

    return -1;
}

int SuggestionApplier::findTrackByRole (const MusicProject& project, const juce::String& reference)
{
    const auto text = reference.trim();
    if (text.isEmpty())
        return -1;

    for (size_t i = 0; i < project.tracks.size(); ++i)
        if (project.tracks[i].role.equalsIgnoreCase (text))
            return (int) i;

    return -1;
}

int SuggestionApplier::resolveTrack (const MusicProject& project, const AISuggestion& s)
{
    int found = findTrackByReference (project, s.trackId);

    for (const char* key : { "trackId", "trackName", "track" })
        if (found < 0)
            found = findTrackByReference (project, getTrimmedDetail (s.details, key));

    for (const char* key : { "trackRole", "role" })
        if (found < 0)
            found = findTrackByRole (project, getTrimmedDetail (s.details, key));

    return found;
}

int SuggestionApplier::pickDefaultTrack (const MusicProject& project)
{
    int best = -1;
    int bestNotes = 0;
    size_t bestClips = 0;

    for (size_t i = 0; i < project.tracks.size(); ++i)
    {
        const auto& track = project.tracks[i];
        const int notes = countNotes (track);
        const size_t clips = track.clips.size();

        if (best < 0 || notes < bestNotes || (notes == bestNotes && clips < bestClips))
        {
            best = (int) i;
            bestNotes = notes;
            bestClips = clips;
        }
    }

    return best;
}

int SuggestionApplier::resolveMappedTrack (MusicProject& project, const AISuggestion& s, bool createIfMissing,
                                           const IdMap& trackIdMap)
{
    const auto trackById = [&project] (const juce::String& id)
    {
        for (size_t i = 0; i < project.tracks.size(); ++i)
            if (std::as_const (project).tracks[i].id == id)
                return (int) i;
        return -1;
    };

    for (const auto& reference : { s.trackId.trim(), getTrimmedDetail (s.details, "trackId") })
    {
        const auto mapped = trackIdMap.find (reference);
        if (mapped != trackIdMap.end())
            if (const int index = trackById (mapped->second); index >= 0)
                return index;
    }

    return resolveOrCreateTrack (project, s, createIfMissing);
}

int SuggestionApplier::resolveOrCreateTrack (MusicProject& project, const AISuggestion& s, bool createIfMissing)
{
    if (const int found = resolveTrack (project, s); found >= 0)
        return found;

    if (! project.tracks.empty())
        return pickDefaultTrack (project);

    if (! createIfMissing)
        return -1;

    project.tracks.push_back (makeDefaultTrack (project));
    return (int) project.tracks.size() - 1;
}

int SuggestionApplier::resolveClip (MusicProject& project, int trackIndex, const AISuggestion& s, bool createIfMissing)
{
    if (trackIndex < 0 || trackIndex >= (int) project.tracks.size())
        return -1;

    {
        const auto& track = std::as_const (project).tracks[(size_t) trackIndex];

        int found = findClipByReference (track, s.clipId);
        for (const char* key : { "clipId", "clipName", "clip" })
            if (found < 0)
                found = findClipByReference (track, getTrimmedDetail (s.details, key));

        if (found >= 0)
            return found;

        if (! track.clips.empty())
            return (int) track.clips.size() - 1;
    }

    if (! createIfMissing)
        return -1;

    auto& track = project.tracks[(size_t) trackIndex];

    MidiClip clip;
    clip.id = createProjectId();
    clip.name = "Clip 1";
    clip.startTick = 0;
    clip.lengthTick = (int) juce::jlimit ((juce::int64) 1, (juce::int64) maxProjectTick, 4 * (juce::int64) project.ppq);

    if (track.hasClipOverlap (clip.startTick, clip.lengthTick))
        clip.startTick = track.findFreeClipStart (0, clip.lengthTick);

    track.clips.push_back (std::move (clip));
    return (int) track.clips.size() - 1;
}

int SuggestionApplier::findClipById (const Track& track, const juce::String& clipId)
{
    for (size_t i = 0; i < track.clips.size(); ++i)
        if (track.clips[i].id == clipId)
            return (int) i;
    return -1;
}

Track SuggestionApplier::makeDefaultTrack (const MusicProject& project)
{
    Track track;
    track.id = createProjectId();
    track.name = "Track " + juce::String ((int) project.tracks.size() + 1);
    track.role = "melody";
    track.instrument.kind = "builtin_synth";
    track.instrument.preset = "Built-in Synth";
    track.instrument.midiChannel = 1;
    return track;
}

juce::String SuggestionApplier::getTrimmedDetail (const juce::var& details, const juce::String& key)
{
    if (auto* object = details.getDynamicObject())
    {
        const juce::Identifier id (key.isEmpty() ? juce::String ("_") : key);
        if (object->hasProperty (id))
            return object->getProperty (id).toString().trim();
    }
    return {};
}

juce::StringArray SuggestionApplier::toStringList (const juce::var& value)
{
    juce::StringArray list;

    if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
            if (const auto text = element.toString().trim(); text.isNotEmpty())
                list.add (text);
        return list;
    }

    if (value.isVoid() || value.isUndefined())
        return list;

    for (const auto& piece : juce::StringArray::fromTokens (value.toString().trim(), ",", {}))
        if (const auto text = piece.trim(); text.isNotEmpty())
            list.add (text);

    return list;
}
