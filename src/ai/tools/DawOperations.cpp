#include "ai/tools/DawOperations.h"

#include "ai/tools/AgentToolCatalog.h"
#include "ai/tools/DawAddressing.h"
#include "ai/tools/DawToolTable.h"
#include "ai/tools/ToolArgumentValidator.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"

#include <utility>

namespace DawOperations
{
juce::Result execute (const MusicProject& live, const juce::String& name, const juce::var& args,
                      MusicProject& working, juce::var& result)
{
    const auto& parameters = toolTable().findParameters (name);
    if (parameters.isVoid())
        return juce::Result::fail ("Unknown DAW operation");

    if (auto valid = validateToolArguments (args, parameters, "args"); valid.failed())
        return valid;

    // Copy-on-write: the copy shares every record with the live song until a handler writes one.
    working = live;
    const auto done = dispatch (working, name, args, result);

    // A song past the open limit would be saved and then refused: no operation makes one.
    const auto trackCount = (int) working.tracks.size();
    if (done.wasOk() && trackCount > ProjectManager::maxTracks && trackCount > (int) live.tracks.size())
        return juce::Result::fail (ProjectManager::tooManyTracksText (trackCount));
    return done;
}

juce::Result dispatch (MusicProject& working, const juce::String& name, const juce::var& args, juce::var& result)
{
    result = juce::var (new juce::DynamicObject());
    const auto action = args.getProperty ("action", {}).toString();

    if (name == "set_loop")
        return setLoop (working, args, result);
    if (name == "set_master_effects")
        return setMasterEffects (working, args, result);
    if (name == "manage_tabs")
        return manageTabs (working, args, result);
    if (name == "manage_markers")
        return manageMarkers (working, args, result);
    if (name == "manage_tracks" && action == "add")
        return addTrack (working, args, result);

    const int trackIndex = findActiveTabTrack (working, args.getProperty ("trackId", {}).toString());
    if (trackIndex < 0)
        return juce::Result::fail ("Track not found or ambiguous in active tab. Read stable IDs first.");
    result.getDynamicObject()->setProperty ("trackId", std::as_const (working).tracks[(size_t) trackIndex].id);

    // Non-const access makes the working copy's own record of this one track only.
    const auto track = [&]() -> Track& { return working.tracks[(size_t) trackIndex]; };
    if (name == "edit_drums")
        return editDrums (working, track(), args, result);
    if (name == "manage_tracks")
        return manageTrack (working, track(), trackIndex, args, result);
    if (name == "configure_track")
        return configureTrack (track(), args, result);
    if (name == "set_track_effects")
        return setTrackEffects (track(), args, result);
    if (name == "set_automation")
        return setAutomation (track(), args, result);
    if (name == "manage_clips")
        return manageClips (track(), args, result);
    if (name == "edit_notes")
        return editNotes (track(), args, result);

    return juce::Result::fail ("Operation is handled by the app lifecycle, not project mutation.");
}
} // namespace DawOperations
