// The real pointer is moved with xdotool, so this suite owns the display while it runs.
#include "../editor/EditorTestSupport.h"

using namespace velmora::test;

namespace
{
class Probe final : public juce::Component, public juce::SettableTooltipClient
{
public:
    Probe() { setTooltip ("probe"); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

class PlainWindow final : public juce::DocumentWindow
{
public:
    PlainWindow (const juce::String& name, juce::Rectangle<int> bounds) : juce::DocumentWindow (name, juce::Colours::black, 0, true)
    {
        setContentNonOwned (&probe, false);
        setBounds (bounds);
        setVisible (true);
    }
    Probe probe;
};

bool movePointerTo (juce::Point<int> screen)
{
    const auto command = "xdotool mousemove " + juce::String (screen.x) + " " + juce::String (screen.y);
    return std::system (command.toRawUTF8()) == 0;
}
} // namespace

TEST_F (EditorTest, TooltipWindowFollowsThePointerIntoOtherWindows)
{
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";

    makeEditor();
    ASSERT_TRUE (waitForIdle());
    juce::DocumentWindow mainWindow ("main", juce::Colours::black, 0, true);
    editor->setSize (800, 600);
    mainWindow.setContentNonOwned (editor.get(), true);
    mainWindow.setTopLeftPosition (0, 0);
    mainWindow.setVisible (true);
    PlainWindow floating ("floating", { 900, 100, 400, 300 });

    auto* tip = editor->getTooltipWindow();
    ASSERT_NE (tip, nullptr);
    ASSERT_EQ (tip->getParentComponent(), editor.get());
    pump (200);

    auto pointAndWait = [&] (juce::Component& target, juce::Component* expectedParent)
    {
        EXPECT_TRUE (movePointerTo (target.getScreenBounds().getCentre()));
        return pumpUntil ([&] { return tip->getParentComponent() == expectedParent; }, 2000);
    };

    EXPECT_TRUE (pointAndWait (floating.probe, &floating)) << "the tooltip window moves into the floating window";
    EXPECT_TRUE (pointAndWait (*editor->getTimeline(), &mainWindow)) << "and back into the main window";

    // A window with a tooltip window of its own sends the shared one home.
    PlainWindow withOwnTips ("own tips", { 900, 500, 300, 200 });
    juce::TooltipWindow ownTips (&withOwnTips.probe);
    EXPECT_TRUE (pointAndWait (withOwnTips.probe, editor.get()));

    mainWindow.clearContentComponent();
}

namespace
{
TEST (HoverHintsRouterQuery, FindsOnlyOtherTooltipWindowsAtAnyDepth)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component home, top, middle, inner;
    juce::TooltipWindow own (&home, 450);
    HoverHintsRouter router (own, home);

    EXPECT_FALSE (router.containsTooltipWindow (own));
    top.addChildComponent (own);
    EXPECT_FALSE (router.containsTooltipWindow (top));

    // A second tooltip window three levels down.
    top.addChildComponent (middle);
    middle.addChildComponent (inner);
    juce::TooltipWindow other (&inner, 450);
    inner.addChildComponent (other);
    EXPECT_TRUE (router.containsTooltipWindow (top));
    EXPECT_TRUE (router.containsTooltipWindow (other));
    EXPECT_FALSE (router.containsTooltipWindow (home));
    inner.removeChildComponent (&other);
    top.removeChildComponent (&own);
}
} // namespace

namespace
{
// A detached surface (no peer) for routing by hand.
struct RoutingFixture
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component home, surface, middle, inner, button;
    juce::TooltipWindow shared { &home, 450 };
    HoverHintsRouter router { shared, home };

    RoutingFixture()
    {
        home.setSize (800, 600);
        surface.setSize (440, 180);
        surface.addAndMakeVisible (middle);
        middle.addAndMakeVisible (inner);
        inner.addAndMakeVisible (button);
    }

    ~RoutingFixture()
    {
        if (auto* parent = shared.getParentComponent())
            parent->removeChildComponent (&shared);
    }

    void showTipIn (juce::Component& parent)
    {
        shared.displayTip (parent.localPointToGlobal (juce::Point<int> (20, 20)), "hint");
    }
};

TEST (HoverHintsRouterTopLevel, ASurfaceWithItsOwnTooltipWindowThreeLevelsDownSendsTheSharedOneHome)
{
    RoutingFixture f;
    juce::TooltipWindow own (&f.inner, 450);
    f.router.routeToTopLevel (f.surface);
    EXPECT_EQ (f.shared.getParentComponent(), &f.home);
    f.inner.removeChildComponent (&own);
}

TEST (HoverHintsRouterTopLevel, RoutesToTheTopLevelOnceAndHidesTheTipWhenTheTargetChanges)
{
    RoutingFixture f;

    // Any component inside the surface routes to the surface itself.
    f.showTipIn (f.home);
    ASSERT_TRUE (f.shared.isVisible());
    f.router.routeToTopLevel (f.button);
    EXPECT_EQ (f.shared.getParentComponent(), &f.surface);
    EXPECT_FALSE (f.shared.isVisible()) << "the tip of the old parent is hidden";
    EXPECT_EQ (f.shared.getPeer(), nullptr) << "a child component, never a desktop window";

    // The same top-level component again, with the tooltip window parented: nothing happens, even
    // when the tooltip window was moved meanwhile.
    f.showTipIn (f.surface);
    f.home.addChildComponent (f.shared);
    f.shared.setVisible (true);
    f.router.routeToTopLevel (f.surface);
    EXPECT_EQ (f.shared.getParentComponent(), &f.home);
    EXPECT_TRUE (f.shared.isVisible());

    // Without a parent the same target is routed again.
    f.home.removeChildComponent (&f.shared);
    f.router.routeToTopLevel (f.inner);
    EXPECT_EQ (f.shared.getParentComponent(), &f.surface);

    // The home component as the target brings the tooltip window back.
    f.router.routeToTopLevel (f.home);
    EXPECT_EQ (f.shared.getParentComponent(), &f.home);
}
} // namespace
