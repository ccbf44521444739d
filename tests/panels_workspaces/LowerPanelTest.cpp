#include "WorkspaceTestSupport.h"

#include "audio/TransportState.h"
#include "panels/MixerWorkspaceComponent.h"
#include "panels/windows/DockWindows.h"
#include "panels/workspaces/AiPanelResizeHandleComponent.h"
#include "panels/workspaces/EffectsWorkspaceComponent.h"
#include "panels/workspaces/LowerPanelComponent.h"

namespace velmora::test
{
namespace
{
// A mouse event at `p` of a gesture that started at `down`.
juce::MouseEvent dragEvent (juce::Component& c, juce::Point<int> down, juce::Point<int> p)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), juce::ModifierKeys::leftButtonModifier,
                             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), down.toFloat(),
                             juce::Time::getCurrentTime(), 1, false);
}
} // namespace

class LowerPanelTest : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        editor->setSize (1400, 1000);
    }

    LowerPanelComponent& panel() { return *editor->getLowerPanel(); }
};

TEST_F (LowerPanelTest, TabsAndPages)
{
    EXPECT_EQ (LowerPanelComponent::getTabBounds (0), juce::Rectangle<int> (12, 16, 104, 32));
    EXPECT_EQ (LowerPanelComponent::getTabBounds (1), juce::Rectangle<int> (118, 16, 86, 32));
    EXPECT_EQ (LowerPanelComponent::getTabBounds (2), juce::Rectangle<int> (206, 16, 96, 32));
    struct Case { int x, y, tab; };
    for (const auto c : { Case { 12, 16, 0 }, Case { 115, 47, 0 }, Case { 116, 30, -1 }, Case { 118, 30, 1 },
                          Case { 301, 30, 2 }, Case { 302, 30, -1 }, Case { 50, 15, -1 }, Case { 50, 48, -1 } })
        EXPECT_EQ (LowerPanelComponent::hitTestTab ({ c.x, c.y }), c.tab) << c.x << "," << c.y;

    auto& p = panel();
    EXPECT_EQ (p.getPage(), 0);
    p.mouseDown (mouseAt (p, { 150, 30 }));
    EXPECT_EQ (p.getPage(), 1);
    EXPECT_TRUE (p.getMixer().isVisible());
    EXPECT_FALSE (p.getEffects().isVisible());
    p.mouseDown (mouseAt (p, { 250, 30 }));
    EXPECT_EQ (p.getPage(), 2);
    EXPECT_TRUE (p.getEffects().isVisible());
    EXPECT_FALSE (p.getMixer().isVisible());
    EXPECT_EQ (p.getEffects().getBounds(), juce::Rectangle<int> (6, 56, p.getWidth() - 12, p.getHeight() - 62));

    editor->showLowerPanelPage (7);
    EXPECT_EQ (p.getPage(), 2);
    editor->showLowerPanelPage (-3);
    EXPECT_EQ (p.getPage(), 0);
    EXPECT_TRUE (p.getPianoRoll().isVisible());

    p.mouseMove (mouseAt (p, { 150, 30 }));
    EXPECT_EQ (p.hoveredTab, 1);
    p.mouseExit (mouseAt (p, { 150, 30 }));
    EXPECT_EQ (p.hoveredTab, -1);
}

TEST_F (LowerPanelTest, PopOutButtonNeedsRoom)
{
    auto& p = panel();
    EXPECT_EQ (p.popOutButton.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0x2197));
    EXPECT_EQ (p.popOutButton.getTooltip(), "Pop out into a separate window");
    EXPECT_EQ (p.popOutButton.getBounds(), juce::Rectangle<int> (p.getWidth() - 40, 18, 30, 26));
    p.setSize (347, 300);
    EXPECT_FALSE (p.popOutButton.isVisible());
    p.setSize (348, 300);
    EXPECT_TRUE (p.popOutButton.isVisible());
    editor->resized();
}

// Dragging the grip: up by 1000 px in a 1000 px main window stops at 1000 - 58 - 24 - 150 = 768;
// down stops at 260.
TEST_F (LowerPanelTest, GripDragLimits)
{
    auto& p = panel();
    const juce::Point<int> down { 200, 5 };
    p.mouseDown (mouseAt (p, down));
    EXPECT_TRUE (p.resizeDragging);
    EXPECT_EQ (p.dragStartHeight, 350);
    p.mouseDrag (dragEvent (p, down, down.translated (0, -1000)));
    EXPECT_EQ (editor->getLowerPanelHeight(), 768);
    EXPECT_EQ (p.getHeight(), 768);
    p.mouseDrag (dragEvent (p, down, down.translated (0, -50)));
    EXPECT_EQ (editor->getLowerPanelHeight(), 400);
    p.mouseDrag (dragEvent (p, down, down.translated (0, 1000)));
    EXPECT_EQ (editor->getLowerPanelHeight(), 260);
    p.mouseUp (dragEvent (p, down, down.translated (0, 1000)));
    EXPECT_FALSE (p.resizeDragging);

    // A short main window still allows 260.
    editor->setSize (1400, 300);
    p.mouseDown (mouseAt (p, down));
    p.mouseDrag (dragEvent (p, down, down.translated (0, -500)));
    EXPECT_EQ (editor->getLowerPanelHeight(), 260);
    p.mouseUp (mouseAt (p, down));

    // Outside the grip a press does not start a drag.
    p.mouseDown (mouseAt (p, { 200, 12 }));
    EXPECT_FALSE (p.resizeDragging);
}

