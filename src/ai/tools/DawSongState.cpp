// get_daw_state: the song as models read it. Reads the project only; the thread that owns it.
#include "ai/tools/DawOperations.h"

#include "ai/tools/AgentToolCatalog.h"
#include "ai/tools/DawAddressing.h"
#include "ai/tools/DawToolTable.h"
#include "ai/tools/ToolArgumentValidator.h"
#include "ai/tools/TrackStateJson.h"
#include "model/MusicProject.h"

namespace DawOperations
{
namespace
{
constexpr int defaultPageSize = 64;

// One page of a list of count entries from offset, at most limit of them, and the offset that
// follows it: -1 once the page reaches the end or the offset lies at or beyond it.
struct StatePage
{
    int first = 0, end = 0, nextOffset = -1;

    StatePage (int count, int offset, int limit)
    {
        first = std::max (0, offset);
        end = first < count ? first + std::min (std::max (0, limit), count - first) : first;
        nextOffset = end < count ? end : -1;
    }
};

void setState (juce::var& object, const char* name, const juce::var& value)
{
    object.getDynamicObject()->setProperty (name, value);
}

void writeSummary (const MusicProject& project, int offset, int limit, juce::var& state)
{
    // Single-precision fields are widened as stored, never rounded.
    setState (state, "tempo", (double) project.tempoBpm);
    setState (state, "beats", project.numerator);
    setState (state, "beatType", project.denominator);
    setState (state, "keyRootNote", project.keyRootNote);
    setState (state, "scale", project.scale);
    setState (state, "snapGridTicks", project.snapGridTicks);
    setState (state, "loopEnabled", project.loopEnabled);
    setState (state, "loopStartTick", project.loopStartTick);
    setState (state, "loopEndTick", project.loopEndTick);
    setState (state, "masterVolume", (double) project.masterVolume);
    setState (state, "masterEq", project.masterEq.toVar());
    setState (state, "masterComp", project.masterComp.toVar());
    setState (state, "masterLimiter", project.masterLimiter.toVar());
    setState (state, "masterStereo", project.masterStereo.toVar());
    setState (state, "masterSaturation", project.masterSaturation.toVar());

    juce::Array<juce::var> tabs;
    for (size_t i = 0; i < project.tabs.size(); ++i)
    {
        const auto& tab = project.tabs[i];
        juce::var entry (new juce::DynamicObject());
        setState (entry, "id", tab.id);
        setState (entry, "name", tab.name);
        setState (entry, "active", (int) i == project.activeTabIndex);
        tabs.add (entry);
    }
    setState (state, "tabs", tabs);

    const auto shown = activeTabTrackIndices (project);
    const StatePage page ((int) shown.size(), offset, limit);
    juce::Array<juce::var> tracks;
    for (int i = page.first; i < page.end; ++i)
    {
        auto entry = trackStateJson (project.tracks[(size_t) shown[(size_t) i]]);
        setState (entry, "displayedNumber", i + 1);
        tracks.add (entry);
    }
    setState (state, "tracks", tracks);
    setState (state, "totalTracks", (int) shown.size());
    setState (state, "nextOffset", page.nextOffset);

    juce::Array<juce::var> markers;
    for (const auto& marker : project.getActiveMarkersConst())
        markers.add (marker.toVar());
    setState (state, "markers", markers);

    juce::Array<juce::var> masterFx;
    for (size_t i = 0; i < project.masterFxChain.size(); ++i)
        masterFx.add (fxSlotStateJson (project.masterFxChain[i], (int) i + 1));
    setState (state, "masterFx", masterFx);
}

juce::Result writeNotes (const Track& track, const juce::var& args, int offset, int limit, juce::var& state)
{
    const int clipIndex = findMidiClip (track.clips, args.getProperty ("clipId", {}).toString());
    if (clipIndex < 0)
        return juce::Result::fail ("Provide an existing MIDI clipId.");

    const auto& clip = track.clips[(size_t) clipIndex];
    const auto& notes = clip.notes;
    const StatePage page ((int) notes.size(), offset, limit);
    juce::Array<juce::var> written;
    for (int i = page.first; i < page.end; ++i)
        written.add (notes[(size_t) i].toVar());

    setState (state, "clipId", clip.id);
    setState (state, "clipStartTick", clip.startTick);
    setState (state, "clipMuted", clip.clipMuted);
    setState (state, "notes", written);
    setState (state, "totalNotes", (int) notes.size());
    setState (state, "nextOffset", page.nextOffset);
    return juce::Result::ok();
}
} // namespace

juce::Result getDawState (const MusicProject& project, const juce::var& args, juce::var& state)
{
    if (auto valid = validateToolArguments (args, toolTable().findParameters ("get_daw_state"), "args"); valid.failed())
        return valid;

    const auto scope = args.getProperty ("scope", "summary").toString();
    const int offset = (int) args.getProperty ("offset", 0);
    const int limit = (int) args.getProperty ("limit", defaultPageSize);

    state = juce::var (new juce::DynamicObject());
    setState (state, "revision", project.changeCounter);
    setState (state, "ppq", project.ppq);

    if (scope == "summary")
    {
        writeSummary (project, offset, limit, state);
        return juce::Result::ok();
    }

    const int trackIndex = findActiveTabTrack (project, args.getProperty ("trackId", {}).toString());
    if (trackIndex < 0)
        return juce::Result::fail ("Provide a unique track in the active tab.");

    const auto& track = project.tracks[(size_t) trackIndex];
    setState (state, "trackId", track.id);

    if (scope == "track")
    {
        setState (state, "track", trackStateJson (track));
    }
    else if (scope == "automation")
    {
        juce::Array<juce::var> lanes;
        for (const auto& lane : track.automationLanes)
            lanes.add (lane.toVar());
        setState (state, "lanes", lanes);
    }
    else if (scope == "drums")
    {
        setState (state, "hasDrumPattern", track.hasDrumPattern);
        if (track.hasDrumPattern)
            setState (state, "pattern", track.drumPattern.toVar());
    }
    else
    {
        return writeNotes (track, args, offset, limit, state);
    }
    return juce::Result::ok();
}
} // namespace DawOperations
