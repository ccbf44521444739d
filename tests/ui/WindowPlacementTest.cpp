// Where an alert or dialog opens for the window that asked for it: centred over it, moved and
// shrunk only as far as the work area and the window manager's frame make it.
#include "ui/WindowPlacement.h"

#include "MessagePump.h"
#include "UiTestSupport.h"
#include "platform/X11WindowState.h"

#include <gtest/gtest.h>

#include <functional>

#include <X11/Xlib.h>

namespace
{
TEST (WindowPlacement, CentresOverTheWindowAndKeepsTheFramedWindowOnTheWorkArea)
{
    struct Case
    {
        const char* name;
        juce::Point<int> size;
        juce::Rectangle<int> over, workArea;
        juce::BorderSize<int> frame;
        juce::Rectangle<int> expected;
    };
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    const Case cases[] = {
        { "centred over a window in the middle", { 600, 200 }, { 260, 90, 1400, 900 }, screen, {}, { 660, 440, 600, 200 } },
        { "a window at the left edge: its own centre, on the screen", { 697, 212 }, { 0, 0, 1400, 900 }, screen, {}, { 352, 344, 697, 212 } },
        { "a window half off the left edge: moved right onto the screen", { 600, 200 }, { -700, 100, 1000, 600 }, screen, {}, { 0, 300, 600, 200 } },
        { "off the bottom right", { 600, 400 }, { 1700, 900, 800, 400 }, screen, {}, { 1320, 680, 600, 400 } },
        { "the frame kept on the screen too", { 600, 400 }, { 0, 0, 100, 100 }, screen, { 24, 1, 1, 1 }, { 1, 24, 600, 400 } },
        { "larger than the work area: shrunk to it", { 2400, 1200 }, { 260, 90, 1400, 900 }, screen, { 24, 1, 1, 1 }, { 1, 24, 1918, 1055 } },
        { "on a second screen's work area", { 400, 300 }, { 1900, 0, 200, 100 }, { 1920, 30, 1280, 994 }, {}, { 1920, 30, 400, 300 } },
        { "no screen known: centred at its size", { 400, 300 }, { 0, 0, 200, 100 }, {}, {}, { -100, -100, 400, 300 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (WindowPlacement::centredOnScreen (c.size, c.over, c.workArea, c.frame), c.expected);
    }
}
} // namespace

namespace window_placement_shown
{
using velmora::test::pumpUntil;

// The window a question opens over: an undecorated 800 x 600 window off the screen's centre,
// shown and holding the keyboard focus (no window manager runs on the test's display).
struct OwnerWindow final : juce::DocumentWindow
{
    OwnerWindow() : juce::DocumentWindow ("Owner", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        auto* content = new juce::Component();
        content->setWantsKeyboardFocus (true);
        setContentOwned (content, false);
        setBounds (100, 80, 800, 600);
        setVisible (true);
    }
};

class PlacedQuestions : public velmora::test::UiTest
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "needs a display";
        ASSERT_TRUE (pumpUntil ([this] { return owner.isShowing() && owner.getPeer() != nullptr; }, 5000));
        owner.getContentComponent()->grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([this] { return owner.getPeer()->isFocused(); }, 5000)) << "the owner window did not take the focus";
    }

    // Where the X server shows the window; empty when it cannot tell.
    static juce::Rectangle<int> onServer (juce::Component& window)
    {
        velmora::platform::X11WindowState state;
        auto* peer = window.getPeer();
        if (peer == nullptr)
            return {};
        const auto shown = state.screenGeometry ((velmora::platform::X11WindowState::WindowId) (juce::pointer_sized_uint) peer->getNativeHandle());
        return shown ? juce::Rectangle<int> ((*shown)[0], (*shown)[1], (*shown)[2], (*shown)[3]) : juce::Rectangle<int>();
    }

    OwnerWindow owner;
};