// In its own window the panel passes keys to the main window's shortcuts, and the grip is inert.
TEST_F (LowerPanelTest, PoppedOutPanel)
{
    auto& p = panel();
    editor->setStepInputEnabled (true);
    auto& transport = editor->getTransport();
    transport.positionTicks.store (0);
    const juce::KeyPress right (juce::KeyPress::rightKey);
    EXPECT_FALSE (p.keyPressed (right)) << "a docked panel does not consume keys";
    EXPECT_EQ (transport.positionTicks.load(), 0);

    {
        PanelDockWindow window ("Editor Panel", {});
        window.setContentNonOwned (&p, false);
        window.setSize (900, 400);
        EXPECT_TRUE (p.isPoppedOut());
        EXPECT_EQ (p.popOutButton.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0x2199));
        EXPECT_EQ (p.popOutButton.getTooltip(), "Dock back into the main window");

        EXPECT_TRUE (p.keyPressed (right));
        EXPECT_GT (transport.positionTicks.load(), 0);

        p.mouseDown (mouseAt (p, { 200, 5 }));
        EXPECT_FALSE (p.resizeDragging);
        p.mouseMove (mouseAt (p, { 200, 5 }));
        EXPECT_FALSE (p.gripHovered);
        savePng (snapshot (p), "lower-panel-popped-out.png");
        window.clearContentComponent();
    }
    editor->addAndMakeVisible (p);
    editor->resized();
    EXPECT_FALSE (p.isPoppedOut());
    EXPECT_EQ (p.popOutButton.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0x2197));
}

// The AI strip's handle: dragging right by 100 px from 380 asks for 280 and gives 320. The handle
// moves as the panel resizes, so the events are made from fixed screen positions.
TEST_F (LowerPanelTest, AiResizeHandle)
{
    auto& handle = *editor->getAiResizeHandle();
    ASSERT_EQ (editor->getAiPanelWidth(), 380);
    const auto downScreen = handle.localPointToGlobal (juce::Point<int> (4, 300));
    auto at = [&] (int dx)
    {
        return dragEvent (handle, handle.getLocalPoint (nullptr, downScreen), handle.getLocalPoint (nullptr, downScreen.translated (dx, 0)));
    };
    handle.mouseDown (at (0));
    EXPECT_TRUE (handle.dragging);
    EXPECT_EQ (handle.startWidth, 380);
    handle.mouseDrag (at (100));
    EXPECT_EQ (editor->getAiPanelWidth(), 320);
    // Left widens, up to 760 (the window leaves room for it here).
    handle.mouseDrag (at (-200));
    EXPECT_EQ (editor->getAiPanelWidth(), 580);
    handle.mouseDrag (at (-900));
    EXPECT_EQ (editor->getAiPanelWidth(), 760);
    handle.mouseUp (at (-900));
    EXPECT_FALSE (handle.dragging);

    // A narrow window limits the width to its room; an expanded inspector takes 220 more.
    editor->setSize (1100, 800);
    handle.mouseDown (at (0));
    handle.mouseDrag (at (-300));
    EXPECT_EQ (editor->getAiPanelWidth(), 1100 - 390 - 220);
    handle.mouseUp (at (-300));
}

TEST_F (LowerPanelTest, Snapshots)
{
    auto& p = panel();
    p.getEffects().showMaster = true;
    for (int page = 0; page < 3; ++page)
    {
        editor->showLowerPanelPage (page);
        p.mouseMove (mouseAt (p, { 150, page == 1 ? 5 : 30 }));
        const auto image = snapshot (p);
        savePng (image, "lower-panel-tab" + juce::String (page) + ".png");
        // The selected tab's underline.
        const auto tab = LowerPanelComponent::getTabBounds (page);
        EXPECT_EQ (image.getPixelAt (tab.getCentreX(), tab.getBottom() - 3).getARGB(), 0xffe2a55eu);
    }
}
} // namespace velmora::test
