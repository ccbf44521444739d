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
constexpr int defaultReportPageSize = 64;

// One page of a list of count entries from offset, at most limit of them, and the offset that
// follows it: -1 once the page reaches the end or the offset lies at or beyond it.
struct ReportPage
{
    int first = 0, end = 0, nextOffset = -1;

    ReportPage (int count, int offset, int limit)
    {
        first = std::max (0, offset);
        end = first < count ? first + std::min (std::max (0, limit), count - first) : first;
        nextOffset = end < count ? end : -1;
    }
};

void putReportKey (juce::var& object, const char* name, const juce::var& value)
{
    object.getDynamicObject()->setProperty (name, value);
}

void writeSongSummary (const MusicProject& project, int offset, int limit, juce::var& state)
{
    // Single-precision fields are widened as stored, never rounded.
    putReportKey (state, "tempo", (double) project.tempoBpm);
    putReportKey (state, "beats", project.numerator);
    putReportKey (state, "beatType", project.denominator);
    putReportKey (state, "keyRootNote", project.keyRootNote);
    putReportKey (state, "scale", project.scale);
    putReportKey (state, "snapGridTicks", project.snapGridTicks);
    putReportKey (state, "loopEnabled", project.loopEnabled);
    putReportKey (state, "loopStartTick", project.loopStartTick);
    putReportKey (state, "loopEndTick", project.loopEndTick);
    putReportKey (state, "masterVolume", (double) project.masterVolume);
    putReportKey (state, "masterEq", project.masterEq.toVar());
    putReportKey (state, "masterComp", project.masterComp.toVar());
    putReportKey (state, "masterLimiter", project.masterLimiter.toVar());
    putReportKey (state, "masterStereo", project.masterStereo.toVar());
    putReportKey (state, "masterSaturation", project.masterSaturation.toVar());

    juce::Array<juce::var> tabs;
    for (size_t i = 0; i < project.tabs.size(); ++i)
    {
        const auto& tab = project.tabs[i];
        juce::var entry (new juce::DynamicObject());
        putReportKey (entry, "id", tab.id);
        putReportKey (entry, "name", tab.name);
        putReportKey (entry, "active", (int) i == project.activeTabIndex);
        tabs.add (entry);
    }
    putReportKey (state, "tabs", tabs);

    const auto shown = activeTabTrackIndices (project);
    const ReportPage page ((int) shown.size(), offset, limit);
    juce::Array<juce::var> tracks;
    for (int i = page.first; i < page.end; ++i)
    {
        auto entry = trackStateJson (project.tracks[(size_t) shown[(size_t) i]]);
        putReportKey (entry, "displayedNumber", i + 1);
        tracks.add (entry);
    }
    putReportKey (state, "tracks", tracks);
    putReportKey (state, "totalTracks", (int) shown.size());
    putReportKey (state, "nextOffset", page.nextOffset);

    juce::Array<juce::var> markers;
    for (const auto& marker : project.getActiveMarkersConst())
        markers.add (marker.toVar());
    putReportKey (state, "markers", markers);

    juce::Array<juce::var> masterFx;
    for (size_t i = 0; i < project.masterFxChain.size(); ++i)
        masterFx.add (fxSlotStateJson (project.masterFxChain[i], (int) i + 1));
    putReportKey (state, "masterFx", masterFx);
}

juce::Result writeClipNotesPage (const Track& track, const juce::var& args, int offset, int limit, juce::var& state)
{
    const int clipIndex = findMidiClip (track.clips, args.getProperty ("clipId", {}).toString());
    if (clipIndex < 0)
        return juce::Result::fail ("Provide an existing MIDI clipId.");

    const auto& clip = track.clips[(size_t) clipIndex];
    const auto& notes = clip.notes;
    const ReportPage page ((int) notes.size(), offset, limit);
    juce::Array<juce::var> written;
    for (int i = page.first; i < page.end; ++i)
        written.add (notes[(size_t) i].toVar());

    putReportKey (state, "clipId", clip.id);
    putReportKey (state, "clipStartTick", clip.startTick);
    putReportKey (state, "clipMuted", clip.clipMuted);
    putReportKey (state, "notes", written);
    putReportKey (state, "totalNotes", (int) notes.size());
    putReportKey (state, "nextOffset", page.nextOffset);
    return juce::Result::ok();
}
} // namespace

juce::Result getDawState (const MusicProject& project, const juce::var& args, juce::var& state)
{
    if (auto valid = validateToolArguments (args, toolTable().findParameters ("get_daw_state"), "args"); valid.failed())
        return valid;

    const auto scope = args.getProperty ("scope", "summary").toString();
    const int offset = (int) args.getProperty ("offset", 0);
    const int limit = (int) args.getProperty ("limit", defaultReportPageSize);

    state = juce::var (new juce::DynamicObject());
    putReportKey (state, "revision", project.changeCounter);
    putReportKey (state, "ppq", project.ppq);

    if (scope == "summary")
    {
        writeSongSummary (project, offset, limit, state);
        return juce::Result::ok();
    }

    const int trackIndex = findActiveTabTrack (project, args.getProperty ("trackId", {}).toString());
    if (trackIndex < 0)
        return juce::Result::fail ("Provide a unique track in the active tab.");

    const auto& track = project.tracks[(size_t) trackIndex];
    putReportKey (state, "trackId", track.id);

    if (scope == "track")
    {
        putReportKey (state, "track", trackStateJson (track));
    }
    else if (scope == "automation")
    {
        juce::Array<juce::var> lanes;
        for (const auto& lane : track.automationLanes)
            lanes.add (lane.toVar());
        putReportKey (state, "lanes", lanes);
    }
    else if (scope == "drums")
    {
        putReportKey (state, "hasDrumPattern", track.hasDrumPattern);
        if (track.hasDrumPattern)
            putReportKey (state, "pattern", track.drumPattern.toVar());
    }
    else
    {
        return writeClipNotesPage (track, args, offset, limit, state);
    }
    return juce::Result::ok();
}
} // namespace DawOperations
