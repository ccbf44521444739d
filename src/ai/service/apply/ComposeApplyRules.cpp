#include "ai/service/apply/ComposeApplyRules.h"

#include "model/MusicProject.h"
#include "model/ReferenceVariations.h"

#include <juce_cryptography/juce_cryptography.h>
#include "ai/panel/conversation/AIConversationText.h"

#include <algorithm>
#include <map>

namespace
{
const juce::var& composeNotesOf (const AISuggestion& s)
{
    static const juce::var none;
    if (auto* object = s.details.getDynamicObject())
        if (auto* notes = object->getProperties().getVarPointer ("notes"))
            return *notes;
    return none;
}

bool isNoteListAction (const juce::String& action)
{
    return action == "ADD_NOTES" || action == "REPLACE_NOTES";
}

int composeNoteEntryCount (const AISuggestion& s)
{
    const auto* list = composeNotesOf (s).getArray();
    return list != nullptr ? list->size() : 0;
}
} // namespace

bool validateSuggestedNote (const juce::var& note, juce::String& error)
{
    if (note.getDynamicObject() == nullptr)
    {
        error = "Compose result was rejected because a note entry was malformed.";
        return false;
    }
    const int pitch = (int) note.getProperty ("pitch", 0);
    if (pitch < 0 || pitch > 127)
    {
        error = "Compose result was rejected because a note pitch was outside MIDI range 0-127.";
        return false;
    }
    const int velocity = note.hasProperty ("velocity") ? (int) note.getProperty ("velocity", 0) : 100;
    if (velocity < 1 || velocity > 127)
    {
        error = "Compose result was rejected because a note velocity was outside MIDI range 1-127.";
        return false;
    }
    // 64-bit sum: both values fit in 32 bits, their sum may not.
    const juce::int64 start = (int) note.getProperty ("startTick", 0);
    const juce::int64 duration = (int) note.getProperty ("durationTick", 0);
    if (start < 0 || duration <= 0 || start + duration > 2147483647LL)
    {
        error = "Compose result was rejected because a note had an invalid start or duration.";
        return false;
    }
    return true;
}

bool validateComposeSuggestions (const std::vector<AISuggestion>& suggestions, juce::String& error)
{
    if (suggestions.empty())
    {
        error = "Compose result contained no editable music data.";
        return false;
    }
    int tracks = 0, clips = 0, replacements = 0, notes = 0, drumEvents = 0;
    for (const auto& s : suggestions)
    {
        if (s.action == "ADD_TRACK")
            ++tracks;
        else if (s.action == "ADD_CLIP")
            ++clips;
        else if (s.action == "REPLACE_NOTES")
            ++replacements;
        else if (s.action == "SET_DRUM_PATTERN")
            if (const auto* rows = s.details.getProperty ("rows", {}).getArray())
                for (const auto& row : *rows)
                    if (row.getDynamicObject() != nullptr)
                        drumEvents += countDrumPatternSteps (row);

        if (isNoteListAction (s.action) && s.details.getDynamicObject() != nullptr)
            if (const auto* list = composeNotesOf (s).getArray())
                for (const auto& note : *list)
                {
                    if (! validateSuggestedNote (note, error))
                        return false;
                    ++notes;
                }

        if ((s.action == "ADD_CLIP" || s.action == "RESIZE_CLIP") && s.details.hasProperty ("lengthTick")
            && (int) s.details.getProperty ("lengthTick", 0) < 1)
        {
            error = "Compose result was rejected because a clip had a non-positive length.";
            return false;
        }
    }
    if (notes == 0 && drumEvents == 0)
    {
        error = "Compose result was rejected because it did not include any playable notes or drum events.";
        return false;
    }
    if (tracks > 0 && clips == 0 && replacements == 0 && drumEvents == 0)
    {
        error = "Compose result was rejected because it created tracks without usable clip content.";
        return false;
    }
    return true;
}

bool checkAppliedProject (const MusicProject& reference, const MusicProject& applied, int firstNewTrack, juce::String& error)
{
    if (applied.tracks.empty())
    {
        error = "AI apply was reverted because it left the project with no tracks.";
        return false;
    }
    const int notes = countProjectNotes (applied);
    if (notes == 0 || notes < countProjectNotes (reference))
    {
        error = "AI apply was reverted because it removed playable note content.";
        return false;
    }
    for (size_t i = (size_t) std::max (0, firstNewTrack); i < applied.tracks.size(); ++i)
    {
        const auto& track = applied.tracks[i];
        if (track.name.trim().isEmpty())
        {
            error = "AI apply was reverted because it created a track without a name.";
            return false;
        }
        if (track.role.trim().isEmpty())
        {
            error = "AI apply was reverted because it created a track without a role.";
            return false;
        }
    }
    return true;
}

