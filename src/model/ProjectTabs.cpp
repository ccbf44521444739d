#include "model/MusicProject.h"

#include "core/Localisation.h"

#include <algorithm>

// Song tabs: repair after reads and edits, the shown tab's tracks and markers, track removal.

namespace
{
juce::String numberedTabName (int number)
{
    return uiText ("Tab ", "タブ ") + juce::String (number);
}

// Valid positions of `indices`, each once, in their order.
std::vector<int> validUniqueIndices (const std::vector<int>& indices, int numTracks)
{
    std::vector<int> result;
    std::vector<bool> seen ((size_t) juce::jmax (0, numTracks), false);

    for (int index : indices)
    {
        if (index < 0 || index >= numTracks || seen[(size_t) index])
            continue;

        seen[(size_t) index] = true;
        result.push_back (index);
    }

    return result;
}

int clampedTabIndex (int index, size_t numTabs)
{
    return juce::jlimit (0, (int) numTabs - 1, index);
}
} // namespace

bool looksLikePromptText (const juce::String& name)
{
    const auto text = name.trim();

    if (text.length() > 42)
        return true;

    const bool hasPunctuation = text.containsAnyOf (juce::CharPointer_UTF8 ("\xe3\x80\x82\xef\xbc\x81\xef\xbc\x9f?")) // 。！？?
                             || text.contains ("...");
    if (! hasPunctuation)
        return false;

    for (const auto* phrase : { "\xe4\xbd\x9c\xe3\x81\xa3\xe3\x81\xa6",                         // 作って
                                "\xe7\x94\x9f\xe6\x88\x90\xe3\x81\x97\xe3\x81\xa6",             // 生成して
                                "\xe3\x81\xab\xe3\x81\x97\xe3\x81\xa6",                         // にして
                                "\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84" }) // してください
        if (text.contains (juce::String (juce::CharPointer_UTF8 (phrase))))
            return true;

    const auto lower = text.toLowerCase();
    for (const auto* start : { "please ", "create ", "compose ", "make " })
        if (lower.startsWith (start))
            return true;

    return false;
}

void MusicProject::normaliseTabs()
{
    const int numTracks = (int) tracks.size();

    if (tabs.empty())
    {
        ProjectTab tab;
        tab.id = createProjectId();
        tab.name = numberedTabName (1);
        for (int i = 0; i < numTracks; ++i)
            tab.trackIndices.push_back (i);

        tabs.push_back (std::move (tab));
        activeTabIndex = 0;
        moveProjectMarkersToTabs();
        return;
    }

    {
        auto& firstName = tabs.front().name;
        if (firstName.isEmpty() || firstName == "Tracks" || firstName == juce::String (juce::CharPointer_UTF8 ("\xe3\x83\xa1\xe3\x82\xa4\xe3\x83\xb3\xe6\x9b\xb2"))) // メイン曲
            firstName = numberedTabName (1);
    }

    std::vector<bool> shown ((size_t) numTracks, false);

    for (size_t t = 0; t < tabs.size(); ++t)
    {
        auto& tab = tabs[t];
        const int number = (int) t + 1;

        if (tab.id.isEmpty())
            tab.id = createProjectId();

        if (tab.name.isEmpty() || looksLikePromptText (tab.name) || tab.name == "Song " + juce::String (number))
            tab.name = numberedTabName (number);

        tab.trackIndices = validUniqueIndices (tab.trackIndices, numTracks);
        for (int index : tab.trackIndices)
            shown[(size_t) index] = true;
    }

    for (int i = 0; i < numTracks; ++i)
        if (! shown[(size_t) i])
            tabs.front().trackIndices.push_back (i);

    activeTabIndex = clampedTabIndex (activeTabIndex, tabs.size());

    moveProjectMarkersToTabs();
}

void MusicProject::moveProjectMarkersToTabs()
{
    if (markers.empty() || tabs.empty())
        return;

    const bool anyTabHasMarkers = std::any_of (tabs.begin(), tabs.end(),
                                               [] (const ProjectTab& tab) { return ! tab.markers.empty(); });

    if (! anyTabHasMarkers)
    {
        auto target = std::find_if (tabs.begin(), tabs.end(),
                                    [] (const ProjectTab& tab) { return ! tab.trackIndices.empty(); });
        if (target == tabs.end())
            target = tabs.begin();

        target->markers = markers;
    }

    markers.clear();
}

std::vector<int> MusicProject::getActiveTabTrackIndices() const
{
    const int numTracks = (int) tracks.size();

    if (tabs.empty())
    {
        std::vector<int> all ((size_t) numTracks);
        for (int i = 0; i < numTracks; ++i)
            all[(size_t) i] = i;
        return all;
    }

    return validUniqueIndices (tabs[(size_t) clampedTabIndex (activeTabIndex, tabs.size())].trackIndices, numTracks);
}

std::vector<int> validActiveTabTrackIndices (const MusicProject& project)
{
    return validUniqueIndices (project.getActiveTabTrackIndices(), (int) project.tracks.size());
}

bool MusicProject::isTrackInActiveTab (int trackIndex) const
{
    const auto indices = validActiveTabTrackIndices (*this);
    return std::find (indices.begin(), indices.end(), trackIndex) != indices.end();
}

juce::String MusicProject::getActiveTabId() const
{
    if (activeTabIndex >= 0 && activeTabIndex < (int) tabs.size())
        return tabs[(size_t) activeTabIndex].id;

    return {};
}

std::vector<ProjectMarker>& MusicProject::getActiveMarkers()
{
    if (tabs.empty())
        return markers;

    return tabs[(size_t) clampedTabIndex (activeTabIndex, tabs.size())].markers;
}

const std::vector<ProjectMarker>& MusicProject::getActiveMarkersConst() const
{
    if (tabs.empty())
        return markers;

    return tabs[(size_t) clampedTabIndex (activeTabIndex, tabs.size())].markers;
}

bool MusicProject::removeTrack (int index)
{
    if (index < 0 || index >= (int) tracks.size())
        return false;

    tracks.erase (tracks.begin() + index);
    const int numTracks = (int) tracks.size();

    for (auto& tab : tabs)
    {
        std::vector<int> renumbered;
        renumbered.reserve (tab.trackIndices.size());

        for (int position : tab.trackIndices)
        {
            if (position == index)
                continue;

            renumbered.push_back (position > index ? position - 1 : position);
        }

        tab.trackIndices = validUniqueIndices (renumbered, numTracks);
    }

    activeTabIndex = (tabs.empty() || activeTabIndex < 0) ? 0 : clampedTabIndex (activeTabIndex, tabs.size());
    return true;
}
