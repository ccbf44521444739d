#include "ChromeTestSupport.h"

using namespace velmora::test;

namespace
{
class ToolStrip : public ChromeTest
{
public:
    void SetUp() override
    {
        ChromeTest::SetUp();
        makeSong (2);
        strip().setBounds (0, 0, 800, 28);
    }
    ToolStripComponent& strip() { return timeline->getToolStrip(); }
    void click (int x, int y = 14) { strip().mouseDown (eventAt (strip(), (float) x, (float) y)); }
    void move (int x, int y = 14) { strip().mouseMove (eventAt (strip(), (float) x, (float) y)); }
};

TEST_F (ToolStrip, ToolButtonsAndTheGapsBetweenThem)
{
    editor->setEditTool (2);
    for (int x : { 42, 43, 4, 263 })
    {
        click (x);
        EXPECT_EQ (editor->getEditTool(), 2) << x;
    }
    // Button i spans 8 + 36 i .. 8 + 36 i + 33.
    struct Case { int x, tool; } cases[] = { { 8, 0 }, { 41, 0 }, { 44, 1 }, { 120, 3 }, { 224, 6 }, { 257, 6 } };
    for (const auto& c : cases)
    {
        click (c.x);
        EXPECT_EQ (editor->getEditTool(), c.tool) << c.x;
    }
    editor->setEditTool (2);
    click (50, 1);
    click (50, 26);
    EXPECT_EQ (editor->getEditTool(), 2);
}

TEST_F (ToolStrip, QuantizeNeedsASelectedClipWithNotes)
{
    editor->selectTrack (0);
    editor->selectClip (-1);
    EXPECT_FALSE (strip().isQuantizeEnabled());

    MidiClip empty;
    empty.id = createProjectId();
    empty.lengthTick = 1920;
    song().tracks[0].clips.push_back (empty);
    editor->selectClip (0);
    EXPECT_FALSE (strip().isQuantizeEnabled());
    int dialogs = 0;
    editor->runQuantizeDialog = [&dialogs] (juce::AlertWindow&) { ++dialogs; return 0; }; // cancelled
    click (300);
    EXPECT_EQ (dialogs, 0);

    Note note;
    note.id = createProjectId();
    note.durationTick = 240;
    song().tracks[0].clips[0].notes.push_back (note);
    EXPECT_TRUE (strip().isQuantizeEnabled());
    click (300);
    EXPECT_EQ (dialogs, 1);
}

TEST_F (ToolStrip, TooltipsFollowTheMouse)
{
    struct Case { int x; const char* tip; } cases[] = {
        { 8 + 36 * 3 + 10, "Eraser: click a clip to delete it (4)" },
        { 8 + 10, "Select: drag clips to move; Alt-drag anywhere for marquee selection (1)" },
        { 8 + 36 * 6 + 10, "Marquee: drag across any clips to select them (7)" },
        { 42, "" },
        { 300, "Quantize: select a clip with notes first" },
    };
    for (const auto& c : cases)
    {
        move (c.x);
        EXPECT_EQ (strip().getTooltip(), c.tip) << c.x;
    }
    move (120);
    EXPECT_EQ (strip().getHoverTool(), 3);
    strip().mouseExit (eventAt (strip(), -5, 14));
    EXPECT_EQ (strip().getHoverTool(), -1);
    EXPECT_EQ (strip().getTooltip(), "");
}

//==============================================================================
class TabBar : public ChromeTest
{
public:
    void SetUp() override
    {
        ChromeTest::SetUp();
        makeSong (2);
        bar().setBounds (0, 0, 800, 40);
    }
    TimelineTabBarComponent& bar() { return timeline->getTabBar(); }

