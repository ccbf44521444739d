// set_loop, manage_markers, manage_tabs and set_automation on the working copy of the song.
#include "ai/tools/DawOperations.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>

namespace DawOperations
{
namespace
{
bool songArgsHaveFields (const juce::var& args)
{
    auto* object = args.getDynamicObject();
    return object != nullptr && ! object->getProperties().isEmpty();
}

// A tick argument within the schemas' tick range, also for callers that skip validation.
int songTickArgument (const juce::var& args, const char* key)
{
    const auto tick = (double) args.getProperty (key, 0);
    return std::isfinite (tick) ? (int) juce::jlimit (0.0, (double) maxProjectTick, tick) : 0;
}

//==============================================================================
// Tabs

// The index of the tab a reference names: exact id first, else the one tab of that exact name.
// -1 for none, -2 when the name is ambiguous.
int findSongTab (const MusicProject& song, const juce::String& reference)
{
    for (size_t i = 0; i < song.tabs.size(); ++i)
        if (song.tabs[i].id == reference)
            return (int) i;

    int found = -1;
    for (size_t i = 0; i < song.tabs.size(); ++i)
    {
        if (song.tabs[i].name != reference)
            continue;
        if (found >= 0)
            return -2;
        found = (int) i;
    }
    return found;
}

// Every record a copied track owns gets a new id, so that the copy shares none with its source.
void renewCopiedTrackIds (Track& track)
{
    track.id = createProjectId();
    for (auto& clip : track.clips)
    {
        clip.id = createProjectId();
        for (auto& note : clip.notes)
            note.id = createProjectId();
    }
    for (auto& clip : track.audioClips)
        clip.id = createProjectId();
    for (auto& clip : track.videoClips)
        clip.id = createProjectId();
    if (track.hasDrumPattern)
        track.drumPattern.id = createProjectId();
}

juce::Result createOrDuplicateTab (MusicProject& song, int sourceTab, bool duplicate, const juce::var& args)
{
    ProjectTab tab;
    tab.id = createProjectId();
    tab.name = args.hasProperty ("name") ? args["name"].toString().trim()
                                         : (duplicate ? song.tabs[(size_t) sourceTab].name + " copy" : juce::String ("New song"));
    if (tab.name.isEmpty())
        return juce::Result::fail ("Tab name must not be empty");

    if (duplicate)
    {
        // Copied by value: appending tracks below does not touch the tab list.
        const auto source = song.tabs[(size_t) sourceTab];
        tab.markers = source.markers;
        for (const int index : source.trackIndices)
        {
            if (index < 0 || index >= (int) song.tracks.size())
                continue;
            Track copy (std::as_const (song.tracks)[(size_t) index]);
            renewCopiedTrackIds (copy);
            tab.trackIndices.push_back ((int) song.tracks.size());
            song.tracks.push_back (std::move (copy));
        }
    }

    song.tabs.push_back (std::move (tab));
    song.activeTabIndex = (int) song.tabs.size() - 1;
    return juce::Result::ok();
}

juce::Result deleteTab (MusicProject& song, int tabIndex)
{
    if (song.tabs.size() <= 1)
        return juce::Result::fail ("Keep at least one tab.");

    const auto removedIndices = song.tabs[(size_t) tabIndex].trackIndices;
    const auto activeId = song.getActiveTabId();
    song.tabs.erase (song.tabs.begin() + tabIndex);

    // Exclusive tracks go from the highest index down, so that the lower ones keep their numbers.
    std::set<int, std::greater<>> exclusive;
    for (const int index : removedIndices)
    {
        const bool shared = std::any_of (song.tabs.begin(), song.tabs.end(), [index] (const ProjectTab& tab)
                                         { return std::find (tab.trackIndices.begin(), tab.trackIndices.end(), index) != tab.trackIndices.end(); });
        if (! shared)
            exclusive.insert (index);
    }
    for (const int index : exclusive)
        song.removeTrack (index);

    const auto stillThere = std::find_if (song.tabs.begin(), song.tabs.end(), [&] (const ProjectTab& tab) { return tab.id == activeId; });
    song.activeTabIndex = stillThere != song.tabs.end() ? (int) (stillThere - song.tabs.begin()) : 0;
    return juce::Result::ok();
}

//==============================================================================
// Automation

juce::Result checkAutomationPoints (const juce::var& points)
{
    const auto* list = points.getArray();
    if (list == nullptr || list->isEmpty())
        return juce::Result::fail ("Provide points");

    std::set<int> ticks;
    for (const auto& point : *list)
        if (! ticks.insert (songTickArgument (point, "tick")).second)
            return juce::Result::fail ("Duplicate automation tick");
    return juce::Result::ok();
}

void writeAutomationPoints (AutomationLane& lane, const juce::var& points, bool replace)
{
    if (replace)
        lane.points.clear();

    for (const auto& given : *points.getArray())
    {
        const int tick = songTickArgument (given, "tick");
        const auto value = (float) (double) given.getProperty ("value", 0.0);
        auto& existing = lane.points.edit();
        const auto match = std::find_if (existing.begin(), existing.end(), [tick] (const AutomationPoint& p) { return p.tick == tick; });
        if (match != existing.end())
            match->value = value;
        else
            existing.push_back (AutomationPoint { tick, value });
    }

    auto& sorted = lane.points.edit();
    std::stable_sort (sorted.begin(), sorted.end(), [] (const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
}
} // namespace

//==============================================================================
juce::Result setLoop (MusicProject& working, const juce::var& args, juce::var& result)
{
    if (! songArgsHaveFields (args))
        return juce::Result::fail ("Provide loop fields.");

    if (args.hasProperty ("enabled"))
        working.loopEnabled = (bool) args["enabled"];
    if (args.hasProperty ("startTick"))
        working.loopStartTick = songTickArgument (args, "startTick");
    if (args.hasProperty ("endTick"))
        working.loopEndTick = songTickArgument (args, "endTick");

    // Both checks look at the whole resulting loop, fields this call left alone included.
    const int end = working.loopEndTick;
    if (end != 0 && working.loopStartTick >= end)
        return juce::Result::fail ("Loop end must follow start.");
    if (working.loopEnabled && end == 0 && working.loopStartTick >= working.getContentEndTick())
        return juce::Result::fail ("Loop start is past the song end.");

    auto* fields = result.getDynamicObject();
    fields->setProperty ("enabled", working.loopEnabled);
    fields->setProperty ("startTick", working.loopStartTick);
    fields->setProperty ("endTick", working.loopEndTick);
    return juce::Result::ok();
}

juce::Result manageMarkers (MusicProject& working, const juce::var& args, juce::var& result)
{
    auto& markers = working.getActiveMarkers();
    const auto action = args.getProperty ("action", {}).toString();
    const bool hasTick = args.hasProperty ("tick");
    const bool hasName = args.hasProperty ("name");
    const auto name = args.getProperty ("name", {}).toString().trim();

    if (action == "add")
    {
        if (! hasTick || name.isEmpty())
            return juce::Result::fail ("add needs tick and name");
        markers.push_back (ProjectMarker { songTickArgument (args, "tick"), name });
    }
    else
    {
        // Positions in the list as it stands before this call.
        const auto index = (double) args.getProperty ("index", 0);
        if (! (index >= 1.0 && index <= (double) markers.size()))
            return juce::Result::fail ("Marker index not found");
        const auto position = (size_t) index - 1;

        if (action == "delete")
        {
            markers.erase (markers.begin() + (std::ptrdiff_t) position);
        }
        else
        {
            if (! hasTick && ! hasName)
                return juce::Result::fail ("Provide tick or name");
            if (hasName && name.isEmpty())
                return juce::Result::fail ("Empty marker name");
            if (hasTick)
                markers[position].tick = songTickArgument (args, "tick");
            if (hasName)
                markers[position].name = name;
        }
    }

    std::stable_sort (markers.begin(), markers.end(), [] (const ProjectMarker& a, const ProjectMarker& b) { return a.tick < b.tick; });

    juce::Array<juce::var> list;
    for (const auto& marker : markers)
        list.add (marker.toVar());
    result.getDynamicObject()->setProperty ("markers", juce::var (std::move (list)));
    return juce::Result::ok();
}

juce::Result manageTabs (MusicProject& working, const juce::var& args, juce::var& result)
{
    working.normaliseTabs();

    const auto action = args.getProperty ("action", {}).toString();
    const int tabIndex = findSongTab (working, args.getProperty ("tabId", {}).toString());
    if (tabIndex == -2)
        return juce::Result::fail ("Ambiguous tab name");
    if (action != "create" && tabIndex < 0)
        return juce::Result::fail ("Tab not found; read summary first.");

    auto outcome = juce::Result::ok();
    if (action == "create" || action == "duplicate")
    {
        outcome = createOrDuplicateTab (working, tabIndex, action == "duplicate", args);
    }
    else if (action == "switch")
    {
        working.activeTabIndex = tabIndex;
    }
    else if (action == "rename")
    {
        const auto name = args.getProperty ("name", {}).toString().trim();
        if (name.isEmpty())
            return juce::Result::fail ("rename needs name");
        working.tabs[(size_t) tabIndex].name = name;
    }
    else if (action == "delete")
    {
        outcome = deleteTab (working, tabIndex);
    }
    else
    {
        return juce::Result::fail ("Unsupported tab action");
    }

    if (outcome.failed())
        return outcome;

    auto* fields = result.getDynamicObject();
    fields->setProperty ("activeTabId", working.getActiveTabId());
    fields->setProperty ("tabCount", (int) working.tabs.size());
    return juce::Result::ok();
}

juce::Result setAutomation (Track& track, const juce::var& args, juce::var& result)
{
    const auto param = args.getProperty ("param", {}).toString();
    const auto action = args.getProperty ("action", {}).toString();
    auto& lanes = track.automationLanes;
    auto lane = std::find_if (lanes.begin(), lanes.end(), [&] (const AutomationLane& l) { return l.param == param; });

    if (action == "clear")
    {
        if (lane != lanes.end())
            lanes.erase (lane);
        result.getDynamicObject()->setProperty ("cleared", param);
        return juce::Result::ok();
    }

    const auto points = args.getProperty ("points", {});
    if (auto checked = checkAutomationPoints (points); checked.failed())
        return checked;

    if (lane == lanes.end())
    {
        lanes.push_back (AutomationLane { param, {} });
        lane = lanes.end() - 1;
    }
    writeAutomationPoints (*lane, points, action == "replace");

    result.getDynamicObject()->setProperty ("lane", lane->toVar());
    return juce::Result::ok();
}
} // namespace DawOperations
