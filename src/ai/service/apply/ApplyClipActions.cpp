#include "ai/service/apply/ApplyDetails.h"

#include <algorithm>
#include <set>

// Clip and note actions. Every tick read from details is taken in 64 bits and limited to
// 0..maxProjectTick before it is stored, so sums of starts, lengths and offsets stay in int.

namespace
{
constexpr size_t clipNoteCap = 100000000;

int limitTick (juce::int64 tick, int lo = 0)
{
    return (int) juce::jlimit ((juce::int64) lo, (juce::int64) maxProjectTick, tick);
}

int oneBar (const MusicProject& project)
{
    return limitTick (4 * (juce::int64) project.ppq, 1);
}

int resolvedOrDefaultTrack (const MusicProject& project, const AISuggestion& s)
{
    const int index = SuggestionApplier::resolveTrack (project, s);
    return index >= 0 ? index : SuggestionApplier::pickDefaultTrack (project);
}

MidiClip makeNewClip (const MusicProject& project, const juce::String& name)
{
    MidiClip clip;
    clip.id = createProjectId();
    clip.name = name;
    clip.startTick = 0;
    clip.lengthTick = oneBar (project);
    return clip;
}

// Steps shared by ADD_NOTES and REPLACE_NOTES: the absolute-start test, then each element read,
// clamped and appended, the clip growing to the last note end.
void addNoteElements (MidiClip& clip, const juce::Array<juce::var>& elements)
{
    using namespace suggestion_details;

    bool anyObject = false;
    juce::int64 smallestStart = 0;
    for (const auto& element : elements)
    {
        if (! isObject (element))
            continue;
        const auto start = int64Of (element, "startTick");
        smallestStart = anyObject ? juce::jmin (smallestStart, start) : start;
        anyObject = true;
    }

    const bool absolute = clip.startTick > 0 && anyObject && smallestStart >= clip.startTick;

    for (const auto& element : elements)
    {
        if (clip.notes.size() >= clipNoteCap)
        {
            trace ("[ApplyNotes] note cap reached, ignoring remainder");
            return;
        }

        if (! isObject (element))
            continue;

        Note note;
        note.id = createProjectId();
        note.pitch = juce::jlimit (0, 127, intOf (element, "pitch"));
        note.startTick = limitTick (int64Of (element, "startTick") - (absolute ? clip.startTick : 0));
        note.durationTick = limitTick (int64Of (element, "durationTick"), 1);
        note.velocity = juce::jlimit (1, 127, intOf (element, "velocity"));
        note.releaseVelocity = 0;
        note.releaseAsNoteOn = false;
        note.midiOnOrder = 0;
        note.midiOffOrder = 0;

        const juce::int64 end = (juce::int64) note.startTick + note.durationTick;
        clip.notes.push_back (std::move (note));

        if (end > clip.lengthTick)
            clip.lengthTick = limitTick (end, 1);
    }
}

juce::String yesNo (bool value)
{
    return value ? "yes" : "no";
}
} // namespace

void SuggestionApplier::applyAddClip (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    if (index < 0)
        return;

    auto clip = makeNewClip (project, "Clip");
    const auto& d = s.details;

    if (isObject (d))
    {
        if (const auto name = trimmedOf (d, "name"); name.isNotEmpty())
            clip.name = name;
        if (has (d, "startTick"))
            clip.startTick = tickOf (d, "startTick", 0);
        if (has (d, "lengthTick") && int64Of (d, "lengthTick") > 0)
            clip.lengthTick = tickOf (d, "lengthTick", 1);
    }

    auto& track = project.tracks[(size_t) index];
    if (track.hasClipOverlap (clip.startTick, clip.lengthTick))
        clip.startTick = track.findFreeClipStart (clip.startTick, clip.lengthTick);

    track.clips.push_back (std::move (clip));
}

void SuggestionApplier::applyAddNotes (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    if (index < 0)
    {
        trace ("[ApplyAddNotes] FAILED: could not resolve track, trackId=" + s.trackId);
        return;
    }

    const int clipIndex = resolveClip (project, index, s, true);
    if (clipIndex < 0)
    {
        trace ("[ApplyAddNotes] FAILED: could not resolve clip, clipId=" + s.clipId);
        return;
    }

    const auto& d = s.details;
    if (! isObject (d))
    {
        trace ("[ApplyAddNotes] FAILED: details is not a DynamicObject");
        return;
    }

    auto& track = project.tracks[(size_t) index];
    auto& clip = track.clips[(size_t) clipIndex];
    const auto notes = get (d, "notes");

    if (isTracing())
        trace ("[ApplyAddNotes] track=" + track.name + " clip=" + clip.name
               + " details has notes? " + yesNo (has (d, "notes"))
               + " notes isArray? " + yesNo (notes.isArray())
               + " notes size=" + (notes.isArray() ? juce::String (notes.size()) : juce::String ("N/A"))
               + " details keys: " + juce::JSON::toString (d).substring (0, 200));

    if (const auto* elements = notes.getArray())
        addNoteElements (clip, *elements);
}

