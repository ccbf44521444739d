// The real program's windows driven through the X server: wheel notches over the home screen, and
// tool windows closed by a window manager that started after they opened.
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "core/SettingsFile.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace program_windows
{
using Clock = std::chrono::steady_clock;

bool waitFor (const std::function<bool()>& condition, int timeoutMs) { return velmora::test::waitFor (condition, timeoutMs, 50); }

pid_t startProgram (const std::vector<std::string>& args, int displayFd = -1)
{
    std::fflush (nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int sink = ::open ("/dev/null", O_WRONLY);
        ::dup2 (sink, 1);
        ::dup2 (sink, 2);
        if (displayFd >= 0)
            ::dup2 (displayFd, 3);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        ::execvp (argv[0], argv.data());
        ::_exit (127);
    }
    return pid;
}

std::string output (const std::string& command)
{
    std::string text;
    if (auto* pipe = ::popen ((command + " 2> /dev/null").c_str(), "r"))
    {
        char buffer[512];
        while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            text += buffer;
        ::pclose (pipe);
    }
    return text;
}

bool run (const std::string& command) { return std::system ((command + " > /dev/null 2>&1").c_str()) == 0; }

void stop (pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
}

// A started program, killed when the test leaves it running.
struct Child
{
    explicit Child (pid_t started) : pid (started) {}
    ~Child() { stop (pid); }

    bool hasEnded()
    {
        if (pid > 0 && ::waitpid (pid, &status, WNOHANG) == pid)
            pid = -1;
        return pid <= 0;
    }

    pid_t pid;
    int status = -1;
};

// The id of the viewable window whose title starts with the text; empty when there is none.
std::string windowTitled (const std::string& title)
{
    return juce::String (output ("xdotool search --onlyvisible --name '^" + title + "'")).upToFirstOccurrenceOf ("\n", false, false)
        .trim().toStdString();
}

// A window's place on the screen.
juce::Rectangle<int> windowBounds (const std::string& window)
{
    juce::Rectangle<int> bounds;
    for (const auto& line : juce::StringArray::fromLines (output ("xdotool getwindowgeometry --shell " + window)))
    {
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        if (line.startsWith ("X="))
            bounds.setX (value);
        else if (line.startsWith ("Y="))
            bounds.setY (value);
        else if (line.startsWith ("WIDTH="))
            bounds.setWidth (value);
        else if (line.startsWith ("HEIGHT="))
            bounds.setHeight (value);
    }
    return bounds;
}

void pointAt (juce::Point<int> at)
{
    // The pointer arrives first: a press without a motion before it can miss its target.
    run ("xdotool mousemove " + std::to_string (at.x) + " " + std::to_string (at.y));
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
}

// A virtual X server of the test's own: a display another test used may already hold the atoms
// whose absence is the fault (with no window manager nobody else names them).
struct FreshDisplay
{
    FreshDisplay()
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        server = startProgram ({ "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset" }, fds[1]);
        ::close (fds[1]);
        char buffer[32] {};
        const auto n = ::read (fds[0], buffer, sizeof (buffer) - 1);
        ::close (fds[0]);
        if (n > 0)
            name = ":" + juce::String (buffer).trim().toStdString();
    }

    ~FreshDisplay() { stop (server); }

    pid_t server = -1;
    std::string name;
};

