#include "app/ui/MainWindow.h"

#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
struct TopLevel
{
    bool found = false, mapped = false;
    int width = 0, height = 0;
};

// The program's top-level window as the X server sees it (found by its title).
TopLevel findVelmoraWindow (Display* display)
{
    TopLevel result;
    ::Window root = DefaultRootWindow (display), parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, root, &root, &parent, &children, &count) == 0)
        return result;

    for (unsigned int i = 0; i < count; ++i)
    {
        XTextProperty name {};

        // JUCE writes the title as UTF8_STRING, which XFetchName does not return.
        if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            const bool ours = juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), (int) name.nitems).startsWith ("Velmora");
            XFree (name.value);

            if (ours)
            {
                XWindowAttributes attributes;
                if (XGetWindowAttributes (display, children[i], &attributes) == 0)
                    continue; // gone since the query
                result.found = true;
                result.mapped = result.mapped || attributes.map_state == IsViewable;
                result.width = attributes.width;
                result.height = attributes.height;
            }
        }
    }

    if (children != nullptr)
        XFree (children);

    return result;
}

class ApplicationStartTest : public velmora::test::AppDataTest
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            GTEST_SKIP() << "no X display";
        // The program creates and destroys windows while the tree is read: a window gone between
        // the query and a read of it is an error reply, which Xlib's own handler would end this
        // process for. The reads report it by their results instead.
        previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    void TearDown() override
    {
        if (display != nullptr)
        {
            XSetErrorHandler (previousHandler);
            XCloseDisplay (display);
        }
    }

    // Starts the program, waits until `done` holds for its window (or the time-out), then stops it.
    TopLevel runUntil (const juce::StringArray& extraArgs, std::function<bool (const TopLevel&)> done, int timeoutMs)
    {
        juce::StringArray args { VELMORA_EXECUTABLE };
        args.addArray (extraArgs);
        juce::ChildProcess process;
        EXPECT_TRUE (process.start (args, 0));

        TopLevel window;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < deadline && process.isRunning())
        {
            window = findVelmoraWindow (display);
            if (done (window))
                break;
            juce::Thread::sleep (50);
        }

        EXPECT_TRUE (process.isRunning()) << "the program ended early";
        process.kill();
        // The server drops a killed client's windows once it sees the connection close: until
        // then the next test would find this program's window.
        process.waitForProcessToFinish (10000);
        for (int waited = 0; waited < 10000 && findVelmoraWindow (display).found; waited += 50)
            juce::Thread::sleep (50);
        return window;
    }

    Display* display = nullptr;
    XErrorHandler previousHandler = nullptr;
};
} // namespace

TEST_F (ApplicationStartTest, WindowIsMappedAtTheSizeOfTheScreenRules)
{
    const int screenW = DisplayWidth (display, DefaultScreen (display));
    const int screenH = DisplayHeight (display, DefaultScreen (display));
    const auto rules = MainWindow::sizeRulesFor ({ 0, 0, screenW, screenH });

    const auto window = runUntil ({}, [] (const TopLevel& w) { return w.mapped; }, 20000);
    EXPECT_TRUE (window.mapped);
    EXPECT_EQ (window.width, rules.width);
    EXPECT_EQ (window.height, rules.height);
}

TEST_F (ApplicationStartTest, BackgroundStartupCheckMapsNoWindow)
{
    // Wait for the window to exist, then well past the deferred bring-to-front.
    bool seen = false;
    juce::uint32 seenAt = 0;
    const auto window = runUntil ({ MainWindow::backgroundStartupCheckFlag }, [&] (const TopLevel& w)
    {
        if (w.found && ! seen)
        {
            seen = true;
            seenAt = juce::Time::getMillisecondCounter();
        }
        return w.mapped || (seen && juce::Time::getMillisecondCounter() > seenAt + 1000);
    }, 20000);

    EXPECT_TRUE (window.found);
    EXPECT_FALSE (window.mapped);
}