void SuggestionApplier::applyReplaceNotes (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolveOrCreateTrack (project, s, true);
    if (index < 0)
        return;

    const int clipIndex = resolveClip (project, index, s, true);
    if (clipIndex < 0)
        return;

    auto& clip = project.tracks[(size_t) index].clips[(size_t) clipIndex];
    clip.notes.clear();

    if (const auto* elements = get (s.details, "notes").getArray())
        addNoteElements (clip, *elements);
}

void SuggestionApplier::applyDeleteNotes (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    if (index < 0)
        return;
    const int clipIndex = resolveClip (project, index, s, false);
    const auto& d = s.details;
    if (clipIndex < 0 || ! isObject (d))
        return;

    auto& clip = project.tracks[(size_t) index].clips[(size_t) clipIndex];

    if (has (d, "all") && flagOf (d, "all"))
    {
        clip.notes.clear();
        return;
    }

    const auto* ids = get (d, "noteIds").getArray();
    if (ids == nullptr)
        return;

    std::set<juce::String> doomed;
    for (const auto& id : *ids)
        doomed.insert (id.toString());

    std::vector<Note> kept;
    kept.reserve (clip.notes.size());
    for (const auto& note : std::as_const (clip).notes)
        if (doomed.count (note.id) == 0)
            kept.push_back (note);

    if (kept.size() != clip.notes.size())
        clip.notes = std::move (kept);
}

void SuggestionApplier::applyTranspose (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    if (index < 0)
        return;
    const int clipIndex = resolveClip (project, index, s, false);
    const auto& d = s.details;
    if (clipIndex < 0 || ! isObject (d))
        return;

    const auto shift = int64Of (d, "semitones");
    auto& clip = project.tracks[(size_t) index].clips[(size_t) clipIndex];
    for (auto& note : clip.notes)
        note.pitch = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 127,
                                         (juce::int64) note.pitch + juce::jlimit ((juce::int64) -1000, (juce::int64) 1000, shift));
}

void SuggestionApplier::applyQuantizeNotes (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolveTrack (project, s);
    if (index < 0)
        return;

    if (! project.tabs.empty())
    {
        const auto shown = project.getActiveTabTrackIndices();
        if (std::find (shown.begin(), shown.end(), index) == shown.end())
        {
            trace ("[SuggestionApplier] QUANTIZE_NOTES: refused track outside active tab");
            return;
        }
    }

    const int clipIndex = resolveClip (project, index, s, false);
    if (clipIndex < 0)
        return;

    const juce::int64 ppq = project.ppq;
    juce::int64 grid = ppq;
    const auto& d = s.details;

    if (isObject (d))
    {
        if (has (d, "gridTicks"))
        {
            grid = juce::jmax ((juce::int64) 1, int64Of (d, "gridTicks"));
        }
        else if (has (d, "grid"))
        {
            const auto name = textOf (d, "grid").toLowerCase();
            if (name == "bar")                               grid = 4 * ppq;
            else if (name == "beat" || name == "quarter")    grid = ppq;
            else if (name == "eighth" || name == "1/8")      grid = ppq / 2;
            else if (name == "sixteenth" || name == "1/16")  grid = ppq / 4;
            else if (name == "triplet")                      grid = ppq / 3;
        }
    }

    // A named grid at a tiny ppq divides down to 0; snapping needs at least one tick.
    grid = juce::jlimit ((juce::int64) 1, (juce::int64) maxProjectTick, grid);
    const juce::int64 half = grid / 2;

    const auto& current = std::as_const (project).tracks[(size_t) index].clips[(size_t) clipIndex].notes;
    int count = 0;

    std::vector<Note> notes (current.begin(), current.end());
    for (auto& note : notes)
    {
        const juce::int64 shifted = (juce::int64) note.startTick + half;
        const juce::int64 snapped = shifted - (((shifted % grid) + grid) % grid);
        const int value = clampToInt (snapped);
        if (value != note.startTick)
        {
            note.startTick = value;
            ++count;
        }
    }

    if (count > 0)
        project.tracks[(size_t) index].clips[(size_t) clipIndex].notes = std::move (notes);

    if (isTracing())
        trace ("[SuggestionApplier] QUANTIZE_NOTES: quantized " + juce::String (count) + " notes to grid="
               + juce::String (grid));
}