    void setTabs (int count)
    {
        song().tabs.clear();
        for (int i = 0; i < count; ++i)
        {
            ProjectTab tab;
            tab.id = "tab-" + juce::String (i);
            tab.name = "Song " + juce::String (i + 1);
            if (i == 0)
                tab.trackIndices = { 0, 1 };
            song().tabs.push_back (tab);
        }
        song().activeTabIndex = 0;
        bar().refresh();
    }
};

TEST_F (TabBar, GeometryFollowsTheTabCount)
{
    setTabs (3);
    EXPECT_EQ (bar().plusBounds().getX(), 354);
    EXPECT_EQ (bar().tabBounds (1).getX(), 122);
    EXPECT_EQ (bar().tabAt ({ 121, 10 }), -1);
    EXPECT_EQ (bar().tabAt ({ 122, 10 }), 1);
    bar().updateHover ({ 114 + 102 + 3, 12 });
    EXPECT_EQ (bar().getHoverClose(), 1);

    setTabs (1);
    bar().updateHover ({ 102 + 3, 12 });
    EXPECT_EQ (bar().getHoverTab(), 0);
    EXPECT_EQ (bar().getHoverClose(), -1);
    bar().showTabMenu (0);
    ASSERT_EQ (menuItems.size(), 1u);
    EXPECT_EQ (menuItems[0].text, "Rename");

    setTabs (2);
    bar().showTabMenu (1);
    EXPECT_EQ (menuItems.size(), 3u);
}

TEST_F (TabBar, ClicksSwitchTabs)
{
    setTabs (3);
    bar().mouseDown (eventAt (bar(), 130, 20));
    EXPECT_EQ (song().activeTabIndex, 1);
    // A click on tab 0's close box closes it instead of switching to it: the shown tab stays.
    bar().mouseDown (eventAt (bar(), 105, 15));
    ASSERT_EQ (song().tabs.size(), 2u);
    EXPECT_EQ (song().tabs[(size_t) song().activeTabIndex].id, "tab-1");
}

TEST_F (TabBar, RenameTrimsAndBlanksDoNothing)
{
    setTabs (2);
    const int steps = undoSteps();
    editor->setStatusText ({});
    promptAnswer = "   ";
    bar().mouseDoubleClick (eventAt (bar(), 30, 20));
    ASSERT_EQ (promptTitles.size(), 1);
    EXPECT_EQ (promptTitles[0], "Rename Tab");
    EXPECT_EQ (promptTexts[0], "Song 1");
    EXPECT_EQ (undoSteps(), steps);
    EXPECT_EQ (song().tabs[0].name, "Song 1");
    EXPECT_EQ (editor->getStatusText(), "");

    // The rename of a tab that went away while the dialog was open reaches nothing.
    promptAnswer = "Chorus";
    beforePromptAnswer = [this] { song().tabs.erase (song().tabs.begin()); };
    bar().showRenameDialog (0);
    EXPECT_EQ (editor->getStatusText(), "");
}

TEST_F (TabBar, WheelScrollsOnlyARowWiderThanTheBar)
{
    setTabs (3);
    bar().mouseWheelMove (eventAt (bar(), 10, 10), wheel (0.0f, -1.0f));
    EXPECT_EQ (bar().getScrollX(), 0);

    setTabs (12);
    bar().setSize (360, 40);
    bar().mouseWheelMove (eventAt (bar(), 10, 10), wheel (0.0f, -1.0f));
    EXPECT_EQ (bar().getScrollX(), 180);
    bar().mouseWheelMove (eventAt (bar(), 10, 10), wheel (-50.0f, 1.0f));
    EXPECT_EQ (bar().getScrollX(), bar().getMaxScroll());

    // A new active tab beyond the right edge ends 8 pixels before the edge.
    bar().mouseWheelMove (eventAt (bar(), 10, 10), wheel (0.0f, 100.0f));
    song().activeTabIndex = 5;
    bar().refresh();
    EXPECT_EQ (bar().tabBounds (5).getRight(), 360 - 8);
    // Refreshing without a change keeps the scroll.
    const int s = bar().getScrollX();
    bar().refresh();
    EXPECT_EQ (bar().getScrollX(), s);
}

TEST_F (TabBar, ScrollCheckPassesAndRestoresTheSong)
{
    setTabs (3);
    song().activeTabIndex = 2;
    song().tabs[1].markers.push_back ({ 480, "m" });
    const auto before = song().tabs;
    const int generation = (int) editor->projectGeneration;

    EXPECT_TRUE (runTabBarScrollCheck (*editor));
    ASSERT_EQ (song().tabs.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ (song().tabs[i].id, before[i].id);
        EXPECT_EQ (song().tabs[i].name, before[i].name);
        EXPECT_EQ (song().tabs[i].trackIndices, before[i].trackIndices);
        EXPECT_EQ (song().tabs[i].markers.size(), before[i].markers.size());
    }
    EXPECT_EQ (song().activeTabIndex, 2);
    EXPECT_EQ ((int) editor->projectGeneration, generation);
}
} // namespace
