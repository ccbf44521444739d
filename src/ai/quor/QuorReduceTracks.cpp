#include "ai/quor/QuorReduceTracks.h"

#include "ai/quor/QuorOrders.h"
#include "model/MusicProject.h"

#include <algorithm>

namespace
{
int reduceRoleScore (const juce::String& role)
{
    if (role == "melody") return 60;
    if (role == "bass") return 50;
    if (role == "chords") return 40;
    if (role == "drums") return 30;
    if (role == "counter_melody") return 20;
    return 10;
}

bool hasContent (const Track& track)
{
    if (! track.audioClips.empty())
        return true;
    return std::any_of (track.clips.begin(), track.clips.end(), [] (const MidiClip& clip) { return ! clip.notes.empty(); });
}

bool listsIndex (const ProjectTab& tab, int index)
{
    return std::find (tab.trackIndices.begin(), tab.trackIndices.end(), index) != tab.trackIndices.end();
}

size_t activeTabPosition (const MusicProject& project)
{
    return (size_t) std::clamp (project.activeTabIndex, 0, (int) project.tabs.size() - 1);
}
} // namespace

int trackImportance (const Track& track)
{
    if (! hasContent (track))
        return 0;
    return reduceRoleScore (track.role) - (track.muted ? 100 : 0);
}

juce::StringArray selectTracksToRemove (const MusicProject& project, int keepCount)
{
    auto indices = project.getActiveTabTrackIndices();
    const int n = (int) indices.size();
    if (keepCount <= 0 || keepCount >= n)
        return {};

    const auto& tracks = std::as_const (project.tracks);
    std::vector<int> scores (tracks.size(), 0);
    for (const int i : indices)
        scores[(size_t) i] = trackImportance (tracks[(size_t) i]);
    QuorOrders::sortTracksByImportance (indices, scores);

    juce::StringArray ids;
    for (int k = keepCount; k < n; ++k)
        ids.add (tracks[(size_t) indices[(size_t) k]].id);
    return ids;
}

namespace QuorCommands
{
bool applyReduceTracks (MusicProject& project, const juce::StringArray& trackIds)
{
    const auto active = project.getActiveTabTrackIndices();
    const auto& tracks = std::as_const (project.tracks);
    if (trackIds.isEmpty() || trackIds.size() >= (int) active.size())
        return false;

    juce::StringArray activeIds;
    for (const int i : active)
        activeIds.add (tracks[(size_t) i].id);
    for (int i = 0; i < trackIds.size(); ++i)
        if (trackIds.indexOf (trackIds[i]) != i || ! activeIds.contains (trackIds[i]))
            return false;

    // Last to first, so that removals do not shift indices still to be visited.
    for (int index = (int) project.tracks.size(); --index >= 0;)
    {
        if (! trackIds.contains (std::as_const (project.tracks)[(size_t) index].id))
            continue;
        if (project.tabs.empty())
        {
            project.removeTrack (index);
            continue;
        }
        const auto activeTab = activeTabPosition (project);
        bool sharedElsewhere = false;
        for (size_t t = 0; t < project.tabs.size(); ++t)
            if (t != activeTab && listsIndex (project.tabs[t], index))
                sharedElsewhere = true;
        if (sharedElsewhere)
        {
            auto& list = project.tabs[activeTab].trackIndices;
            list.erase (std::remove (list.begin(), list.end(), index), list.end());
        }
        else
        {
            project.removeTrack (index);
        }
    }
    return true;
}
} // namespace QuorCommands