void SuggestionApplier::applyResizeClip (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    if (index < 0)
        return;
    const int clipIndex = resolveClip (project, index, s, false);
    const auto& d = s.details;
    if (clipIndex < 0 || ! isObject (d))
        return;

    auto& clip = project.tracks[(size_t) index].clips[(size_t) clipIndex];
    if (has (d, "lengthTick"))
        clip.lengthTick = tickOf (d, "lengthTick", 1);
    if (has (d, "startTick"))
        clip.startTick = tickOf (d, "startTick", 0);
}

void SuggestionApplier::applyMoveClip (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    if (index < 0)
        return;

    const int clipIndex = findClipById (std::as_const (project).tracks[(size_t) index], s.clipId);
    const auto& d = s.details;
    if (clipIndex < 0 || ! has (d, "startTick"))
        return;

    const auto wanted = int64Of (d, "startTick");
    if (wanted < 0)
        return;

    auto& track = project.tracks[(size_t) index];
    const int length = std::as_const (track).clips[(size_t) clipIndex].lengthTick;
    int start = limitTick (wanted);

    if (track.hasClipOverlap (start, length, clipIndex))
        start = track.findFreeClipStart (start, length);

    track.clips[(size_t) clipIndex].startTick = start;
}

void SuggestionApplier::applySplitClip (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    if (index < 0)
        return;

    const int clipIndex = findClipById (std::as_const (project).tracks[(size_t) index], s.clipId);
    const auto& d = s.details;
    if (clipIndex < 0 || ! has (d, "splitTick"))
        return;

    auto& track = project.tracks[(size_t) index];
    const auto& original = std::as_const (track).clips[(size_t) clipIndex];
    const auto at = int64Of (d, "splitTick");
    if (at <= 0 || at >= original.lengthTick)
        return;

    auto second = makeNewClip (project, original.name + " (2)");
    second.startTick = limitTick ((juce::int64) original.startTick + at);
    second.lengthTick = (int) (original.lengthTick - at);

    std::vector<Note> kept, moved;
    for (const auto& note : original.notes)
    {
        if (note.startTick >= at)
        {
            auto shifted = note;
            shifted.startTick = (int) (note.startTick - at);
            moved.push_back (shifted);
        }
        else
        {
            kept.push_back (note);
        }
    }
    second.notes = std::move (moved);

    auto& first = track.clips[(size_t) clipIndex];
    if (kept.size() != first.notes.size())
        first.notes = std::move (kept);
    first.lengthTick = (int) at;

    track.clips.push_back (std::move (second));
}

void SuggestionApplier::applyMergeClips (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    if (index < 0 || std::as_const (project).tracks[(size_t) index].clips.size() < 2)
        return;

    const auto& clips = std::as_const (project).tracks[(size_t) index].clips;

    juce::StringArray ids;
    if (isObject (s.details))
        for (const auto& piece : juce::StringArray::fromTokens (trimmedOf (s.details, "clipIds"), ",", {}))
            if (const auto id = piece.trim(); id.isNotEmpty())
                ids.add (id);

    if (ids.isEmpty())
        for (const auto& clip : clips)
            ids.add (clip.id);

    std::vector<size_t> selected;
    for (size_t i = 0; i < clips.size(); ++i)
        if (ids.contains (clips[i].id))
            selected.push_back (i);

    if (selected.size() < 2)
        return;

    std::stable_sort (selected.begin(), selected.end(), [&clips] (size_t a, size_t b)
    {
        return clips[a].startTick < clips[b].startTick;
    });

    const size_t target = selected.front();
    const juce::int64 targetStart = clips[target].startTick;
    juce::int64 end = targetStart + clips[target].lengthTick;

    std::vector<Note> merged (clips[target].notes.begin(), clips[target].notes.end());
    for (size_t k = 1; k < selected.size(); ++k)
    {
        const auto& other = clips[selected[k]];
        const juce::int64 offset = (juce::int64) other.startTick - targetStart;
        for (const auto& note : other.notes)
        {
            auto copy = note;
            copy.id = createProjectId();
            copy.startTick = limitTick ((juce::int64) note.startTick + offset);
            merged.push_back (copy);
        }
        end = juce::jmax (end, (juce::int64) other.startTick + other.lengthTick);
    }

    auto& track = project.tracks[(size_t) index];
    {
        auto& targetClip = track.clips[target];
        targetClip.notes = std::move (merged);
        targetClip.lengthTick = limitTick (end - targetStart, 1);
    }

    std::vector<size_t> removed (selected.begin() + 1, selected.end());
    std::sort (removed.rbegin(), removed.rend());
    for (const auto position : removed)
        track.clips.erase (track.clips.begin() + (std::ptrdiff_t) position);
}

