#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class MainComponent;
class MusicProject;
struct ProjectTab;

// The song-tab page's list: one card per tab of the live song that matches the search (tab name or
// one of its track names, lower-cased). The right 64 px of a row play the tab, the rest select it.
// Rows hold tab indices, so a tab that vanished paints nothing and is ignored. Message thread.
class TrackTabListModel final : public juce::ListBoxModel
{
public:
    TrackTabListModel (MainComponent& owner, std::function<void (int)> onSelectTab, std::function<void (int)> onPlayTab);
    ~TrackTabListModel() override;

    // Repairs the song's tabs, then lists the matching tab indices.
    void rebuildRows();

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

    // The click rule of a row at x (row coordinates); public for the panel's tests.
    void clickRow (int row, int x);

    MainComponent& owner;
    juce::String searchText;
    std::vector<int> rowTabIndices;
    int lastRowWidth = 0;
    std::function<void (int)> onSelectTab;
    std::function<void (int)> onPlayTab;
};

// The card's second line: "4/4  |  120 BPM  |  00:40  |  1 tracks". The length covers the tab's
// content, at least four beats; a tempo of 0 is timed as 1 BPM.
juce::String tabSummaryText (const MusicProject& project, const ProjectTab& tab);

// The tab's shown name (the Quor client's songTabLabel).
juce::String tabDisplayName (const ProjectTab& tab, int index);
