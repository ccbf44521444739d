// The real program's windows driven through the X server: wheel notches over the home screen, and
// tool windows kept above the main window and closed by a window manager that started after they
// opened, on a server that resets when its last client leaves and on one that does not. Every test
// restores the environment it changes (DISPLAY, VELMORA_APPDATA): the next test of the process
// uses the display from before.
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "core/SettingsFile.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A window's place on the screen, inside the window manager's frame when it has one.
juce::Rectangle<int> windowBounds (const std::string& window)
{
    juce::Rectangle<int> bounds;
    for (const auto& line : juce::StringArray::fromLines (output ("xwininfo -id " + window)))
    {
        const auto value = line.fromFirstOccurrenceOf (":", false, false).getIntValue();
        if (line.contains ("Absolute upper-left X:"))
            bounds.setX (value);
        else if (line.contains ("Absolute upper-left Y:"))
            bounds.setY (value);
        else if (line.trim().startsWith ("Width:"))
            bounds.setWidth (value);
        else if (line.trim().startsWith ("Height:"))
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
// whose absence is the fault (with no window manager nobody else names them). Nothing connects to
// it here: a server that resets does so when its last client leaves, so the program must be its
// first client, as in a session it starts alone. Its number is one far above those that servers
// choosing their own take: such a server tries the numbers from 0 up and removes the socket file
// of each before it finds the number taken, which leaves a running server there unreachable.
struct FreshDisplay
{
    explicit FreshDisplay (bool resetsWhenLastClientLeaves)
    {
        static int started = 0; // a number of its own for each server of the process
        for (int attempt = 0; attempt < 40 && name.empty(); ++attempt)
        {
            const int number = 2000 + (int) ((::getpid() * 31 + started++ * 97) % 4000);
            int fds[2];
            if (::pipe (fds) != 0)
                return;
            std::vector<std::string> args { "Xvfb", ":" + std::to_string (number), "-displayfd", "3", "-screen", "0", "1920x1080x24",
                                            "-nolisten", "tcp" };
            if (! resetsWhenLastClientLeaves)
                args.push_back ("-noreset");
            server = startProgram (args, fds[1]);
            ::close (fds[1]);
            // The number once the server accepts connections; nothing when it ends (the number taken).
            char buffer[32] {};
            const auto n = ::read (fds[0], buffer, sizeof (buffer) - 1);
            ::close (fds[0]);
            // Its socket file, which clients connect through, seen before a client comes (a
            // server that reported its number without one left clients unable to connect).
            const auto digits = juce::String (buffer).trim();
            const juce::File socket ("/tmp/.X11-unix/X" + digits);
            if (n > 0 && waitFor ([&] { return socket.exists(); }, 3000))
                name = ":" + digits.toStdString();
            else
                endServer();
        }
    }

    // A server ended by a signal it cannot catch leaves its lock and socket files behind, and a
    // server started on the same number after it was found unreachable: it ends on SIGTERM.
    ~FreshDisplay() { endServer(); }

    void endServer()
    {
        if (server <= 0)
            return;
        ::kill (server, SIGTERM);
        if (! waitFor ([this] { return ::waitpid (server, nullptr, WNOHANG) == server; }, 5000))
            stop (server);
        server = -1;
    }

    pid_t server = -1;
    std::string name;
};

unsigned long idOf (const std::string& window) { return window.empty() ? 0 : std::stoul (window); }

// The window ids in an xprop answer ("... window id # 0x400007, 0x600003"), in their order.
std::vector<unsigned long> windowIds (const std::string& xpropAnswer)
{
    std::vector<unsigned long> ids;
    const auto from = xpropAnswer.find ('#');
    if (from == std::string::npos)
        return ids;
    for (const auto& token : juce::StringArray::fromTokens (juce::String (xpropAnswer.substr (from + 1)), ", \n", ""))
        if (token.startsWith ("0x"))
            ids.push_back ((unsigned long) token.substring (2).getHexValue64());
    return ids;
}

unsigned long activeWindow()
{
    const auto ids = windowIds (output ("xprop -root _NET_ACTIVE_WINDOW"));
    return ids.empty() ? 0 : ids.front();
}

// The managed windows as the window manager stacks them, bottom first.
std::vector<unsigned long> stacking() { return windowIds (output ("xprop -root _NET_CLIENT_LIST_STACKING")); }

// The window manager's frame around the window: left, right, top, bottom (all 0 without one).
std::vector<int> frameExtents (const std::string& window)
{
    std::vector<int> extents;
    const auto answer = juce::String (output ("xprop -id " + window + " _NET_FRAME_EXTENTS"));
    auto tokens = juce::StringArray::fromTokens (answer.fromFirstOccurrenceOf ("=", false, false), ", \n", "");
    tokens.removeEmptyStrings();
    for (const auto& token : tokens)
        extents.push_back (token.getIntValue());
    extents.resize (4, 0);
    return extents;
}

// Makes the window the active one through the window manager, as a click on it would.
bool activate (const std::string& window)
{
    run ("xdotool windowactivate " + window);
    return waitFor ([&] { return activeWindow() == idOf (window); }, 5000);
}

// The close button of the window's title bar: the window manager's frame when it has one (the
// button at the right end of its title bar), else the program's own 26-pixel title bar, whose close
// button is its rightmost 58 pixels.
juce::Point<int> closeButtonOf (const std::string& window)
{
    const auto bounds = windowBounds (window);
    const auto frame = frameExtents (window);
    if (frame[2] > 0)
        return { bounds.getRight() + frame[1] - frame[2] / 2, bounds.getY() - frame[2] / 2 };
    return { bounds.getRight() - 29, bounds.getY() + 13 };
}

struct ServerWorld
{
    const char* name;
    bool resets; // when its last client leaves, as a plain X server does
};

void PrintTo (const ServerWorld& world, std::ostream* out) { *out << world.name; }

class LateWindowManager : public ::testing::TestWithParam<ServerWorld>
{
};

// The program alone on a fresh X server with a song whose drums track is selected and whose second
// track holds a video clip; the MIDI reference generator (from the AI workspace's card), the drum
// sequencer, the reverb window, the score window and the video preview open before any window
// manager runs, and openbox comes afterwards, as after a restart of it. Every window then offers WM_DELETE_WINDOW,
// so that the window manager's close reaches the program instead of ending its connection; every
// tool window stays above the main window when the main window is clicked; the main window's
// close asks about the unsaved change.
TEST_P (LateWindowManager, ClosingToolWindowsByTheWindowManagerKeepsTheProgram)
{
    for (const char* tool : { "Xvfb", "xdotool", "xprop", "xwininfo", "openbox" })
        if (! run (std::string ("command -v ") + tool))
            GTEST_SKIP() << tool << " is not installed";

    FreshDisplay display (GetParam().resets);
    ASSERT_FALSE (display.name.empty()) << "the X server did not start";
    const velmora::test::ScopedEnv onDisplay ("DISPLAY", display.name.c_str());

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
    // The preview window opens for a clip whose file exists, whether or not it decodes.
    const auto videoFile = scratch.folder().getChildFile ("clip.mp4");
    ASSERT_TRUE (videoFile.replaceWithText ("not a video"));
    Track film;
    film.id = "film";
    film.name = "Film";
    VideoClip video;
    video.id = "take";
    video.filePath = videoFile.getFullPathName();
    video.startTick = 0;
    video.lengthTick = clip.lengthTick;
    video.sourceDurationMs = 10000.0;
    film.videoClips.push_back (video);
    song.tracks.push_back (film);
    ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));

    // The program is the server's first client (the test has not connected to it).
    Child program (velmora::test::startVelmora ({ "--ui-size=1400x900", songFile.getFullPathName().toStdString() }, appData));
    const auto log = appData.getChildFile ("velmora.log");
    if (! waitFor ([&] { return log.loadFileAsString().contains ("Project load total ms: "); }, 30000))
        FAIL() << "the song did not open on " << display.name << " (socket file "
               << (juce::File ("/tmp/.X11-unix/X" + display.name.substr (1)).exists() ? "present" : "gone") << "):\n"
               << log.loadFileAsString();
    // Empty while the program runs, else its end and the log's last lines.
    const auto ended = [&]
    {
        return program.hasEnded() ? "the program ended; log:\n" + log.loadFileAsString().getLastCharacters (1500).toStdString()
                                  : std::string();
    };

    const auto mainWindow = windowTitled ("Velmora");
    ASSERT_FALSE (mainWindow.empty());
    auto main = windowBounds (mainWindow).getPosition();
    const auto click = [] (juce::Point<int> at)
    {
        pointAt (at);
        run ("xdotool click 1");
    };
    const auto shows = [] (const char* title, int ms = 10000) { return waitFor ([title] { return ! windowTitled (title).empty(); }, ms); };
    // A road taken again when its window has not shown after a while, as a user does whose click
    // or key went by unseen on a busy machine.
    const auto takeRoad = [&] (const char* title, const std::function<void()>& road)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            road();
            if (shows (title, 6000) || program.hasEnded())
                break;
        }
        return ! windowTitled (title).empty();
    };

    // Video preview: a double click on the video clip, on the track below the drums (first: the
    // windows opened later cover it). Drum sequencer: a click on the drums clip (the tracks view
    // takes the focus), then Ctrl+D. Reverb window: a double click on the inspector's reverb card.
    // Score window: the toolbar's score button, 263 pixels left of the window's right edge, in the
    // middle of the toolbar.
    struct Road
    {
        const char* title;
        std::function<void()> open;
    };
    const Road tools[] = {
        { "Video Preview", [&]
          {
              pointAt (main + juce::Point<int> (700, 280));
              run ("xdotool click --repeat 2 --delay 80 1");
          } },
        { "Drum Sequencer", [&]
          {
              click (main + juce::Point<int> (700, 215));
              std::this_thread::sleep_for (std::chrono::milliseconds (300));
              run ("xdotool key ctrl+d");
          } },
        { "REVERB", [&]
          {
              pointAt (main + juce::Point<int> (70, 757));
              run ("xdotool click --repeat 2 --delay 80 1");
          } },
        { "Score", [&] { click (main + juce::Point<int> (1400 - 263, 40 + 29)); } },
    };
    // The toolbar's View menu, 316 pixels from the window's left edge, and keys through it: "Down"
    // to its Workspace submenu, "Right" into it, then the item. Each key waits for the menus it needs.
    const auto openMenus = []
    {
        auto ids = juce::StringArray::fromLines (juce::String (output ("xdotool search --onlyvisible --name '^menu$'")).trim());
        ids.removeEmptyStrings();
        return ids.size();
    };
    const auto viewMenu = [&] (const std::vector<std::string>& keys)
    {
        click (main + juce::Point<int> (316, 40 + 29));
        int menus = 1;
        for (const auto& key : keys)
        {
            if (! waitFor ([&] { return openMenus() >= menus; }, 5000))
                return;
            run ("xdotool key " + key);
            menus += key == "Right" ? 1 : 0;
        }
        waitFor ([&] { return openMenus() == 0; }, 5000);
    };
    // MIDI reference generator: View > Workspace > AI Assistant shows the AI workspace (250 pixels
    // right of the window's edge, under the 40-pixel title bar and the 58-pixel toolbar), whose
    // History tab holds the "Reference MIDI" card, the fourth.
    const char* const generator = "MIDI Reference Generator";
    ASSERT_TRUE (takeRoad (generator, [&]
                           {
                               viewMenu ({ "Down", "Right", "Down", "Down", "Down", "Down", "Return" });
                               const auto workspace = main + juce::Point<int> (250, 40 + 58);
                               click (workspace + juce::Point<int> (277, 28));
                               click (workspace + juce::Point<int> (200, 382));
                           }))
        << "the generator did not open. " << ended();
    // Aside, so that the roads' clicks reach the main window.
    run ("xdotool windowmove " + windowTitled (generator) + " " + std::to_string (main.x + 1400 - 400) + " " + std::to_string (main.y + 500));
    // Back to the tracks, where the other roads start: View > Workspace > Timeline.
    viewMenu ({ "Down", "Right", "Return" });
    for (const auto& tool : tools)
        ASSERT_TRUE (takeRoad (tool.title, tool.open)) << tool.title << " did not open. " << ended();

    // The window manager comes now.
    Child manager (startProgram ({ "openbox", "--sm-disable" }));
    ASSERT_TRUE (waitFor ([] { return output ("xprop -root _NET_SUPPORTING_WM_CHECK").find ("window id") != std::string::npos; }, 10000))
        << "openbox did not start";
    ASSERT_TRUE (waitFor ([&]
                          {
                              const auto managed = stacking();
                              return std::find (managed.begin(), managed.end(), idOf (mainWindow)) != managed.end();
                          },
                          10000))
        << "openbox does not manage the main window";
    main = windowBounds (mainWindow).getPosition();

    for (const auto& window : { std::string ("Velmora"), std::string ("Drum Sequencer"), std::string ("REVERB"), std::string ("Score"),
                                std::string ("Video Preview"), std::string (generator) })
    {
        const auto protocols = output ("xprop -id " + windowTitled (window) + " WM_PROTOCOLS");
        EXPECT_NE (protocols.find ("WM_DELETE_WINDOW"), std::string::npos) << window << ": " << protocols;
    }

    // A click on the main window where no tool window lies activates and raises it; the windows
    // named stay above it in the stacking order the window manager reports.
    const auto expectAboveMainAfterClick = [&] (const std::vector<const char*>& titles)
    {
        const auto covered = [&] (juce::Point<int> at)
        {
            for (const auto* title : titles)
            {
                const auto window = windowTitled (title);
                const auto frame = frameExtents (window);
                if (windowBounds (window).withTrimmedLeft (-frame[0]).withTrimmedRight (-frame[1]).withTrimmedTop (-frame[2])
                        .withTrimmedBottom (-frame[3]).contains (at))
                    return true;
            }
            return false;
        };
        // The left end of the main window's title bar, else its lower corners.
        juce::Point<int> spot;
        for (const auto candidate : { juce::Point<int> (24, 20), juce::Point<int> (24, 880), juce::Point<int> (1376, 880) })
            if (! covered (main + candidate))
            {
                spot = main + candidate;
                break;
            }
        ASSERT_FALSE (spot.isOrigin()) << "every spot of the main window lies under a tool window";
        click (spot);
        ASSERT_TRUE (waitFor ([&] { return activeWindow() == idOf (mainWindow); }, 5000)) << "the click did not activate the main window";
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        const auto order = stacking();
        const auto place = [&] (const std::string& window)
        { return (int) (std::find (order.begin(), order.end(), idOf (window)) - order.begin()); };
        ASSERT_LT (place (mainWindow), (int) order.size()) << "the main window is not managed";
        for (const auto* title : titles)
        {
            const auto window = windowTitled (title);
            EXPECT_FALSE (window.empty()) << title << " is not on the screen";
            EXPECT_GT (place (window), place (mainWindow)) << title << " dropped behind the main window";
        }
    };
    expectAboveMainAfterClick ({ "Drum Sequencer", "REVERB", "Score", "Video Preview", generator });
    ASSERT_TRUE (ended().empty()) << ended();

    // Closes through the window manager: Alt+F4 (openbox's Close, which sends WM_DELETE_WINDOW to
    // a window that offers it and otherwise ends the owner's whole connection to the X server),
    // or a click on the title bar's close button.
    const auto closeByWindowManager = [&] (const char* title, bool byButton)
    {
        SCOPED_TRACE (std::string (title) + (byButton ? ", close button" : ", Alt+F4"));
        const auto window = windowTitled (title);
        ASSERT_FALSE (window.empty());
        ASSERT_TRUE (activate (window)) << "the window manager did not activate it";
        if (byButton)
            click (closeButtonOf (window));
        else
            run ("xdotool key alt+F4");
        const bool closed = waitFor ([&] { return windowTitled (title).empty() || program.hasEnded(); }, 5000);
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        ASSERT_TRUE (ended().empty()) << "the window manager's close of \"" << title << "\" ended the program: " << ended();
        EXPECT_TRUE (closed) << "the window stays";
    };
    closeByWindowManager (generator, false);
    if (HasFatalFailure())
        return;
    for (const auto& tool : tools)
    {
        closeByWindowManager (tool.title, false);
        if (HasFatalFailure())
            return;
    }
    for (const auto& tool : tools)
    {
        ASSERT_TRUE (takeRoad (tool.title, tool.open)) << tool.title << " did not open again. " << ended();
        closeByWindowManager (tool.title, true);
        if (HasFatalFailure())
            return;
    }

    // The View menu's windows: the falling-notes view and the pop-outs. Each is moved below the
    // menu bar once open, as a user drags it aside to reach the menu.
    const std::pair<const char*, const char*> viewWindows[] = {
        { "Responsive Piano Roll", "Down Down Down Down Down Down Down Down Return" },
        { "Mixer", "Down Down Down Right Return" },
        { "Effects", "Down Down Down Right Down Return" },
        { "MIDI Editor", "Down Down Down Right Down Down Return" },
        { "AI Assistant", "Down Down Down Right Down Down Down Return" },
    };
    std::vector<const char*> opened;
    for (const auto& [title, keys] : viewWindows)
    {
        // The keys go to the menu once it shows (a window named "menu").
        const auto road = [&, keys = std::string (keys)]
        {
            click (main + juce::Point<int> (316, 69));
            if (shows ("menu$", 3000))
                run ("xdotool key --delay 100 " + keys);
            else
                run ("xdotool key Escape");
        };
        ASSERT_TRUE (takeRoad (title, road)) << title << " did not open. " << ended();
        run ("xdotool windowmove " + windowTitled (title) + " " + std::to_string (main.x + 420) + " " + std::to_string (main.y + 160));
        opened.push_back (title);
    }
    expectAboveMainAfterClick (opened);
    for (const auto* title : opened)
    {
        closeByWindowManager (title, false);
        if (HasFatalFailure())
            return;
    }

    // The main window with an unsaved change (the drums clip deleted): Alt+F4 asks about it, and
    // Escape, the question's Cancel, keeps the song open and unsaved: a Return after it saves
    // nothing and quits nothing (it would, were the question still up). The window manager keeps
    // the Alt release, so the program still counts Alt as held when Escape comes.
    const auto songBefore = songFile.loadFileAsString();
    click (main + juce::Point<int> (700, 215));
    run ("xdotool key Delete");
    ASSERT_TRUE (activate (mainWindow));
    run ("xdotool key alt+F4");
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    ASSERT_TRUE (ended().empty()) << "Alt+F4 on the main window did not ask to save: " << ended();
    run ("xdotool key Escape");
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    run ("xdotool key Return");
    EXPECT_FALSE (waitFor ([&] { return program.hasEnded(); }, 3000)) << "Escape did not answer the question: Return saved and quit";
    ASSERT_TRUE (ended().empty()) << ended();
    EXPECT_EQ (songFile.loadFileAsString(), songBefore) << "the song was written after Escape";

    // Asked again, Return, the question's Save, saves the song and quits.
    ASSERT_TRUE (activate (mainWindow));
    run ("xdotool key alt+F4");
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    ASSERT_TRUE (ended().empty()) << "Alt+F4 on the main window did not ask to save: " << ended();
    run ("xdotool key Return");
    ASSERT_TRUE (waitFor ([&] { return program.hasEnded(); }, 15000)) << "the program did not quit after the save";
    EXPECT_TRUE (WIFEXITED (program.status) && WEXITSTATUS (program.status) == 0) << "status " << program.status;
    const auto saved = songFile.loadFileAsString();
    EXPECT_TRUE (saved.contains ("\"drums\"") && ! saved.contains ("\"beat\"")) << "the saved song keeps the deleted clip:\n" << saved;
}