TEST (LateWindowManager, ClosingToolWindowsByTheWindowManagerKeepsTheProgram)
{
    for (const char* tool : { "Xvfb", "xdotool", "openbox" })
        if (! run (std::string ("command -v ") + tool))
            GTEST_SKIP() << tool << " is not installed";

    FreshDisplay display;
    ASSERT_FALSE (display.name.empty()) << "the X server did not start";
    ::setenv ("DISPLAY", display.name.c_str(), 1);

    // A song whose first track, selected when it opens, plays drums.
    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto songFile = scratch.folder().getChildFile ("song.vlmx");
    MusicProject song;
    song.tracks.clear();
    Track drums;
    drums.id = "drums";
    drums.name = "Drums";
    drums.role = "drums";
    drums.instrument.midiChannel = 10;
    MidiClip clip;
    clip.id = "beat";
    clip.startTick = 0;
    clip.lengthTick = 8 * 4 * song.ppq;
    drums.clips.push_back (clip);
    song.tracks.push_back (drums);
    ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));

    ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
    Child program (startProgram ({ VELMORA_EXECUTABLE, "--ui-size=1400x900", songFile.getFullPathName().toStdString() }));
    ::unsetenv ("VELMORA_APPDATA");
    const auto log = appData.getChildFile ("velmora.log");
    if (! waitFor ([&] { return log.loadFileAsString().contains ("Project load total ms: "); }, 20000))
        FAIL() << "the song did not open:\n" << log.loadFileAsString();

    // The main window, placed by the program itself (no window manager yet).
    const auto mainWindow = windowTitled ("Velmora");
    ASSERT_FALSE (mainWindow.empty());
    const auto [x, y] = windowBounds (mainWindow).getPosition();
    const auto click = [] (int atX, int atY)
    {
        pointAt ({ atX, atY });
        run ("xdotool click 1");
    };

    // Drum sequencer: a click on the drums clip (the tracks view takes the focus), then Ctrl+D.
    // Score window: the toolbar's score button, 263 pixels left of the window's right edge, under
    // the 40-pixel title bar in the middle of the 58-pixel toolbar.
    click (x + 700, y + 215);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    run ("xdotool key ctrl+d");
    ASSERT_TRUE (waitFor ([] { return ! windowTitled ("Drum Sequencer").empty(); }, 5000)) << "the drum sequencer did not open";
    click (x + 1400 - 263, y + 40 + 29);
    ASSERT_TRUE (waitFor ([] { return ! windowTitled ("Score").empty(); }, 10000)) << "the score window did not open";
    ASSERT_FALSE (program.hasEnded());

    // The window manager comes now, as after a restart of it.
    Child manager (startProgram ({ "openbox", "--sm-disable" }));
    const bool managing = waitFor ([] { return output ("xprop -root _NET_SUPPORTING_WM_CHECK").find ("window id") != std::string::npos; }, 10000);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    ASSERT_TRUE (managing) << "openbox did not start";

    for (const char* title : { "Drum Sequencer", "Score" })
    {
        SCOPED_TRACE (title);
        const auto window = windowTitled (title);
        ASSERT_FALSE (window.empty());
        // Alt+F4 is openbox's Close, which sends WM_DELETE_WINDOW to a window that offers it
        // and otherwise ends the owner's whole connection to the X server.
        run ("xdotool windowactivate --sync " + window);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        run ("xdotool key alt+F4");
        const bool closed = waitFor ([&] { return windowTitled (title).empty(); }, 5000);
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        EXPECT_FALSE (program.hasEnded()) << "the program ended when the window manager closed the window";
        EXPECT_TRUE (closed);
        if (HasFailure())
            break;
    }
    EXPECT_FALSE (windowTitled ("Velmora").empty()) << "the main window stays";

    if (program.hasEnded())
    {
        ADD_FAILURE() << "log:\n" << log.loadFileAsString().getLastCharacters (2000);
        return;
    }
    ::kill (program.pid, SIGTERM);
    ASSERT_TRUE (waitFor ([&] { return program.hasEnded(); }, 5000)) << "SIGTERM did not end the program";
    EXPECT_TRUE (WIFEXITED (program.status) && WEXITSTATUS (program.status) == 0) << "a quit by signal ends cleanly";
}

