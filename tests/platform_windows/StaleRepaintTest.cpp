// A window uncovered by a closing menu, alert or dialog is repainted without any input: the
// screen's pixels, read back from the X server, show the window again.

#include "platform/DisplayAccess.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Xlib last: its macros must not reach other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
constexpr juce::uint32 windowColour = 0xff20c040;

struct Fill final : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (windowColour)); }
};

// The screen as the X server holds it, through a connection of the test's own.
class ScreenReader final
{
public:
    ScreenReader() : display (XOpenDisplay (nullptr)) {}
    ~ScreenReader()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    // Pixels of area not in the colour (0xRRGGBB compared); -1 when the read fails.
    int pixelsOtherThan (juce::Rectangle<int> area, juce::uint32 argb) const
    {
        auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                 (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return -1;
        int count = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                count += (XGetPixel (image, x, y) & 0xffffff) != (argb & 0xffffff) ? 1 : 0;
        XDestroyImage (image);
        return count;
    }

private:
    ::Display* display;
};

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

class StaleRepaint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The toolkit installs its tolerant X error handler only in a standalone application.
        XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
        ASSERT_TRUE (screen.isOpen());
        window = std::make_unique<juce::DocumentWindow> ("Main", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        window->setContentOwned (new Fill(), false);
        window->centreWithSize (600, 400);
        window->setVisible (true);
        ASSERT_TRUE (pumpUntil ([this] { return screen.pixelsOtherThan (inner(), windowColour) == 0; }, 5000))
            << "the window never showed";
        pump = startWindowEventPump();
    }

    void TearDown() override
    {
        pump.reset();
        window.reset();
    }

    // The middle of the window, where every covering window below sits.
    juce::Rectangle<int> inner() const { return window->getScreenBounds().reduced (150, 100); }

    juce::ScopedJuceInitialiser_GUI gui;
    ScreenReader screen;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<juce::Timer> pump;
};

struct Cover final : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
};
} // namespace

TEST_F (StaleRepaint, ClosedWindowsLeaveNoStaleArea)
{
    struct Road
    {
        const char* name;
        std::function<void (juce::Rectangle<int> over)> open;
        std::function<void()> close;
    };

    std::unique_ptr<juce::Component> tool;
    const Road roads[] {
        { "tool window",
          [&] (juce::Rectangle<int> over)
          {
              tool = std::make_unique<Cover>();
              tool->setBounds (over);
              tool->addToDesktop (juce::ComponentPeer::windowIsTemporary);
              tool->setVisible (true);
          },
          [&] { tool.reset(); } },
        { "popup menu",
          [&] (juce::Rectangle<int> over)
          {
              juce::PopupMenu menu;
              for (int i = 1; i <= 12; ++i)
                  menu.addItem (i, "Item " + juce::String (i));
              menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (over.withHeight (1)).withMinimumWidth (over.getWidth()));
          },
          [] { juce::PopupMenu::dismissAllActiveMenus(); } },
        { "alert",
          [&] (juce::Rectangle<int>)
          {
              juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Alert", "A message over the window.");
          },
          []
          {
              for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
                  if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                      alert->exitModalState (0);
          } },
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        const auto area = inner();
        road.open (area);
        ASSERT_TRUE (pumpUntil ([&] { return screen.pixelsOtherThan (area, windowColour) > 0; }, 5000)) << "never covered";
        road.close();
        // No input from here on: only the expose of the uncovered area can bring the window back.
        pumpUntil ([&] { return screen.pixelsOtherThan (area, windowColour) == 0; }, 1500);
        EXPECT_EQ (screen.pixelsOtherThan (area, windowColour), 0);
    }
}