INSTANTIATE_TEST_SUITE_P (Servers, LateWindowManager,
                          ::testing::Values (ServerWorld { "ResettingServer", true }, ServerWorld { "NoResetServer", false }),
                          [] (const ::testing::TestParamInfo<ServerWorld>& info) { return std::string (info.param.name); });

// Wheel notches (X buttons 4 and 5) over the first screen: over the recent list, its buttons and
// the bare page, with no recent song, two and ten. A wheel the list cannot use once went between
// the list's viewport and the page until the stack ran out.
TEST (HomeScreenWheel, NotchesOverTheFirstScreenKeepTheProgramAndScrollALongList)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    for (const char* tool : { "xdotool", "xwininfo" })
        if (! run (std::string ("command -v ") + tool))
            GTEST_SKIP() << tool << " is not installed";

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
        {
            // The home screen instead of the last song.
            const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
            SettingsFile settings;
            settings.setValue ("project.autoResumeExplicit", false);
            settings.saveIfNeeded();
        }
        // A start without arguments: the only one that opens on the home screen.
        Child program (velmora::test::startVelmora ({}, appData));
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
            // A busy machine draws late: a scroll the list makes shows within 3 s.
            if (count == 10)
                EXPECT_TRUE (waitFor ([&] { return listPixels() != atTop; }, 3000)) << "the long list scrolls";
            else
                EXPECT_TRUE (listPixels() == atTop) << "a list that fits stays put";
            notches (4, 6);
            EXPECT_FALSE (program.hasEnded()) << "the program ended";
            if (program.hasEnded())
                break;
            EXPECT_TRUE (waitFor ([&] { return listPixels() == atTop; }, 3000)) << "back at the top";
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
