// manage_tracks and configure_track on the working copy of the song. Track positions in the
// arguments are 1-based places in the active tab; the project's track list only grows at its end.
#include "ai/tools/DawOperations.h"

#include "ai/tools/TrackStateJson.h"
#include "model/MusicProject.h"

#include <utility>

namespace DawOperations
{
namespace
{
std::vector<int>& activeTabTrackList (MusicProject& working)
{
    // normaliseTabs has run: at least one tab, the active index inside the list.
    return working.tabs[(size_t) working.activeTabIndex].trackIndices;
}

// Inserts index before the entry at 0-based place position - 1; positions outside the list
// (only reachable without schema validation) go to its nearest end.
void insertAtTabPosition (std::vector<int>& list, int position, int index)
{
    const auto place = (size_t) juce::jlimit (0, (int) list.size(), position - 1);
    list.insert (list.begin() + (std::ptrdiff_t) place, index);
}

// New ids for the copy of a track and every record in it; the content stays as it was.
void giveCopyFreshIds (Track& copy)
{
    copy.id = createProjectId();
    for (auto& clip : copy.clips)
    {
        clip.id = createProjectId();
        for (auto& note : clip.notes)
            note.id = createProjectId();
    }
    for (auto& clip : copy.audioClips)
        clip.id = createProjectId();
    for (auto& clip : copy.videoClips)
        clip.id = createProjectId();
    if (copy.hasDrumPattern)
        copy.drumPattern.id = createProjectId();
}

juce::Result duplicateTrack (MusicProject& working, const Track& source, const juce::var& args, juce::var& result)
{
    Track copy = source;
    giveCopyFreshIds (copy);
    copy.name = args.hasProperty ("name") ? args["name"].toString() : source.name + " copy";

    const auto id = copy.id;
    activeTabTrackList (working).push_back ((int) working.tracks.size());
    working.tracks.push_back (std::move (copy));
    result.getDynamicObject()->setProperty ("trackId", id);
    return juce::Result::ok();
}

juce::Result reorderTrack (MusicProject& working, int trackIndex, const juce::var& args)
{
    if (! args.hasProperty ("position"))
        return juce::Result::fail ("reorder needs position");

    auto& list = activeTabTrackList (working);
    const int position = (int) args["position"];
    if (position > (int) list.size())
        return juce::Result::fail ("position past tab end");

    list.erase (std::remove (list.begin(), list.end(), trackIndex), list.end());
    insertAtTabPosition (list, position, trackIndex);
    return juce::Result::ok();
}

int argumentFieldCount (const juce::var& value)
{
    auto* object = value.getDynamicObject();
    return object != nullptr ? object->getProperties().size() : 0;
}
} // namespace

juce::Result addTrack (MusicProject& working, const juce::var& args, juce::var& result)
{
    working.normaliseTabs();

    Track track;
    track.id = createProjectId();
    track.name = args.getProperty ("name", "New Track").toString().trim();
    track.role = args.getProperty ("role", "melody").toString();
    if (track.name.isEmpty())
        return juce::Result::fail ("Empty track name");

    track.instrument.gmProgram = (int) args.getProperty ("gmProgram", 0);
    if (track.role == "drums")
        track.instrument.midiChannel = 10;

    auto& list = activeTabTrackList (working);
    const int tabCount = (int) list.size();
    const int position = (int) args.getProperty ("position", tabCount + 1);
    if (position > tabCount + 1)
        return juce::Result::fail ("position past tab end");

    const auto id = track.id;
    insertAtTabPosition (list, position, (int) working.tracks.size());
    working.tracks.push_back (std::move (track));
    result.getDynamicObject()->setProperty ("trackId", id);
    return juce::Result::ok();
}

juce::Result manageTrack (MusicProject& working, Track& track, int trackIndex, const juce::var& args, juce::var& result)
{
    working.normaliseTabs();
    if (args.getProperty ("action", {}).toString() == "duplicate")
        return duplicateTrack (working, std::as_const (track), args, result);
    return reorderTrack (working, trackIndex, args);
}

juce::Result configureTrack (Track& track, const juce::var& args, juce::var& result)
{
    if (argumentFieldCount (args) <= 1)
        return juce::Result::fail ("Provide track settings");
    if (args.hasProperty ("gmProgram") && track.instrument.kind == "vst3")
        return juce::Result::fail ("VST sounds require set_instrument/change_vst, not GM program.");

    const auto assignInt = [&args] (const char* name, int& field)
    {
        if (args.hasProperty (name))
            field = (int) args[name];
    };
    const auto assignBool = [&args] (const char* name, bool& field)
    {
        if (args.hasProperty (name))
            field = (bool) args[name];
    };

    // A role change leaves the MIDI channel alone.
    if (args.hasProperty ("role"))
        track.role = args["role"].toString();
    assignInt ("midiChannel", track.instrument.midiChannel);
    assignInt ("gmProgram", track.instrument.gmProgram);
    assignInt ("gmBankMsb", track.instrument.gmBankMsb);
    assignInt ("gmBankLsb", track.instrument.gmBankLsb);
    assignInt ("midiVolume", track.midiVolume);
    assignInt ("midiExpression", track.midiExpression);
    assignInt ("midiPan", track.midiPan);
    assignBool ("automationRead", track.automationRead);
    assignBool ("automationWrite", track.automationWrite);

    result.getDynamicObject()->setProperty ("track", trackStateJson (track));
    return juce::Result::ok();
}
} // namespace DawOperations
