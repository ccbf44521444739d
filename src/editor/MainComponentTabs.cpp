// MainComponent: song tabs (switching, creating, deleting, closing others, renaming).
#include "editor/MainComponentParts.h"

#include "editor/MainWindowUtilities.h"
#include "editors/TimelineTabBarComponent.h"

#include <algorithm>

namespace
{
bool containsIndex (const std::vector<int>& indices, int value)
{
    return std::find (indices.begin(), indices.end(), value) != indices.end();
}
} // namespace

//==============================================================================
// Not an undo step and not an edit: the active index is saved with the song, but neither
// projectGeneration nor the crash-recovery clock move.
void MainComponent::setActiveTab (int tabIndex)
{
    song->normaliseTabs();
    if (song->tabs.empty())
        return;

    song->activeTabIndex = juce::jlimit (0, (int) song->tabs.size() - 1, tabIndex);
    audioEngine->setActiveTrackIndices (song->getActiveTabTrackIndices());
    loadDeferredPluginsOfShownTab();

    // Clip references name tracks of the tab that was shown.
    if (timeline != nullptr)
    {
        timeline->getArrangement().clearClipSelection();
        timeline->getArrangement().repaint();
    }

    if (! song->isTrackInActiveTab (selectedTrack))
    {
        const auto shown = song->getActiveTabTrackIndices();
        selectedTrack = shown.empty() ? -1 : shown.front();
        setSelectedClipIndex (-1);
    }

    if (timeline != nullptr)
        timeline->refreshFromProject();
    if (windowPianoRoll != nullptr)
        windowPianoRoll->refreshFromProject();
    if (dockedPianoRoll != nullptr)
        dockedPianoRoll->refreshFromProject();
    if (lowerPanel != nullptr)
    {
        lowerPanel->getPianoRoll().refreshFromProject();
        lowerPanel->getPageComponent (1).repaint();
        lowerPanel->getPageComponent (2).repaint();
        lowerPanel->repaint();
    }
    if (inspector != nullptr)
        inspector->refreshFromSelection();
    if (statusBar != nullptr)
        statusBar->update();
}

void MainComponent::createProjectTab (const juce::String& name)
{
    song->normaliseTabs();
    song->beginUndoableEdit ("create project tab");

    ProjectTab tab;
    tab.id = createProjectId();
    tab.name = makeUniqueTabName (*song, name);
    song->tabs.push_back (std::move (tab));
    song->activeTabIndex = (int) song->tabs.size() - 1;
    selectedTrack = -1;
    setSelectedClipIndex (-1);
    projectChanged (true);
}

void MainComponent::deleteSongTab (int tabIndex, bool deleteTracks, bool recordUndo)
{
    song->normaliseTabs();
    const int count = (int) song->tabs.size();
    if (count < 2)
        return;

    const int index = juce::jlimit (0, count - 1, tabIndex);
    if (recordUndo && deleteTracks)
        song->beginPluginReplacingEdit ("delete song tab");
    else if (recordUndo)
        song->beginUndoableEdit ("delete song tab");

    std::vector<int> doomed;
    if (deleteTracks)
    {
        const int numTracks = (int) song->tracks.size();
        for (int track : song->tabs[(size_t) index].trackIndices)
        {
            if (track < 0 || track >= numTracks || containsIndex (doomed, track))
                continue;
            bool shownElsewhere = false;
            for (int t = 0; t < count && ! shownElsewhere; ++t)
                shownElsewhere = t != index && containsIndex (song->tabs[(size_t) t].trackIndices, track);
            if (! shownElsewhere)
                doomed.push_back (track);
        }
    }

    song->tabs.erase (song->tabs.begin() + index);
    int active = song->activeTabIndex;
    if (active >= index)
        --active;
    song->activeTabIndex = juce::jlimit (0, (int) song->tabs.size() - 1, active);

    // Highest first, so each removal leaves the indices still to go valid.
    std::sort (doomed.begin(), doomed.end(), std::greater<int>());
    for (int track : doomed)
        song->removeTrack (track);

    song->normaliseTabs();
    selectedTrack = -1;
    setSelectedClipIndex (-1);
    projectChanged (true);
}

void MainComponent::closeOtherSongTabs (int tabIndex)
{
    song->normaliseTabs();
    const int count = (int) song->tabs.size();
    if (count < 2)
        return;
    const int index = juce::jlimit (0, count - 1, tabIndex);

    for (auto& tab : song->tabs)
        if (tab.id.isEmpty())
            tab.id = createProjectId();
    const auto keptId = song->tabs[(size_t) index].id;

    song->beginPluginReplacingEdit ("close other song tabs");
    for (int t = (int) song->tabs.size() - 1; t >= 0; --t)
        if (t < (int) song->tabs.size() && song->tabs[(size_t) t].id != keptId)
            deleteSongTab (t, true, false);

    for (int t = 0; t < (int) song->tabs.size(); ++t)
        if (song->tabs[(size_t) t].id == keptId)
            song->activeTabIndex = t;
    projectChanged (true);
}

void MainComponent::renameSongTab (int tabIndex, const juce::String& name)
{
    song->normaliseTabs();
    const auto trimmed = name.trim();
    if (tabIndex < 0 || tabIndex >= (int) song->tabs.size() || trimmed.isEmpty())
        return;

    song->beginUndoableEdit ("rename song tab");
    song->tabs[(size_t) tabIndex].name = trimmed;
    projectChanged (true);
}

bool MainComponent::tabBarSelfCheck()
{
    return runTabBarScrollCheck (*this);
}