// An alert and a dialog placed over the owner and then, as they show, moved to the screen's
// corner (as the toolkit does with a passing place it read while a window manager framed it) or
// given a larger size (as a dialog's content settles): each ends centred over the owner, on the
// server as in the toolkit, and stays there. A late window manager may move a question more than
// once: moved on the server to the corner again 0.2 s after it was put back, it ends centred too.
TEST_F (PlacedQuestions, AQuestionMovedOrResizedAsItShowsEndsCentredOverItsWindow)
{
    struct Case
    {
        const char* name;
        bool dialog;
        std::function<void (juce::Component&)> asItShows;
        bool movedAgain = false; // on the server, 0.2 s after it first stood centred
    };
    const auto toCorner = [] (juce::Component& w) { w.setTopLeftPosition (0, 0); };
    const Case cases[] = {
        { "alert moved to the corner", false, toCorner },
        { "alert grown", false, [] (juce::Component& w) { w.setSize (w.getWidth() + 200, w.getHeight() + 120); } },
        { "dialog moved to the corner", true, toCorner },
        { "dialog grown", true, [] (juce::Component& w) { w.setSize (w.getWidth() + 200, w.getHeight() + 120); } },
        { "alert moved to the corner, and again 0.2 s after it was put back", false, toCorner, true },
        { "dialog moved to the corner, and again 0.2 s after it was put back", true, toCorner, true },
    };
    const auto centre = owner.getScreenBounds().getCentre();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<juce::TopLevelWindow> window;
        if (c.dialog)
        {
            auto dialog = std::make_unique<juce::DialogWindow> ("Dialog", juce::Colours::grey, true, true);
            dialog->setUsingNativeTitleBar (true);
            auto* content = new juce::Component();
            content->setSize (420, 260);
            dialog->setContentOwned (content, true);
            window = std::move (dialog);
        }
        else
        {
            auto alert = std::make_unique<juce::AlertWindow> ("Question", "Go on?", juce::MessageBoxIconType::NoIcon, owner.getContentComponent());
            alert->addButton ("OK", 1);
            window = std::move (alert);
        }
        WindowPlacement::placeOverRequester (*window, owner.getContentComponent());
        EXPECT_EQ (window->getBounds().getCentre(), centre) << "placed " << window->getBounds().toString();
        window->setVisible (true);
        c.asItShows (*window);
        const auto settled = [&]
        {
            const auto shown = onServer (*window);
            return std::abs (window->getBounds().getCentreX() - centre.x) <= 1 && std::abs (window->getBounds().getCentreY() - centre.y) <= 1
                   && shown == window->getBounds();
        };
        EXPECT_TRUE (pumpUntil (settled, 8000)) << "ends at " << window->getBounds().toString() << ", on the server "
                                               << onServer (*window).toString() << "; the owner's centre " << centre.toString();
        if (c.movedAgain)
        {
            // As a window manager does: the server moves the window, and the toolkit hears of it.
            pumpUntil ([] { return false; }, 200);
            auto* display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
            XMoveWindow (display, (Window) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle(), 0, 0);
            XSync (display, False);
            XCloseDisplay (display);
            EXPECT_TRUE (pumpUntil (settled, 8000)) << "moved twice, the question is left off its window: it ends at " << window->getBounds().toString() << ", on the server "
                                                   << onServer (*window).toString() << "; the owner's centre " << centre.toString();
        }
        // A second later it is still there.
        pumpUntil ([] { return false; }, 1000);
        EXPECT_TRUE (settled()) << "moved on to " << window->getBounds().toString();
        window.reset();
        pumpUntil ([] { return false; }, 100);
    }
}

// Without a window manager nothing hands the keyboard focus on when the focused window closes:
// once a question that held the focus is gone (closed by its button and deleted, or hidden), the
// window it opened over has the focus again, and keys reach it.
TEST_F (PlacedQuestions, TheOwnerTakesTheFocusBackWhenAQuestionCloses)
{
    for (const bool deleted : { true, false })
    {
        SCOPED_TRACE (deleted ? "deleted" : "hidden");
        auto alert = std::make_unique<juce::AlertWindow> ("Question", "Go on?", juce::MessageBoxIconType::NoIcon, owner.getContentComponent());
        alert->addButton ("OK", 1);
        WindowPlacement::placeOverRequester (*alert, owner.getContentComponent());
        alert->setVisible (true);
        alert->toFront (true);
        ASSERT_TRUE (pumpUntil ([&] { return alert->getPeer() != nullptr && alert->getPeer()->isFocused(); }, 5000)) << "the question took no focus";
        ASSERT_TRUE (pumpUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() != nullptr
                                             && alert->isParentOf (juce::Component::getCurrentlyFocusedComponent())
                                             || juce::Component::getCurrentlyFocusedComponent() == alert.get(); }, 5000));
        pumpUntil ([] { return false; }, 200); // the focus listeners are told on a later turn
        if (deleted)
            alert.reset();
        else
            alert->setVisible (false);
        EXPECT_TRUE (pumpUntil ([this] { return owner.getPeer()->isFocused(); }, 5000)) << "no window has the focus";
        alert.reset();
        owner.getContentComponent()->grabKeyboardFocus();
        pumpUntil ([] { return false; }, 100);
    }
}
} // namespace window_placement_shown