// Wheel notches (X buttons 4 and 5) over the first screen: over the recent list, its buttons and
// the bare page, with no recent song, two and ten. A wheel the list cannot use once went between
// the list's viewport and the page until the stack ran out.
TEST (HomeScreenWheel, NotchesOverTheFirstScreenKeepTheProgramAndScrollALongList)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    if (! run ("command -v xdotool"))
        GTEST_SKIP() << "xdotool is not installed";

    for (const int count : { 0, 2, 10 })
    {
        SCOPED_TRACE (juce::String (count) + " recent songs");
        velmora::test::ScopedAppData scratch;
        const auto appData = scratch.folder().getChildFile ("appdata");
        ASSERT_TRUE (appData.createDirectory());
        juce::Array<juce::var> recent;
        for (int i = 0; i < count; ++i)
        {
            const auto file = scratch.folder().getChildFile ("Song " + juce::String (i + 1) + ".vlmx");
            ASSERT_TRUE (file.replaceWithText (MusicProject().toJsonText()));
            recent.add (file.getFullPathName());
        }
        ASSERT_TRUE (appData.getChildFile ("recent-files.json").replaceWithText (juce::JSON::toString (recent)));
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        {
            // The home screen instead of the last song.
            SettingsFile settings;
            settings.setValue ("project.autoResumeExplicit", false);
            settings.saveIfNeeded();
        }
        // A start without arguments: the only one that opens on the home screen.
        Child program (startProgram ({ VELMORA_EXECUTABLE }));
        ::unsetenv ("VELMORA_APPDATA");
        const auto log = appData.getChildFile ("velmora.log");
        ASSERT_TRUE (waitFor ([&] { return log.loadFileAsString().contains ("Window shown"); }, 20000)) << log.loadFileAsString();
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        const auto mainWindow = windowTitled ("Velmora");
        ASSERT_FALSE (mainWindow.empty());

        // The page fills the window below its 40-pixel title bar and scales with its width: the
        // content column is 1012 k wide (at most the width less 48), the list starts at 333 k.
        const auto window = windowBounds (mainWindow);
        const auto page = window.withTrimmedTop (40);
        const float k = juce::jlimit (0.85f, 1.25f, (float) page.getWidth() / 1280.0f);
        const auto n = [k] (float value) { return juce::roundToInt (value * k); };
        const int content = juce::jmin (n (1012.0f), page.getWidth() - 48), left = (page.getWidth() - content) / 2;
        struct Spot
        {
            const char* name;
            juce::Point<int> at;
        };
        const Spot spots[] = { { "list", { left + n (200.0f), n (367.0f) } },
                               { "resume", { left + content / 4, n (194.0f) } },
                               { "open file", { left + content - n (70.0f), n (303.0f) } },
                               { "close", { page.getWidth() - n (104.0f), n (30.0f) } },
                               { "page", { 20, n (300.0f) } } };
        // The list's scroll bar (12 pixels at the column's right edge) below the list's first 150
        // pixels: the thumb moves when the list scrolls, and no tooltip of a spot reaches it.
        const auto listPixels = [&]
        { return velmora::test::screenPixels (page.getX() + left + content - 11, page.getY() + n (333.0f) + 150, 10, 150); };
        const auto notches = [] (int button, int times)
        {
            run ("xdotool click --repeat " + std::to_string (times) + " --delay 30 " + std::to_string (button));
            std::this_thread::sleep_for (std::chrono::milliseconds (150));
        };

        for (const auto& spot : spots)
        {
            SCOPED_TRACE (spot.name);
            pointAt (page.getPosition() + spot.at);
            const auto atTop = listPixels();
            ASSERT_FALSE (atTop.empty());
            notches (4, 2); // up, at the top already
            notches (5, 3);
            const auto down = listPixels();
            notches (4, 6);
            EXPECT_FALSE (program.hasEnded()) << "the program ended";
            if (program.hasEnded())
                break;
            EXPECT_TRUE (listPixels() == atTop) << "back at the top";
            if (count == 10)
                EXPECT_FALSE (down == atTop) << "the long list scrolls";
            else
                EXPECT_TRUE (down == atTop) << "a list that fits stays put";
        }
        if (program.hasEnded())
        {
            ADD_FAILURE() << "status " << program.status << "\n" << log.loadFileAsString().getLastCharacters (1500);
            continue;
        }
        ::kill (program.pid, SIGTERM);
        ASSERT_TRUE (waitFor ([&] { return program.hasEnded(); }, 5000)) << "SIGTERM did not end the program";
        EXPECT_TRUE (WIFEXITED (program.status) && WEXITSTATUS (program.status) == 0);
    }
}
} // namespace program_windows
