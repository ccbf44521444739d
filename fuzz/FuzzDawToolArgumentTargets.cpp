#include "FuzzDawToolArgumentTargets.h"

#include "ai/tools/DawAddressing.h"
#include "ai/tools/DawOperations.h"
#include "ai/tools/DawToolTable.h"
#include "ai/tools/ToolArgumentValidator.h"
#include "core/JsonReader.h"
#include "model/MusicProject.h"

#include <exception>
#include <set>
#include <utility>

namespace velmora::fuzz
{
namespace
{
// Two tabs over five tracks; the active one shows four of them, two named alike ("Bass", "bass"),
// one with the id "2", a MIDI clip after an audio clip, and a repeated and an invalid tab index.
struct DawFixture
{
    MusicProject song;
    juce::String text;
    juce::StringArray toolNames;

    DawFixture()
    {
        song.tracks = std::vector<Track>();
        const char* ids[] = { "lead", "bass-a", "bass-b", "2", "pad" };
        const char* names[] = { "Lead", "Bass", "bass", "Keys", "Pad" };
        for (int i = 0; i < 5; ++i)
        {
            Track track;
            track.id = ids[i];
            track.name = names[i];
            AudioClip audio;
            audio.id = juce::String ("audio-") + ids[i];
            track.audioClips.push_back (audio);
            MidiClip clip;
            clip.id = juce::String ("clip-") + ids[i];
            clip.lengthTick = 1920;
            Note note;
            note.id = juce::String ("note-") + ids[i];
            clip.notes.push_back (note);
            track.clips.push_back (clip);
            song.tracks.push_back (track);
        }
        song.tabs = { ProjectTab { "tab-a", "A", { 0, 4 }, {} }, ProjectTab { "tab-b", "B", { 3, 1, 1, 2, 9, 0 }, { ProjectMarker { 960, "Drop" } } } };
        song.activeTabIndex = 1;
        text = song.toJsonText();
        for (const auto& tool : DawOperations::getToolDefinitions())
            toolNames.add (tool["function"]["name"].toString());
        toolNames.add ("rename_track");
    }
};

const DawFixture& dawFixture()
{
    static const DawFixture fixture;
    return fixture;
}

bool namesActiveTabTrack (const MusicProject& song, const juce::String& id)
{
    for (const int index : activeTabTrackIndices (song))
        if (song.tracks[(size_t) index].id == id)
            return true;
    return false;
}

// What every successful operation keeps: unique ids over tracks, clips, notes and drum patterns,
// notes ordered by start, and every MIDI clip long enough for its notes.
std::string checkSongInvariants (const MusicProject& song)
{
    std::set<juce::String> ids;
    const auto unique = [&ids] (const juce::String& id) { return ids.insert (id).second; };
    for (const auto& track : song.tracks)
    {
        if (! unique (track.id) || (track.hasDrumPattern && ! unique (track.drumPattern.id)))
            return "an id is used twice";
        for (const auto& clip : track.clips)
        {
            if (! unique (clip.id))
                return "an id is used twice";
            const auto& notes = clip.notes;
            for (size_t i = 0; i < notes.size(); ++i)
            {
                if (! unique (notes[i].id))
                    return "an id is used twice";
                if (i > 0 && notes[i].startTick < notes[i - 1].startTick)
                    return "notes are not ordered by start";
                if ((juce::int64) notes[i].startTick + notes[i].durationTick > clip.lengthTick)
                    return "a clip does not cover its notes";
            }
        }
        for (const auto& clip : track.audioClips)
            if (! unique (clip.id))
                return "an id is used twice";
        for (const auto& clip : track.videoClips)
            if (! unique (clip.id))
                return "an id is used twice";
    }
    return {};
}

// Every id of the edited song appears once: edits give each record they create or copy a fresh one.
bool songIdsAreUnique (const MusicProject& song)
{
    std::set<juce::String> seen;
    const auto fresh = [&seen] (const juce::String& id) { return seen.insert (id).second; };
    for (const auto& tab : song.tabs)
        if (! fresh ("tab:" + tab.id))
            return false;
    for (const auto& track : song.tracks)
    {
        if (! fresh (track.id) || (track.hasDrumPattern && ! fresh (track.drumPattern.id)))
            return false;
        for (const auto& clip : track.clips)
        {
            if (! fresh (clip.id))
                return false;
            for (const auto& note : clip.notes)
                if (! fresh (note.id))
                    return false;
        }
        for (const auto& clip : track.audioClips)
            if (! fresh (clip.id))
                return false;
        for (const auto& clip : track.videoClips)
            if (! fresh (clip.id))
                return false;
    }
    return true;
}

bool tabsAreValid (const MusicProject& song)
{
    if (song.tabs.empty() || song.activeTabIndex < 0 || song.activeTabIndex >= (int) song.tabs.size())
        return false;
    for (const auto& tab : song.tabs)
    {
        std::set<int> indices;
        for (const int index : tab.trackIndices)
            if (index < 0 || index >= (int) song.tracks.size() || ! indices.insert (index).second)
                return false;
    }
    return true;
}

template <typename List, typename TickOf>
bool sortedByTick (const List& list, TickOf tickOf, bool strictly)
{
    for (size_t i = 1; i < list.size(); ++i)
        if (tickOf (list[i]) < tickOf (list[i - 1]) || (strictly && tickOf (list[i]) == tickOf (list[i - 1])))
            return false;
    return true;
}

// What a successful edit of the song, tab, marker, loop, drum or automation tools guarantees.
std::string checkEditedSong (const juce::String& tool, const juce::var& args, const MusicProject& working, const juce::var& result)
{
    if (! songIdsAreUnique (working))
        return "an edit left two records with one id";
    if (tool == "manage_tabs" && ! tabsAreValid (working))
        return "a tab edit left an invalid tab index";
    if (tool == "set_loop" && working.loopEndTick != 0 && working.loopStartTick >= working.loopEndTick)
        return "set_loop accepted an end before its start";
    if (tool == "manage_markers"
        && ! sortedByTick (working.getActiveMarkersConst(), [] (const ProjectMarker& m) { return m.tick; }, false))
        return "manage_markers left the markers unsorted";

    const int trackIndex = findActiveTabTrack (working, args.getProperty ("trackId", {}).toString());
    if (trackIndex < 0)
        return {};
    const auto& track = working.tracks[(size_t) trackIndex];
    if (tool == "set_automation")
        for (const auto& lane : track.automationLanes)
            if (! sortedByTick (lane.points, [] (const AutomationPoint& p) { return p.tick; }, lane.param == args["param"].toString()))
                return "set_automation left its lane unsorted or with a repeated tick";
    if (tool == "edit_drums")
    {
        const int clipIndex = DawOperations::findMidiClip (track.clips, result["clipId"].toString());
        if (clipIndex < 0 || ! track.hasDrumPattern)
            return "edit_drums reported a clip the track does not hold";
        const auto& clip = track.clips[(size_t) clipIndex];
        if ((int) clip.notes.size() != (int) result["noteCount"])
            return "edit_drums reported another note count";
        for (const auto& note : clip.notes)
            if (note.startTick < 0 || note.startTick >= clip.lengthTick)
                return "edit_drums rendered a note outside its clip";
    }
    return {};
}

// The report answers only valid arguments, always after its head, and never changes the song.
std::string checkStateReport (const MusicProject& live, const juce::var& args, const juce::Result& validation, const juce::var& untouched)
{
    juce::var state = untouched;
    const auto outcome = DawOperations::getDawState (live, args, state);
    if (validation.failed())
        return outcome.getErrorMessage() == validation.getErrorMessage() && state.equalsWithSameType (untouched)
                   ? std::string() : "the report went past a validation failure";
    auto* object = state.getDynamicObject();
    if (object == nullptr || object->getProperties().size() < 2 || object->getProperties().getName (0).toString() != "revision"
        || object->getProperties().getName (1).toString() != "ppq")
        return "a report does not begin with revision and ppq";
    if (outcome.failed() && outcome.getErrorMessage() != "Provide a unique track in the active tab."
        && outcome.getErrorMessage() != "Provide an existing MIDI clipId.")
        return "a report failed with an unknown text";
    return {};
}

std::string checkOneCall (const juce::String& tool, const juce::var& args)
{
    const auto& fixture = dawFixture();
    const auto& live = fixture.song;
    const auto parameters = DawOperations::findToolParameters (tool);
    const auto validation = validateToolArguments (args, parameters, "args");

    const auto untouched = juce::var ("untouched");
    if (tool == "get_daw_state")
        if (auto broken = checkStateReport (live, args, validation, untouched); ! broken.empty())
            return broken;

    MusicProject working;
    juce::var result = untouched;
    const auto outcome = DawOperations::execute (live, tool, args, working, result);

    if (live.toJsonText() != fixture.text)
        return "execute changed the live song";
    if (parameters.isVoid())
        return outcome.getErrorMessage() == "Unknown DAW operation" && result.equalsWithSameType (untouched)
                   ? std::string() : "a name outside the table was not refused untouched";
    if (validation.failed())
    {
        if (! validation.getErrorMessage().startsWith ("args"))
            return "a validation failure does not name its path";
        if (outcome.getErrorMessage() != validation.getErrorMessage() || ! result.equalsWithSameType (untouched))
            return "execute went past a validation failure";
        return {};
    }

    if (outcome.failed() && outcome.getErrorMessage().isEmpty())
        return "a failure without a text";
    if (outcome.wasOk())
        if (auto broken = checkSongInvariants (std::as_const (working)); ! broken.empty())
            return broken;
    if (! result.isObject() || result.isArray())
        return "dispatch left no result object";
    if (outcome.wasOk())
        if (auto broken = checkEditedSong (tool, args, working, result); ! broken.empty())
            return broken;
    const auto action = args.getProperty ("action", {}).toString();
    const bool projectLevel = tool == "set_loop" || tool == "set_master_effects" || tool == "manage_tabs" || tool == "manage_markers"
                              || (tool == "manage_tracks" && action == "add");
    if (projectLevel)
        return {};

    const auto& fields = result.getDynamicObject()->getProperties();
    const int trackIndex = findActiveTabTrack (live, args.getProperty ("trackId", {}).toString());
    if (trackIndex < 0)
        return outcome.getErrorMessage() == "Track not found or ambiguous in active tab. Read stable IDs first." && fields.isEmpty()
                   ? std::string() : "an unresolved track was not refused with an empty result";
    if (fields.isEmpty() || fields.getName (0).toString() != "trackId")
        return "a track-level result does not begin with trackId";
    if (tool == "manage_tracks" && action == "duplicate" && outcome.wasOk())
        return result["trackId"].toString() == std::as_const (working).tracks.back().id
                       && ! namesActiveTabTrack (live, result["trackId"].toString())
                   ? std::string() : "a duplicate's result does not name the copy";
    if (result["trackId"].toString() != live.tracks[(size_t) trackIndex].id || ! namesActiveTabTrack (live, result["trackId"].toString()))
        return "a result names another track than the reference";
    return {};
}
} // namespace

std::string dawToolArgumentsOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    try
    {
        const auto& names = dawFixture().toolNames;
        const auto tool = names[(int) (data[0] % (uint8_t) names.size())];
        const auto args = JsonReader::parse (data + 1, size - 1).value;
        return checkOneCall (tool, args);
    }
    catch (const std::exception& e)
    {
        return std::string ("threw: ") + e.what();
    }
    catch (...)
    {
        return "threw";
    }
}
} // namespace velmora::fuzz
