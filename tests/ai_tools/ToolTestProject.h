#pragma once

#include "model/MusicProject.h"

namespace velmora::test
{
inline juce::var parseJson (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }

// A project of named tracks with ids "t0", "t1", ...; the active tab shows the given positions
// in the given order, a second tab the rest.
inline MusicProject makeToolTestProject (const juce::StringArray& names, const std::vector<int>& activeTab)
{
    MusicProject project;
    project.tracks = std::vector<Track>();
    for (int i = 0; i < names.size(); ++i)
    {
        Track track;
        track.id = "t" + juce::String (i);
        track.name = names[i];
        project.tracks.push_back (track);
    }
    ProjectTab alpha { "alpha", "Alpha", activeTab, {} };
    ProjectTab beta { "beta", "Beta", {}, {} };
    for (int i = 0; i < names.size(); ++i)
        if (std::find (activeTab.begin(), activeTab.end(), i) == activeTab.end())
            beta.trackIndices.push_back (i);
    project.tabs = { alpha, beta };
    project.activeTabIndex = 0;
    return project;
}
} // namespace velmora::test
