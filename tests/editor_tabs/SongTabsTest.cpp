// Song tab commands of the editor: switching, creating, deleting, closing others, renaming.

#include "../editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
class SongTabs : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
    }

    // `tracks` tracks named "T0", "T1", ...; one tab per entry of `layout`, named "A", "B", ...
    void makeSong (int tracks, const std::vector<std::vector<int>>& layout, int active = 0)
    {
        song().clear();
        for (int i = 0; i < tracks; ++i)
        {
            Track track;
            track.id = createProjectId();
            track.name = "T" + juce::String (i);
            song().tracks.push_back (track);
        }
        song().tabs.clear();
        for (size_t t = 0; t < layout.size(); ++t)
            song().tabs.push_back ({ createProjectId(), juce::String::charToString ((juce::juce_wchar) ('A' + t)), layout[t], {} });
        song().activeTabIndex = active;
        song().clearUndoHistory();
    }

    juce::StringArray tabNames() const
    {
        juce::StringArray names;
        for (const auto& tab : std::as_const (editor->getProject()).tabs)
            names.add (tab.name);
        return names;
    }

    juce::StringArray trackNames() const
    {
        juce::StringArray names;
        for (const auto& track : std::as_const (editor->getProject()).tracks)
            names.add (track.name);
        return names;
    }

    const ProjectTab& tab (int index) const { return std::as_const (editor->getProject()).tabs[(size_t) index]; }
    int undoSteps() const { return editor->getProject().undoManager->history.getUndoDescriptions().size(); }
    juce::String lastUndo() const { return editor->getProject().undoManager->history.getUndoDescription(); }
    MusicProject& song() const { return editor->getProject(); }
};
} // namespace

TEST_F (SongTabs, CreatedNamesAreUniqueAndKeptAsGiven)
{
    makeSong (2, { { 0, 1 } });
    editor->selectTrack (1);

    editor->createProjectTab ("Verse");
    editor->createProjectTab ("Verse");
    editor->createProjectTab ("Verse");
    EXPECT_EQ (tabNames(), juce::StringArray ({ "A", "Verse", "Verse 2", "Verse 3" }));
    EXPECT_EQ (undoSteps(), 3);
    EXPECT_EQ (lastUndo(), "create project tab");
    EXPECT_EQ (song().activeTabIndex, 3);
    EXPECT_TRUE (tab (3).trackIndices.empty());
    EXPECT_TRUE (tab (3).id.isNotEmpty());
    EXPECT_NE (tab (3).id, tab (2).id);
    EXPECT_EQ (editor->getSelectedTrack(), -1);
    EXPECT_EQ (editor->getSelectedClip(), -1);

    // Blank names are numbered after the tab count, and made unique like any other.
    makeSong (0, { {}, {}, {} });
    editor->createProjectTab ("   ");
    EXPECT_EQ (tab (3).name, "Tab 4");
    makeSong (0, { {}, {}, {} });
    song().tabs[1].name = "Tab 4";
    editor->createProjectTab ({});
    EXPECT_EQ (tab (3).name, "Tab 4 2");

    // Creating keeps the blanks around a name; renaming trims them.
    editor->createProjectTab ("  A ");
    EXPECT_EQ (tab (4).name, "  A ");
    editor->renameSongTab (4, "  A ");
    EXPECT_EQ (tab (4).name, "A");
    EXPECT_EQ (lastUndo(), "rename song tab");
}