void mergeSingleTabProject (MusicProject& target, const MusicProject& edited, const std::vector<int>& tabTrackIndices)
{
    target.ppq = edited.ppq;
    target.tempoBpm = edited.tempoBpm;
    target.masterVolume = edited.masterVolume;
    target.numerator = edited.numerator;
    target.denominator = edited.denominator;
    target.keyRootNote = edited.keyRootNote;
    target.scale = edited.scale;
    target.masterEq = edited.masterEq;
    target.masterComp = edited.masterComp;
    target.masterLimiter = edited.masterLimiter;
    target.masterStereo = edited.masterStereo;
    target.masterSaturation = edited.masterSaturation;
    target.loopStartTick = edited.loopStartTick;
    target.loopEndTick = edited.loopEndTick;
    target.snapGridTicks = edited.snapGridTicks;

    if (! edited.getActiveMarkersConst().empty())
        target.getActiveMarkers() = edited.getActiveMarkersConst();

    target.normaliseTabs();

    std::map<juce::String, int> indexById;
    for (int index : tabTrackIndices)
        if (juce::isPositiveAndBelow (index, (int) target.tracks.size()))
            indexById[target.tracks[(size_t) index].id] = index;

    std::vector<int> shown;
    for (const auto& track : edited.tracks)
    {
        const auto found = indexById.find (track.id);
        if (found != indexById.end())
        {
            target.tracks[(size_t) found->second] = track;
            shown.push_back (found->second);
        }
        else
        {
            shown.push_back ((int) target.tracks.size());
            target.tracks.push_back (track);
        }
    }
    if (target.tabs.empty())
        return;
    target.activeTabIndex = juce::jlimit (0, (int) target.tabs.size() - 1, target.activeTabIndex);
    target.tabs[(size_t) target.activeTabIndex].trackIndices = std::move (shown);
}

MusicProject makeTracklessProject (MusicProject project)
{
    project.tracks.clear();
    for (auto& tab : project.tabs)
        tab.trackIndices.clear();
    return project;
}

SuggestionListCounts countSuggestionList (const std::vector<AISuggestion>& suggestions)
{
    SuggestionListCounts counts;
    for (const auto& s : suggestions)
    {
        if (s.action == "ADD_TRACK")
            ++counts.addedTracks;
        else if (s.action == "ADD_CLIP")
            ++counts.addedClips;
        else if (s.action == "DELETE_TRACK")
            ++counts.deletions;
        else if (s.action == "CLEAR_TRACK")
            ++counts.clears;
        if (isNoteListAction (s.action))
            counts.addedNotes += composeNoteEntryCount (s);
    }
    return counts;
}

std::vector<AISuggestion> withoutDestructiveSuggestions (const std::vector<AISuggestion>& suggestions)
{
    std::vector<AISuggestion> kept;
    for (const auto& s : suggestions)
        if (s.action != "DELETE_TRACK" && s.action != "CLEAR_TRACK")
            kept.push_back (s);
    return kept;
}

juce::String generatedSongTitle (int n)
{
    return "Generated Song " + juce::String (std::max (1, n));
}

std::vector<float> candidateWaveAmps (const std::vector<AISuggestion>& suggestions)
{
    constexpr int binCount = 54;
    std::vector<double> bins ((size_t) binCount, 0.0);

    struct Span { juce::int64 start, end; double weight; };
    std::vector<Span> spans;
    juce::int64 span = 1;
    for (const auto& s : suggestions)
    {
        if (! isNoteListAction (s.action))
            continue;
        if (const auto* list = composeNotesOf (s).getArray())
            for (const auto& note : *list)
            {
                if (note.getDynamicObject() == nullptr)
                    continue;
                const juce::int64 start = (int) note.getProperty ("startTick", 0);
                const juce::int64 duration = (int) note.getProperty ("durationTick", 0);
                const juce::int64 end = start + (duration < 2 ? 1 : duration);
                span = std::max (span, end);
                const double velocity = note.hasProperty ("velocity")
                                            ? (double) juce::jlimit (1, 127, (int) note.getProperty ("velocity", 0))
                                            : 96.0;
                spans.push_back ({ start, end, velocity / 127.0 });
            }
    }
    for (const auto& n : spans)
    {
        // 64-bit products: a tick near the 32-bit limit times 54 does not fit in an int.
        const auto first = (int) std::clamp<juce::int64> (n.start * binCount / span, 0, binCount - 1);
        const auto last = (int) std::clamp<juce::int64> (n.end * binCount / span, 0, binCount - 1);
        if (last >= first)
            for (int b = first; b <= last; ++b)
                bins[(size_t) b] += n.weight;
    }
    const double peak = std::max (0.001, *std::max_element (bins.begin(), bins.end()));
    std::vector<float> amps;
    amps.reserve ((size_t) binCount);
    for (auto b : bins)
        amps.push_back ((float) juce::jlimit (0.0, 1.0, b / peak));
    return amps;
}

juce::String projectDigest (const MusicProject& project)
{
    const auto text = project.toJsonText();
    const auto utf8 = text.toUTF8();
    return juce::SHA256 (utf8.getAddress(), utf8.sizeInBytes() - 1).toHexString();
}