void SuggestionApplier::applyMuteClip (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    if (index < 0)
        return;

    const int clipIndex = findClipById (std::as_const (project).tracks[(size_t) index], s.clipId);
    if (clipIndex < 0)
        return;

    auto& clip = project.tracks[(size_t) index].clips[(size_t) clipIndex];
    if (has (s.details, "mute"))
        clip.clipMuted = flagOf (s.details, "mute");
    else
        clip.clipMuted = ! clip.clipMuted;
}

void SuggestionApplier::applyDeleteClip (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    if (index < 0)
        return;

    auto reference = s.clipId.trim();
    const auto& d = s.details;

    if (reference.isEmpty() && isObject (d))
    {
        reference = trimmedOf (d, "clipId");

        if (reference.isEmpty())
        {
            if (flagOf (d, "all"))
            {
                if (! std::as_const (project).tracks[(size_t) index].clips.empty())
                    project.tracks[(size_t) index].clips.clear();
                return;
            }

            if (has (d, "clipIndex"))
            {
                const auto position = int64Of (d, "clipIndex");
                if (position >= 0 && position < (juce::int64) std::as_const (project).tracks[(size_t) index].clips.size())
                {
                    auto& track = project.tracks[(size_t) index];
                    track.clips.erase (track.clips.begin() + (std::ptrdiff_t) position);
                }
                return;
            }
        }
    }

    if (reference.isEmpty())
        return;

    const auto& clips = std::as_const (project).tracks[(size_t) index].clips;
    for (size_t i = 0; i < clips.size(); ++i)
    {
        if (clips[i].id == reference || clips[i].name.equalsIgnoreCase (reference))
        {
            auto& track = project.tracks[(size_t) index];
            track.clips.erase (track.clips.begin() + (std::ptrdiff_t) i);
            return;
        }
    }
}

void SuggestionApplier::applySetDrumPattern (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    const auto& d = s.details;
    if (index < 0 || ! isObject (d))
        return;

    auto& track = project.tracks[(size_t) index];
    track.role = "drums";
    track.hasDrumPattern = true;

    auto& pattern = track.drumPattern;
    if (has (d, "numSteps"))
        pattern.numSteps = (int) juce::jlimit ((juce::int64) 1, (juce::int64) DrumRow::maxSteps, int64Of (d, "numSteps"));

    if (const auto* rows = get (d, "rows").getArray())
    {
        pattern.rows.clear();

        for (const auto& element : *rows)
        {
            if (! isObject (element))
                continue;

            DrumRow row;
            row.name = {};
            row.pitch = 36;
            for (auto& step : row.steps)
                step = DrumStep { false, 100 };

            if (has (element, "name"))
                row.name = textOf (element, "name");
            if (has (element, "pitch"))
                row.pitch = juce::jlimit (0, 127, intOf (element, "pitch"));
            if (has (element, "velocity"))
            {
                const int velocity = juce::jlimit (1, 127, intOf (element, "velocity"));
                for (auto& step : row.steps)
                    step.velocity = velocity;
            }
            row.numSteps = pattern.numSteps;

            if (const auto* steps = get (element, "steps").getArray())
            {
                const int count = juce::jmin (steps->size(), DrumRow::maxSteps);
                for (int i = 0; i < count; ++i)
                {
                    const auto cell = (*steps)[i];
                    row.steps[(size_t) i].active = toFlag (cell) || toInt64 (cell) > 0;
                }
            }
            else if (has (element, "pattern"))
            {
                const auto text = textOf (element, "pattern");
                const int count = juce::jmin (text.length(), DrumRow::maxSteps);
                for (int i = 0; i < count; ++i)
                {
                    const auto c = text[i];
                    row.steps[(size_t) i].active = c == 'x' || c == 'X' || c == '1';
                }
            }

            pattern.rows.push_back (row);
        }
    }

    if (! pattern.rows.empty())
    {
        if (track.clips.empty())
            track.clips.push_back (makeNewClip (project, "Drum Pattern"));

        pattern.renderToClip (track.clips[0], project.ppq, 0.0f);
    }

    if (isTracing())
        trace ("[SuggestionApplier] SET_DRUM_PATTERN: " + juce::String ((int) pattern.rows.size()) + " rows, "
               + juce::String (pattern.numSteps) + " steps");
}

void SuggestionApplier::applyRenameTrack (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrack (project, s);
    if (index < 0 || ! isObject (s.details))
        return;

    if (const auto name = trimmedOf (s.details, "name"); name.isNotEmpty())
        project.tracks[(size_t) index].name = name;
}