TEST_F (SongTabs, DeletingMovesTheActiveTabAndKeepsSharedTracks)
{
    // The only tab stays.
    makeSong (1, { { 0 } });
    editor->deleteSongTab (0, true, true);
    EXPECT_EQ (song().tabs.size(), 1u);
    EXPECT_EQ (trackNames(), juce::StringArray ({ "T0" }));
    EXPECT_EQ (undoSteps(), 0);

    struct Case { int active, removed, expectedActive; const char* expectedName; };
    for (const auto& c : { Case { 2, 2, 1, "B" },   // the active last tab: the new last one
                           Case { 2, 0, 1, "C" },   // before the active one: the same tab
                           Case { 0, 1, 0, "A" },   // after the active one: unchanged
                           Case { 1, 7, 1, "B" } }) // beyond the end: the last tab goes
    {
        makeSong (0, { {}, {}, {} }, c.active);
        editor->deleteSongTab (c.removed, false, false);
        ASSERT_EQ (song().tabs.size(), 2u);
        EXPECT_EQ (song().activeTabIndex, c.expectedActive) << c.active << " " << c.removed;
        EXPECT_EQ (tab (song().activeTabIndex).name, c.expectedName) << c.active << " " << c.removed;
        EXPECT_EQ (undoSteps(), 0);
    }

    // Only the tracks no other tab shows go; the others are renumbered.
    makeSong (4, { { 0, 1 }, { 1, 2 }, { 3 } }, 1);
    editor->selectTrack (1);
    editor->deleteSongTab (1, true, true);
    EXPECT_EQ (trackNames(), juce::StringArray ({ "T0", "T1", "T3" }));
    EXPECT_EQ (tabNames(), juce::StringArray ({ "A", "C" }));
    EXPECT_EQ (tab (0).trackIndices, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (tab (1).trackIndices, (std::vector<int> { 2 }));
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_EQ (lastUndo(), "delete song tab");
    // Cleared, then the change notification selects the shown tab's first track.
    EXPECT_EQ (editor->getSelectedTrack(), 0);
    EXPECT_EQ (editor->getSelectedClip(), -1);

    // Without deleteTracks every track stays (and lands in the first tab when nothing shows it).
    makeSong (3, { { 0 }, { 1, 2 } });
    editor->deleteSongTab (1, false, true);
    EXPECT_EQ (trackNames(), juce::StringArray ({ "T0", "T1", "T2" }));
    EXPECT_EQ (tab (0).trackIndices, (std::vector<int> { 0, 1, 2 }));
}

TEST_F (SongTabs, ClosingOtherTabsIsOneUndoStep)
{
    makeSong (5, { { 0, 1 }, { 1, 2 }, { 3 }, { 2, 4 } }, 3);
    editor->closeOtherSongTabs (1);
    EXPECT_EQ (tabNames(), juce::StringArray ({ "B" }));
    EXPECT_EQ (trackNames(), juce::StringArray ({ "T1", "T2" }));
    EXPECT_EQ (tab (0).trackIndices, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (song().activeTabIndex, 0);
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_EQ (lastUndo(), "close other song tabs");

    song().undo();
    EXPECT_EQ (tabNames(), juce::StringArray ({ "A", "B", "C", "D" }));
    EXPECT_EQ (trackNames(), juce::StringArray ({ "T0", "T1", "T2", "T3", "T4" }));
    EXPECT_EQ (tab (3).trackIndices, (std::vector<int> { 2, 4 }));

    // One tab: nothing to close and no step.
    makeSong (1, { { 0 } });
    editor->closeOtherSongTabs (0);
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (SongTabs, RenameTrimsAndIgnoresBlanks)
{
    makeSong (0, { {}, {} });
    editor->renameSongTab (0, "  \t ");
    editor->renameSongTab (5, "Bridge");
    editor->renameSongTab (-1, "Bridge");
    EXPECT_EQ (tabNames(), juce::StringArray ({ "A", "B" }));
    EXPECT_EQ (undoSteps(), 0);

    // Another tab's name is accepted as it is.
    editor->renameSongTab (1, " A ");
    EXPECT_EQ (tabNames(), juce::StringArray ({ "A", "A" }));
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (SongTabs, SwitchingKeepsOrClearsTheSelectionWithoutAnEdit)
{
    makeSong (3, { { 0, 1 }, { 1, 2 }, {} });
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());
    editor->selectTrack (1);
    const auto generation = editor->projectGeneration;
    const auto steps = undoSteps();

    editor->setActiveTab (1);
    EXPECT_EQ (song().activeTabIndex, 1);
    EXPECT_EQ (editor->getSelectedTrack(), 1);

    editor->selectTrack (2);
    editor->setActiveTab (0);
    EXPECT_EQ (editor->getSelectedTrack(), 0);
    EXPECT_EQ (editor->getSelectedClip(), -1);

    editor->setActiveTab (9);
    EXPECT_EQ (song().activeTabIndex, 2);
    EXPECT_EQ (editor->getSelectedTrack(), -1);
    EXPECT_EQ (editor->getSelectedClip(), -1);

    editor->setActiveTab (-3);
    EXPECT_EQ (song().activeTabIndex, 0);
    EXPECT_EQ (editor->projectGeneration, generation);
    EXPECT_EQ (undoSteps(), steps);
}
