// The song tab bar's commands: "+", close, close others and rename reach the song as undo steps.

#include "ChromeTestSupport.h"

#include "editor/async/TransientToast.h"

using namespace velmora::test;

namespace
{
class TabBarCommands : public ChromeTest
{
public:
    void SetUp() override
    {
        ChromeTest::SetUp();
        makeSong (3);
        song().tabs.clear();
        song().tabs.push_back ({ "tab-a", "A", { 0, 1 }, {} });
        song().tabs.push_back ({ "tab-b", "B", { 2 }, {} });
        song().tabs.push_back ({ "tab-c", "C", {}, {} });
        song().activeTabIndex = 0;
        song().clearUndoHistory();
        bar().setBounds (0, 0, 800, 40);
        bar().refresh();
    }
    TimelineTabBarComponent& bar() { return timeline->getTabBar(); }
    juce::String toastText() const { return editor->getToast() != nullptr ? editor->getToast()->getText() : juce::String(); }
};
} // namespace

TEST_F (TabBarCommands, EachCommandIsOneUndoStep)
{
    const auto plus = bar().plusBounds().getCentre().toFloat();
    bar().mouseDown (eventAt (bar(), plus.x, plus.y));
    ASSERT_EQ (song().tabs.size(), 4u);
    EXPECT_EQ (song().tabs[3].name, "Tab 4");
    EXPECT_EQ (song().activeTabIndex, 3);
    EXPECT_EQ (lastUndo(), "create project tab");

    bar().closeTab (1);
    ASSERT_EQ (song().tabs.size(), 3u);
    EXPECT_EQ (trackCount(), 2);
    EXPECT_EQ (lastUndo(), "delete song tab");
    EXPECT_EQ (toastText(), "Song tab closed. Press Ctrl+Z to bring it back.");

    promptAnswer = "  Chorus ";
    bar().showRenameDialog (0);
    EXPECT_EQ (song().tabs[0].name, "Chorus");
    EXPECT_EQ (lastUndo(), "rename song tab");

    menuAnswer = 3;
    bar().showTabMenu (0);
    ASSERT_EQ (song().tabs.size(), 1u);
    EXPECT_EQ (song().tabs[0].name, "Chorus");
    EXPECT_EQ (lastUndo(), "close other song tabs");
    EXPECT_EQ (toastText(), "Other song tabs closed. Press Ctrl+Z to bring them back.");
    EXPECT_EQ (undoSteps(), 4);
}
