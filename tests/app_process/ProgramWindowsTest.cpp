// The real program's windows driven through the X server: wheel notches over the home screen, tool
// windows kept above the main window and closed by a window manager that started after they
// opened, on a server that resets when its last client leaves and on one that does not; under a
// window manager, keys from the first moment and after it closes a tool window, the Rename Track
// prompt's keys, double clicks on the effect cards, where tool windows first open, and the memory
// the program holds after hundreds of track changes. Every test
// restores the environment it changes (DISPLAY, VELMORA_APPDATA): the next test of the process
// uses the display from before.
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "core/SettingsFile.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace program_windows
{
bool waitFor (const std::function<bool()>& condition, int timeoutMs) { return velmora::test::waitFor (condition, timeoutMs, 50); }

// Standard error goes to the file named, else nowhere.
pid_t startProgram (const std::vector<std::string>& args, int displayFd = -1, const std::string& errors = {})
{
    std::fflush (nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int sink = ::open ("/dev/null", O_WRONLY);
        ::dup2 (sink, 1);
        ::dup2 (errors.empty() ? sink : ::open (errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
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

std::string output (const std::string& command) { return velmora::test::commandOutput (command); }

bool run (const std::string& command) { return velmora::test::runQuietly (command); }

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
juce::Rectangle<int> windowBounds (const std::string& window) { return velmora::test::screenBoundsOf (window); }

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
    explicit FreshDisplay (bool resetsWhenLastClientLeaves, const char* screen = "1920x1080x24")
    {
        static int started = 0; // a number of its own for each server of the process
        for (int attempt = 0; attempt < 40 && name.empty(); ++attempt)
        {
            const int number = 2000 + (int) ((::getpid() * 31 + started++ * 97) % 4000);
            int fds[2];
            if (::pipe (fds) != 0)
                return;
            std::vector<std::string> args { "Xvfb", ":" + std::to_string (number), "-displayfd", "3", "-screen", "0", screen,
                                            "-nolisten", "tcp" };
            if (! resetsWhenLastClientLeaves)
                args.push_back ("-noreset");
            server = startProgram (args, fds[1], messages.getFile().getFullPathName().toStdString());
            ::close (fds[1]);
            // The number once the server accepts connections; nothing when it ends (the number taken).
            // The pipe stays open while the server runs: a server that resets writes its number
            // again at every reset and ends when it cannot.
            numberPipe = fds[0];
            char buffer[32] {};
            const auto n = ::read (fds[0], buffer, sizeof (buffer) - 1);
            // Its socket file, which clients connect through, seen before a client comes (a
            // server that reported its number without one left clients unable to connect).
            const auto digits = juce::String (buffer).trim();
            const juce::File socket ("/tmp/.X11-unix/X" + digits);
            if (n > 0 && waitFor ([&] { return socket.exists(); }, 3000) && answers (":" + digits.toStdString(), resetsWhenLastClientLeaves))
                name = ":" + digits.toStdString();
            else
                endServer();
        }
    }

    // Whether the server takes a client: one that connects and leaves, tried until it can or the
    // server ends (60 s only end a hang: a busy machine's start takes what it takes). A server that
    // resets when its last client leaves is not tried: that client's leaving would reset it and
    // turn away the program connecting meanwhile; it reported its number just before it takes
    // clients.
    bool answers (const std::string& display, bool resets)
    {
        if (resets)
            return true;
        bool ended = false;
        const auto took = waitFor ([&]
                                   {
                                       ended = ::waitpid (server, nullptr, WNOHANG) == server;
                                       return ended || velmora::test::displayAnswers (display);
                                   },
                                   60000);
        if (ended)
            server = -1; // reaped: its number may belong to another process now
        return took && ! ended;
    }

    // A server ended by a signal it cannot catch leaves its lock and socket files behind, and a
    // server started on the same number after it was found unreachable: it ends on SIGTERM.
    ~FreshDisplay() { endServer(); }

    // For a failure's message: whether the server runs (or how it ended), its socket file, and
    // what it said.
    std::string describe()
    {
        std::string state = "server " + std::to_string (server);
        int status = 0;
        if (server > 0 && ::waitpid (server, &status, WNOHANG) == server)
        {
            state += WIFSIGNALED (status) ? " ended by signal " + std::to_string (WTERMSIG (status))
                                          : " ended with status " + std::to_string (WEXITSTATUS (status));
            server = -1;
        }
        else
            state += server > 0 ? " running" : " not started";
        const auto socket = juce::File ("/tmp/.X11-unix/X" + (name.empty() ? std::string ("?") : name.substr (1)));
        return state + ", socket file " + (socket.exists() ? "present" : "gone") + "; its messages:\n"
               + messages.getFile().loadFileAsString().getLastCharacters (2000).toStdString();
    }

    void endServer()
    {
        if (server > 0)
        {
            ::kill (server, SIGTERM);
            if (! waitFor ([this] { return ::waitpid (server, nullptr, WNOHANG) == server; }, 5000))
                stop (server);
            server = -1;
        }
        if (numberPipe >= 0)
            ::close (numberPipe);
        numberPipe = -1;
    }

    juce::TemporaryFile messages { ".txt" };
    int numberPipe = -1; // the read end of the server's display-number pipe
    pid_t server = -1;
    std::string name;
};

unsigned long idOf (const std::string& window) { return window.empty() ? 0 : std::stoul (window); }

// openbox on $DISPLAY, started.
std::unique_ptr<Child> startOpenbox()
{
    return std::make_unique<Child> (startProgram ({ "openbox", "--sm-disable" }));
}

// Whether the window manager came to manage the screen: it owns the screen's WM_S0 selection and
// names its check window on the root window. Waited for until then, or until it ends (60 s only end
// a hang: a busy machine's start takes what it takes).
::testing::AssertionResult managesTheScreen (Child& manager)
{
    const auto manages = []
    {
        return velmora::test::windowManagerOwnsScreen()
               && output ("xprop -root _NET_SUPPORTING_WM_CHECK").find ("window id") != std::string::npos;
    };
    waitFor ([&] { return manager.hasEnded() || manages(); }, 60000);
    if (manager.hasEnded())
        return ::testing::AssertionFailure() << "openbox ended before it managed the screen (wait status " << manager.status << ")";
    if (! manages())
        return ::testing::AssertionFailure() << "openbox did not come to manage the screen within 60 s";
    return ::testing::AssertionSuccess();
}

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
        FAIL() << "the song did not open on " << display.name << " (" << display.describe() << "):\n" << log.loadFileAsString();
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
    const auto manager = startOpenbox();
    ASSERT_TRUE (managesTheScreen (*manager));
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

// The program alone on a 1366 x 768 screen, its window sized to the whole screen, and openbox
// started afterwards, as after a restart of it: once openbox has taken the window in, the window
// and its frame lie within the screen (openbox keeps no panel: the work area is the screen), so
// that the status bar at its bottom shows.
TEST (MainWindowOnASmallScreen, KeepsWithinTheWorkAreaOnceALateWindowManagerTakesItIn)
{
    for (const char* tool : { "Xvfb", "xdotool", "xprop", "xwininfo", "openbox" })
        if (! run (std::string ("command -v ") + tool))
            GTEST_SKIP() << tool << " is not installed";

    FreshDisplay display (false, "1366x768x24");
    ASSERT_FALSE (display.name.empty()) << "the X server did not start";
    const velmora::test::ScopedEnv onDisplay ("DISPLAY", display.name.c_str());
    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto songFile = scratch.folder().getChildFile ("song.vlmx");
    ASSERT_TRUE (songFile.replaceWithText (MusicProject().toJsonText()));

    Child program (velmora::test::startVelmora ({ songFile.getFullPathName().toStdString() }, appData));
    const auto log = appData.getChildFile ("velmora.log");
    ASSERT_TRUE (waitFor ([&] { return log.loadFileAsString().contains ("Project load total ms: "); }, 60000))
        << display.describe() << "\n" << log.loadFileAsString();
    ASSERT_TRUE (waitFor ([] { return ! windowTitled ("Velmora").empty(); }, 10000));
    const auto mainWindow = windowTitled ("Velmora");
    const auto before = windowBounds (mainWindow);
    EXPECT_EQ (before.getWidth(), 1366) << before.toString();
    EXPECT_EQ (before.getHeight(), 768) << before.toString();

    const auto manager = startOpenbox();
    ASSERT_TRUE (managesTheScreen (*manager));
    ASSERT_TRUE (waitFor ([&]
                          {
                              const auto managed = stacking();
                              return std::find (managed.begin(), managed.end(), idOf (mainWindow)) != managed.end();
                          },
                          10000))
        << "openbox does not manage the main window";

    const juce::Rectangle<int> screen (0, 0, 1366, 768);
    juce::Rectangle<int> framed;
    const auto inside = [&]
    {
        const auto area = windowBounds (mainWindow);
        const auto frame = frameExtents (mainWindow);
        framed = area.withLeft (area.getX() - frame[0]).withRight (area.getRight() + frame[1])
                     .withTop (area.getY() - frame[2]).withBottom (area.getBottom() + frame[3]);
        return screen.contains (framed);
    };
    // Where it ends: openbox and the program place it at their own pace (10 s only end the wait).
    waitFor (inside, 10000);
    velmora::test::saveScreen ("main-window-on-a-small-screen.png", 1366, 768);
    EXPECT_TRUE (inside()) << "the framed window " << framed.toString() << " (frame " << output ("xprop -id " + mainWindow + " _NET_FRAME_EXTENTS")
                           << ") leaves the screen " << screen.toString();
    // And it stays there.
    std::this_thread::sleep_for (std::chrono::seconds (2));
    EXPECT_TRUE (inside()) << "moved on to " << framed.toString();
    EXPECT_FALSE (program.hasEnded()) << log.loadFileAsString().getLastCharacters (1500);
}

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

// The program on an X server of the test's own under openbox, started before or after the
// program, with a song: its first track a drums track with an eight-bar clip and its reverb on, a
// piano track below. Keys, clicks and closes go through the X server; what they did is read from
// the song file the program saves and from the windows' places the server reports.
class UnderOpenbox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : { "Xvfb", "xdotool", "xprop", "xwininfo", "openbox" })
            if (! run (std::string ("command -v ") + tool))
                GTEST_SKIP() << tool << " is not installed";
        display = std::make_unique<FreshDisplay> (false);
        ASSERT_FALSE (display->name.empty()) << "the X server did not start";
        onDisplay = std::make_unique<velmora::test::ScopedEnv> ("DISPLAY", display->name.c_str());
        scratch = std::make_unique<velmora::test::ScopedAppData>();
        appData = scratch->folder().getChildFile ("appdata");
        songFile = scratch->folder().getChildFile ("song.vlmx");
        ASSERT_TRUE (appData.createDirectory());
    }

    void TearDown() override
    {
        program.reset();
        manager.reset();
    }

    void startManager()
    {
        manager = startOpenbox();
        ASSERT_TRUE (managesTheScreen (*manager));
    }

    // The interface language and, for a start without a song, the home screen instead of the last song.
    void writeSettings (const char* language)
    {
        const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
        SettingsFile settings;
        settings.setValue ("ui.language", language);
        settings.setValue ("project.autoResumeExplicit", false);
        settings.saveIfNeeded();
    }

    static MusicProject song()
    {
        MusicProject made;
        made.tracks.clear();
        Track drums;
        drums.id = "drums";
        drums.name = "Drums";
        drums.role = "drums";
        drums.instrument.midiChannel = 10;
        drums.reverb.enabled = true;
        MidiClip clip;
        clip.id = "beat";
        clip.startTick = 0;
        clip.lengthTick = 8 * 4 * made.ppq;
        drums.clips.push_back (clip);
        made.tracks.push_back (drums);
        Track piano;
        piano.id = "piano";
        piano.name = "Piano";
        made.tracks.push_back (piano);
        return made;
    }

    // The song as the test writes it starts with a space, which the program's save never writes.
    void markUnsaved (const MusicProject& written = song()) { ASSERT_TRUE (songFile.replaceWithText (" " + written.toJsonText())); }

    // The song the program saved since the last markUnsaved, read back; null until then.
    std::unique_ptr<MusicProject> saved() const
    {
        const auto text = songFile.loadFileAsString();
        auto read = std::make_unique<MusicProject>();
        if (text.isEmpty() || text.startsWithChar (' ') || ! read->loadFromJsonText (text))
            return nullptr;
        return read;
    }

    // The recent songs' list as the program wrote it.
    juce::String recentFiles() const { return appData.getChildFile ("recent-files.json").loadFileAsString(); }

    // The end of the program's log, for a failure's message.
    std::string logTail() const
    {
        return "\nthe program's log ends:\n" + appData.getChildFile ("velmora.log").loadFileAsString().getLastCharacters (3000).toStdString();
    }

    // Ctrl+S, and the song it saved; null when none came within 10 s (a hang-only limit).
    std::unique_ptr<MusicProject> saveByKeys()
    {
        run ("xdotool key ctrl+s");
        waitFor ([this] { return saved() != nullptr; }, 10000);
        return saved();
    }

    void startProgram (const char* language, bool withSong = true, const MusicProject& written = song(),
                       const std::vector<std::string>& options = {})
    {
        writeSettings (language);
        std::vector<std::string> args { "--ui-size=1400x900" };
        args.insert (args.end(), options.begin(), options.end());
        if (withSong)
        {
            markUnsaved (written);
            args.push_back (songFile.getFullPathName().toStdString());
        }
        program = std::make_unique<Child> (velmora::test::startVelmora (args, appData));
        const auto log = appData.getChildFile ("velmora.log");
        ASSERT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (withSong ? "Project load total ms: " : "Window shown"); }, 30000))
            << log.loadFileAsString();
        ASSERT_TRUE (waitFor ([] { return ! windowTitled ("Velmora").empty(); }, 10000));
        mainWindow = windowTitled ("Velmora");
    }

    // Waits until the window manager manages the main window and has made it the active one.
    void awaitMainActive (bool activateFirst = false)
    {
        ASSERT_TRUE (waitFor ([this]
                              {
                                  const auto managed = stacking();
                                  return std::find (managed.begin(), managed.end(), idOf (mainWindow)) != managed.end();
                              },
                              10000))
            << "openbox does not manage the main window";
        if (activateFirst)
            run ("xdotool windowactivate " + mainWindow);
        ASSERT_TRUE (waitFor ([this] { return activeWindow() == idOf (mainWindow); }, 10000)) << "the main window is not the active one";
        main = windowBounds (mainWindow).getPosition();
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
    }

    void click (juce::Point<int> inMain, int times = 1)
    {
        pointAt (main + inMain);
        run ("xdotool click --repeat " + std::to_string (times) + " --delay 80 1");
    }

    // The viewable windows of the program: the main window, tool windows and any tooltip.
    std::vector<std::string> programWindows() const
    {
        auto ids = juce::StringArray::fromLines (juce::String (output ("xdotool search --onlyvisible --pid " + std::to_string (program->pid))).trim());
        ids.removeEmptyStrings();
        std::vector<std::string> windows;
        for (const auto& id : ids)
            windows.push_back (id.toStdString());
        return windows;
    }

    // The largest window of the program that `before` did not hold, once one shows (8 s); empty when none.
    std::string newWindow (const std::vector<std::string>& before) const
    {
        std::string found;
        waitFor ([&]
                 {
                     int area = 0;
                     for (const auto& w : programWindows())
                         if (std::find (before.begin(), before.end(), w) == before.end())
                             if (const auto b = windowBounds (w); b.getWidth() * b.getHeight() > area)
                             {
                                 area = b.getWidth() * b.getHeight();
                                 found = w;
                             }
                     return ! found.empty();
                 },
                 8000);
        return found;
    }

    // Opens a window by its road (taken again when nothing showed, as a user does after a click
    // that went by unseen on a busy machine); its id, or empty.
    std::string open (const std::function<void()>& road)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto before = programWindows();
            road();
            if (auto window = newWindow (before); ! window.empty())
            {
                // A tooltip is never the largest window a road opens, but waits for the window's paint.
                std::this_thread::sleep_for (std::chrono::milliseconds (500));
                return newWindow (before);
            }
        }
        return {};
    }

    // Alt+F4 by the window manager on the window, until it is gone (5 s).
    bool closeByWindowManager (const std::string& window)
    {
        if (! activate (window))
            return false;
        run ("xdotool key alt+F4");
        return waitFor ([&]
                        {
                            const auto shown = programWindows();
                            return std::find (shown.begin(), shown.end(), window) == shown.end();
                        },
                        5000);
    }

    // The inspector's effect cards below its volume faders, and the drums clip in the first row.
    static constexpr juce::Point<int> eqCard { 70, 709 }, compressorCard { 175, 709 }, reverbCard { 70, 757 }, delayCard { 175, 757 };
    static constexpr juce::Point<int> drumsClip { 700, 215 }, drumsHeader { 294, 207 };
    // The inspector's "+ Add Effect" and instrument buttons, the first track header's name and the
    // arrangement's "+ Add Track".
    static constexpr juce::Point<int> addEffectButton { 125, 803 }, changeInstrumentButton { 125, 232 }, trackName { 294, 207 },
                                      addTrackButton { 333, 501 };

    void openDrumSequencerRoad()
    {
        click (drumsClip);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        run ("xdotool key ctrl+d");
    }

    std::unique_ptr<FreshDisplay> display;
    std::unique_ptr<velmora::test::ScopedEnv> onDisplay;
    std::unique_ptr<velmora::test::ScopedAppData> scratch;
    juce::File appData, songFile;
    std::unique_ptr<Child> manager, program;
    std::string mainWindow;
    juce::Point<int> main;
};

// Started under a window manager, the program takes keys before any click: Ctrl+S saves the song
// at once, and after the window manager closes a tool window by Alt+F4 (the drum sequencer, the EQ
// window, the score window) Ctrl+S saves again: the Alt the window manager kept is not counted
// as held.
TEST_F (UnderOpenbox, CtrlSSavesBeforeAnyClickAndAfterAToolWindowIsClosedByAltF4)
{
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram ("English"));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());
    EXPECT_NE (saveByKeys(), nullptr) << "Ctrl+S before any click saved nothing" << logTail();

    struct Tool
    {
        const char* name;
        std::function<void()> road;
    };
    const Tool tools[] = {
        { "drum sequencer", [this] { openDrumSequencerRoad(); } },
        { "EQ window", [this] { click (eqCard, 2); } },
        // The toolbar's score button, 263 pixels left of the window's right edge.
        { "score window", [this] { click ({ 1400 - 263, 40 + 29 }); } },
    };
    for (const auto& tool : tools)
    {
        SCOPED_TRACE (tool.name);
        ASSERT_NO_FATAL_FAILURE (markUnsaved());
        const auto window = open (tool.road);
        ASSERT_FALSE (window.empty()) << "it did not open";
        ASSERT_TRUE (closeByWindowManager (window)) << "Alt+F4 did not close it";
        ASSERT_TRUE (waitFor ([this] { return activeWindow() == idOf (mainWindow); }, 5000)) << "the main window did not become active";
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        EXPECT_NE (saveByKeys(), nullptr) << "Ctrl+S after Alt+F4 saved nothing" << logTail();
        ASSERT_FALSE (program->hasEnded());
    }
}

// Escape typed on the first screen before any click closes it: Ctrl+O then opens the chooser,
// which the first screen keeps from the keys.
TEST_F (UnderOpenbox, EscapeClosesTheHomeScreenBeforeAnyClick)
{
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram ("English", false));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());
    run ("xdotool key Escape");
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    run ("xdotool key ctrl+o");
    EXPECT_TRUE (waitFor ([] { return ! windowTitled ("Open Project").empty(); }, 8000)) << "Escape left the home screen up";
}

// Return in the Rename Track prompt applies the typed name and Escape keeps the old one; a double
// click on an effect card, quick or slow, opens the effect's window and leaves the effect switched
// as it was.
TEST_F (UnderOpenbox, PromptKeysAndEffectCardDoubleClicksDoWhatTheySay)
{
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram ("English"));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());

    struct Rename
    {
        const char* typed;
        const char* key;
        const char* expected;
    };
    for (const auto& rename : { Rename { "Kit", "Return", "Kit" }, Rename { "Other", "Escape", "Kit" } })
    {
        SCOPED_TRACE (std::string ("typed \"") + rename.typed + "\", then " + rename.key);
        ASSERT_NO_FATAL_FAILURE (markUnsaved());
        // The header's menu: Add Track, Change Instrument, Add to Collection, Save as Instrument
        // Preset, Rename Track. The pointer leaves the menu first, so that no item is highlighted.
        const auto prompt = open ([this]
                                  {
                                      pointAt (main + drumsHeader);
                                      run ("xdotool click 3");
                                      if (waitFor ([] { return ! windowTitled ("menu$").empty(); }, 3000))
                                      {
                                          pointAt ({ 4, 1076 });
                                          run ("xdotool key --delay 100 Down Down Down Down Down Return");
                                      }
                                  });
        ASSERT_FALSE (prompt.empty()) << "the prompt did not open";
        ASSERT_TRUE (waitFor ([&] { return activeWindow() == idOf (prompt); }, 5000)) << "the prompt is not the active window";
        run ("xdotool key ctrl+a");
        run (std::string ("xdotool type --delay 60 ") + rename.typed);
        run (std::string ("xdotool key ") + rename.key);
        ASSERT_TRUE (waitFor ([&]
                              {
                                  const auto shown = programWindows();
                                  return std::find (shown.begin(), shown.end(), prompt) == shown.end();
                              },
                              5000))
            << rename.key << " did not close the prompt";
        click ({ 700, 420 }); // the tracks' empty area below the rows
        const auto written = saveByKeys();
        ASSERT_NE (written, nullptr);
        ASSERT_FALSE (written->tracks.empty());
        EXPECT_EQ (written->tracks.front().name, juce::String (rename.expected));
    }

    // Each press held for its time, the second one after the gap: the second press within the
    // double-click interval (400 ms) of the first, neither held as long as a long press (300 ms);
    // the slow one released past that interval counted from the first release.
    struct DoubleClick
    {
        const char* name;
        int firstHoldMs, gapMs, secondHoldMs;
    };
    for (const auto& gesture : { DoubleClick { "quick", 60, 80, 60 }, DoubleClick { "slow", 30, 200, 240 } })
    {
        SCOPED_TRACE (std::string (gesture.name) + " double click");
        ASSERT_NO_FATAL_FAILURE (markUnsaved());
        click (drumsClip); // the drums track selected
        const auto window = open ([&]
                                  {
                                      pointAt (main + reverbCard);
                                      const auto seconds = [] (int ms) { return juce::String (ms / 1000.0, 3).toStdString(); };
                                      run ("xdotool mousedown 1 sleep " + seconds (gesture.firstHoldMs) + " mouseup 1 sleep " + seconds (gesture.gapMs)
                                           + " mousedown 1 sleep " + seconds (gesture.secondHoldMs) + " mouseup 1");
                                  });
        ASSERT_FALSE (window.empty()) << "the reverb window did not open";
        // Past the double-click interval, when a single click would have acted.
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        ASSERT_TRUE (closeByWindowManager (window));
        click ({ 700, 420 });
        const auto written = saveByKeys();
        ASSERT_NE (written, nullptr);
        EXPECT_TRUE (written->tracks.front().reverb.enabled) << "the double click switched the reverb off";
    }
}

// The score window, the drum sequencer and the MIDI editor window open under openbox, which then
// ends (as a window manager that quits does: it hands its windows back to the root window where
// their frames were) and starts again, three times, each time after running long enough for the
// windows' pictures to be let go (5 s). Each tool window keeps its place on the screen: the
// top-left corner of its frame while framed, of the window itself while not. Windows are found by
// their titles each time: a window may be shown by a new X window.
TEST_F (UnderOpenbox, ToolWindowsKeepTheirPlaceWhileTheWindowManagerComesAndGoes)
{
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram ("English"));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());

    struct Tool
    {
        const char* title;
        std::function<void()> road;
        juce::Point<int> movedTo; // clear of the spots the later roads click
    };
    const Tool tools[] = {
        { "MIDI Editor", [this]
          {
              click ({ 316, 40 + 29 }); // the toolbar's View menu; its keys once it shows
              if (waitFor ([] { return ! windowTitled ("menu$").empty(); }, 3000))
                  run ("xdotool key --delay 100 Down Down Down Right Down Down Return");
              else
                  run ("xdotool key Escape");
          }, { 640, 500 } },
        { "Drum Sequencer", [this] { openDrumSequencerRoad(); }, { 30, 420 } },
        { "Score", [this] { click ({ 1400 - 263, 40 + 29 }); }, { 760, 120 } },
    };
    // Where a window is on the screen: its frame's top-left corner, or its own without a frame.
    const auto placeOf = [] (const std::string& window)
    {
        const auto frame = frameExtents (window);
        return windowBounds (window).getPosition() - juce::Point<int> (frame[0], frame[2]);
    };
    const auto managed = [] (const std::string& window)
    {
        const auto order = stacking();
        return ! window.empty() && std::find (order.begin(), order.end(), idOf (window)) != order.end();
    };

    std::vector<std::pair<std::string, juce::Point<int>>> places; // title, place
    for (const auto& tool : tools)
    {
        SCOPED_TRACE (tool.title);
        click ({ 24, 20 }); // the main window's title bar: the main window active again
        ASSERT_FALSE (open (tool.road).empty()) << "it did not open" << logTail();
        ASSERT_TRUE (waitFor ([&] { return ! windowTitled (tool.title).empty(); }, 5000));
        run ("xdotool windowmove " + windowTitled (tool.title) + " " + std::to_string (tool.movedTo.x) + " " + std::to_string (tool.movedTo.y));
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
    }
    for (const auto& tool : tools)
        places.push_back ({ tool.title, placeOf (windowTitled (tool.title)) });

    // Every window where it was, once each is shown (and, with the window manager, managed).
    const auto expectInPlace = [&] (bool withManager)
    {
        for (const auto& entry : places)
        {
            const auto& title = entry.first;
            const auto place = entry.second;
            SCOPED_TRACE (title);
            std::string window;
            ASSERT_TRUE (waitFor ([&]
                                  {
                                      window = windowTitled (title);
                                      return ! window.empty() && (! withManager || managed (window));
                                  },
                                  10000))
                << "not shown" << (withManager ? " as a managed window" : "") << " (" << window << ")";
            // The window manager's moves and the toolkit's own answers settle first; the place is
            // read from a window that is still there when asked.
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            juce::Point<int> now;
            ASSERT_TRUE (waitFor ([&]
                                  {
                                      const auto shown = windowTitled (title);
                                      if (shown.empty() || windowBounds (shown).isEmpty())
                                          return false;
                                      now = placeOf (shown);
                                      return true;
                                  },
                                  5000));
            EXPECT_LE (std::abs (now.x - place.x), 2) << "was at " << place.toString() << ", now at " << now.toString();
            EXPECT_LE (std::abs (now.y - place.y), 2) << "was at " << place.toString() << ", now at " << now.toString();
        }
    };

    for (int cycle = 1; cycle <= 3; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        // Long enough for the toolkit to let its windows' pictures go; then openbox ends as it
        // does when asked to (SIGTERM), giving its windows back.
        std::this_thread::sleep_for (std::chrono::seconds (5));
        ::kill (manager->pid, SIGTERM);
        ASSERT_TRUE (waitFor ([this] { return manager->hasEnded(); }, 10000)) << "openbox did not end";
        // The repaint after the frames went, which placed a window again, has come by now.
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        ASSERT_NO_FATAL_FAILURE (expectInPlace (false));
        if (cycle == 3)
            velmora::test::saveScreen ("tool-windows-after-the-window-manager-ended.png");
        ASSERT_NO_FATAL_FAILURE (startManager());
        ASSERT_NO_FATAL_FAILURE (expectInPlace (true));
        ASSERT_FALSE (program->hasEnded()) << logTail();
    }
    velmora::test::saveScreen ("tool-windows-under-the-window-manager-again.png");
}

struct FirstOpening
{
    const char* name;
    bool managerFirst;
    const char* language;
};

void PrintTo (const FirstOpening& world, std::ostream* out) { *out << world.name; }

// The program in the world's language, its window manager started before or after it.
class FirstOpeningWorld : public UnderOpenbox, public ::testing::WithParamInterface<FirstOpening>
{
protected:
    void startWorld (const FirstOpening& world)
    {
        if (world.managerFirst)
            ASSERT_NO_FATAL_FAILURE (startManager());
        ASSERT_NO_FATAL_FAILURE (startProgram (world.language));
        if (! world.managerFirst)
            ASSERT_NO_FATAL_FAILURE (startManager());
        ASSERT_NO_FATAL_FAILURE (awaitMainActive (! world.managerFirst));
    }
};

class ToolWindowsFirstOpening : public FirstOpeningWorld
{
};

// The drum sequencer, the four effect windows and the MIDI editor window (View > Workspace > MIDI
// Editor, which hides it on close: its second opening shows the same window), each opened for the
// first time and then again, with the main window moved off the screen's centre: each opening has
// the size the window asks for (its content's, or the whole window's where it draws its own title
// bar), and each is centred on the main window (by the window manager's frame at most: a window
// it maps anew sits in its frame where the program asked for the frame).
TEST_P (ToolWindowsFirstOpening, OpenFullSizeAndCentredOnTheMainWindow)
{
    ASSERT_NO_FATAL_FAILURE (startWorld (GetParam()));

    // Off the centre of the 1920 x 1080 screen by 220 pixels each way.
    run ("xdotool windowmove " + mainWindow + " 40 0");
    ASSERT_TRUE (waitFor ([this] { return windowBounds (mainWindow).getX() < 100; }, 5000)) << "the main window did not move";
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto mainArea = windowBounds (mainWindow);
    main = mainArea.getPosition();

    struct Tool
    {
        const char* name;
        std::function<void()> road;
        int width, height; // the size the window asks for
    };
    const Tool tools[] = {
        { "drum sequencer", [this] { openDrumSequencerRoad(); }, 720, 348 },
        { "EQ", [this] { click (eqCard, 2); }, 720, 500 },
        { "compressor", [this] { click (compressorCard, 2); }, 700, 450 },
        { "reverb", [this] { click (reverbCard, 2); }, 600, 350 },
        { "delay", [this] { click (delayCard, 2); }, 550, 320 },
        { "MIDI editor", [this]
          {
              click ({ 316, 40 + 29 }); // the toolbar's View menu; its keys once it shows
              if (waitFor ([] { return ! windowTitled ("menu$").empty(); }, 3000))
                  run ("xdotool key --delay 100 Down Down Down Right Down Down Return");
              else
                  run ("xdotool key Escape");
          }, 1220, 540 },
    };
    for (const auto& tool : tools)
    {
        for (int opening = 0; opening < 2; ++opening)
        {
            SCOPED_TRACE (std::string (tool.name) + (opening == 0 ? ", first opening" : ", second opening"));
            click ({ 24, 20 }); // the main window's title bar: the main window active again
            const auto window = open (tool.road);
            ASSERT_FALSE (window.empty()) << "it did not open";
            const auto area = windowBounds (window);
            const auto frame = frameExtents (window);
            const auto off = area.getCentre() - mainArea.getCentre();
            EXPECT_LE (std::abs (off.x), frame[0] + frame[1] + 1) << "not centred on the main window " << mainArea.toString() << ": " << area.toString();
            EXPECT_LE (std::abs (off.y), frame[2] + frame[3] + 1) << "not centred on the main window " << mainArea.toString() << ": " << area.toString();
            EXPECT_EQ (area.getWidth(), tool.width) << "not full size: " << area.toString();
            EXPECT_EQ (area.getHeight(), tool.height) << "not full size: " << area.toString();
            ASSERT_TRUE (closeByWindowManager (window));
        }
    }
    EXPECT_FALSE (program->hasEnded());
}

INSTANTIATE_TEST_SUITE_P (Worlds, ToolWindowsFirstOpening,
                          ::testing::Values (FirstOpening { "FrenchManagerFirst", true, "French" },
                                             FirstOpening { "FrenchManagerLater", false, "French" },
                                             FirstOpening { "GermanManagerFirst", true, "German" },
                                             FirstOpening { "GermanManagerLater", false, "German" }),
                          [] (const ::testing::TestParamInfo<FirstOpening>& info) { return std::string (info.param.name); });

// Runs of track changes: the program's resident memory, the end of each change's processor rebuild
// in its log, and the track header's menu.
class TrackChangeRun : public UnderOpenbox
{
protected:
    // The program's resident memory in MB, from the system's count of its pages.
    double residentMb() const
    {
        long pages = 0, resident = 0;
        if (FILE* statm = std::fopen (("/proc/" + std::to_string (program->pid) + "/statm").c_str(), "re"))
        {
            if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (statm);
        }
        return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    // Occurrences of text in the program's log since the last call (the log is read on from there).
    int countNew (const juce::String& text)
    {
        juce::FileInputStream in (appData.getChildFile ("velmora.log"));
        if (! in.openedOk() || ! in.setPosition (logRead))
            return 0;
        const auto added = in.readString();
        // Only whole lines: the rest is read again next time.
        const auto complete = added.upToLastOccurrenceOf ("\n", true, false);
        logRead += (juce::int64) complete.getNumBytesAsUTF8();
        int n = 0;
        for (auto at = complete.indexOf (text); at >= 0; at = complete.indexOf (at + text.length(), text))
            ++n;
        return n;
    }

    // Waits for the end of the processor rebuild the change just made started (30 s, a hang-only limit).
    bool rebuildEnded()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (countNew ("Project load processor rebuild / plugin instantiation ms: ") == 0)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return true;
    }

    // Track t's four-bar clip of 16 quarter-note hits, the pitch of each given by its index.
    template <typename PitchOf>
    static MidiClip loopClip (const MusicProject& song, int t, PitchOf pitchOf)
    {
        MidiClip clip;
        clip.id = "c" + juce::String (t);
        clip.lengthTick = 4 * 4 * song.ppq;
        for (int n = 0; n < 16; ++n)
        {
            Note note;
            note.id = "n" + juce::String (t) + "-" + juce::String (n);
            note.pitch = pitchOf (n);
            note.startTick = n * song.ppq;
            note.durationTick = song.ppq / 2;
            clip.notes.edit().push_back (note);
        }
        return clip;
    }

    static void loopOverFourBars (MusicProject& song)
    {
        song.loopEnabled = true;
        song.loopStartTick = 0;
        song.loopEndTick = 4 * 4 * song.ppq;
    }

    // The header of the arrangement's row (0 the first).
    juce::Point<int> header (int row) const { return main + juce::Point<int> { 294, 207 + 64 * row }; }

    // The track menu of the header of row, then keys in it (row 1 the first built-in track of the
    // track-change song).
    void trackMenu (const char* keys, int row = 1)
    {
        pointAt (header (row));
        run ("xdotool click 3");
        ASSERT_TRUE (waitFor ([] { return ! windowTitled ("menu$").empty(); }, 5000)) << "the track menu did not open";
        pointAt ({ 4, 1076 });
        run (std::string ("xdotool key --delay 60 ") + keys);
    }

    // Change Instrument in the track menu of row, then the dialog's Built-in tab and Return in its
    // search field: the first built-in instrument (GM Drums).
    void changeToFirstBuiltIn (int row = 0)
    {
        const auto dialog = open ([this, row] { trackMenu ("Down Down Return", row); });
        ASSERT_FALSE (dialog.empty()) << "the instrument dialog did not open";
        const auto area = windowBounds (dialog);
        pointAt (area.getPosition() + juce::Point<int> { 240, 109 });
        run ("xdotool click 1");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        pointAt (area.getPosition() + juce::Point<int> { area.getWidth() / 2, 161 });
        run ("xdotool click 1");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        velmora::test::saveScreen ("track-change-builtin-instrument.png");
        run ("xdotool key Return");
    }

    // Change Instrument in the track menu of row, then the dialog's VST tab, the plug-in's name
    // typed in its search field and Return: the first instrument it finds.
    void changeToPlugin (const char* name, int row = 0)
    {
        const auto dialog = open ([this, row] { trackMenu ("Down Down Return", row); });
        ASSERT_FALSE (dialog.empty()) << "the instrument dialog did not open";
        const auto area = windowBounds (dialog);
        pointAt (area.getPosition() + juce::Point<int> { 90, 109 });
        run ("xdotool click 1");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        pointAt (area.getPosition() + juce::Point<int> { area.getWidth() / 2, 161 });
        run ("xdotool click 1");
        run (std::string ("xdotool type --delay 40 '") + name + "'");
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        velmora::test::saveScreen ("track-change-plugin-instrument.png");
        run ("xdotool key Return");
    }

    juce::int64 logRead = 0; // bytes of the program's log countNew has read
};

// The texts of one English key in the translation table file: its cell for the language (the
// table's column order), the English text where the cell is empty.
juce::String tableText (const juce::String& english, const char* language)
{
    static const char* columns[] = { "English", "Japanese", "ChineseSimplified", "Korean", "Spanish", "French", "German",
                                     "Portuguese", "Russian", "ChineseTraditional" };
    int column = 0;
    while (column < 10 && juce::String (columns[column]) != language)
        ++column;
    const auto unquote = [] (const juce::String& cell)
    {
        return cell.trim().isQuotedString() ? cell.trim().unquoted().replace ("\\\"", "\"").replace ("\\n", "\n") : juce::String();
    };
    for (const auto& line : juce::StringArray::fromLines (juce::File (VELMORA_SOURCE_DIR "/src/i18n/ui-texts.tsv").loadFileAsString()))
    {
        if (line.startsWithChar ('#'))
            continue;
        const auto cells = juce::StringArray::fromTokens (line, "\t", "");
        if (cells.size() > column && unquote (cells[0]) == english)
        {
            const auto text = unquote (cells[column]);
            return text.isNotEmpty() ? text : english;
        }
    }
    return {};
}

class AlertsOverTheMainWindow : public UnderOpenbox, public ::testing::WithParamInterface<const char*>
{
protected:
    // Three built-in tracks, the first selected by the program at open; the first holds a clip of
    // eight quarter notes, each a little late.
    static MusicProject threeTracks()
    {
        MusicProject made;
        made.tracks.clear();
        for (const char* name : { "Piano", "Bass", "Strings" })
        {
            Track track;
            track.id = juce::String (name).toLowerCase();
            track.name = name;
            made.tracks.push_back (track);
        }
        MidiClip clip;
        clip.id = "melody";
        clip.lengthTick = 8 * 4 * made.ppq;
        for (int n = 0; n < 8; ++n)
        {
            Note note;
            note.id = "m" + juce::String (n);
            note.pitch = 60 + n;
            note.startTick = n * made.ppq + made.ppq / 10;
            note.durationTick = made.ppq / 2;
            clip.notes.edit().push_back (note);
        }
        made.tracks.front().clips.push_back (clip);
        return made;
    }
};

// The alerts and dialogs of the effects, instrument and quantize roads, with no effect plug-in
// scanned, the main window moved off the screen's centre (the program opens it centred, where a
// window centred on the screen would pass as centred over it) towards the bottom right and then
// to the screen's top-left corner: each opens wholly on the screen (its window manager's frame
// included) and centred over the main window (by the frame at most), with the title the table
// gives it in the language.
TEST_P (AlertsOverTheMainWindow, OpenWhollyOnTheScreenAndCentredOverTheMainWindow)
{
    const auto* language = GetParam();
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram (language, true, threeTracks()));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());
    velmora::test::saveScreen (juce::String ("alerts-") + language + "-main.png");

    struct Road
    {
        const char* english; // the title of the window it opens
        std::function<void()> take;
    };
    const Road roads[] = {
        { "No Effect Plugins", [this] { click (addEffectButton); } },
        { "Change Instrument", [this] { click (changeInstrumentButton); } },
        { "Change Instrument", [this] { click (trackName); } },
        { "Choose Instrument", [this] { click (addTrackButton); } },
        // The first row's clip selected, then the shortcut.
        { "Quantize", [this]
          {
              click (drumsClip);
              std::this_thread::sleep_for (std::chrono::milliseconds (300));
              run ("xdotool key ctrl+q");
          } },
    };
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    struct Place
    {
        const char* name;
        juce::Point<int> at; // the main window's frame
    };
    // The 1400 x 900 window opens centred at about 259, 80: the first place is 240 across and 70
    // down from there.
    for (const auto& place : { Place { "off-centre", { 500, 150 } }, Place { "top-left", { 0, 0 } } })
    {
        run ("xdotool windowmove " + mainWindow + " " + std::to_string (place.at.x) + " " + std::to_string (place.at.y));
        ASSERT_TRUE (waitFor ([&] { return std::abs (windowBounds (mainWindow).getX() - place.at.x) < 20
                                           && std::abs (windowBounds (mainWindow).getY() - place.at.y) < 40; }, 5000))
            << "the main window did not move to " << place.at.toString() << ": " << windowBounds (mainWindow).toString();
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        const auto mainArea = windowBounds (mainWindow);
        main = mainArea.getPosition();
        for (const auto& road : roads)
        {
            const auto title = tableText (road.english, language);
            SCOPED_TRACE ("\"" + title.toStdString() + "\", main window " + place.name);
            ASSERT_TRUE (title.isNotEmpty()) << road.english << " is not in the table";
            click ({ 24, 12 }); // the main window's title bar: the main window active again
            const auto window = open (road.take);
            ASSERT_FALSE (window.empty()) << "nothing opened";
            EXPECT_EQ (juce::String (output ("xdotool getwindowname " + window)).trim(), title);
            // Where the window ends: a window manager on a busy machine frames it, and the program
            // places it, at their own pace (5 s only end the wait).
            juce::Rectangle<int> area, framed;
            std::vector<int> frame;
            const auto placed = [&]
            {
                area = windowBounds (window);
                frame = frameExtents (window);
                framed = area.withLeft (area.getX() - frame[0]).withRight (area.getRight() + frame[1])
                             .withTop (area.getY() - frame[2]).withBottom (area.getBottom() + frame[3]);
                const auto off = area.getCentre() - mainArea.getCentre();
                return screen.contains (framed) && std::abs (off.x) <= frame[0] + frame[1] + 1 && std::abs (off.y) <= frame[2] + frame[3] + 1;
            };
            waitFor (placed, 5000);
            placed();
            velmora::test::saveScreen (juce::String ("alerts-") + language + "-" + place.name + "-" + juce::String (road.english).replaceCharacter (' ', '-')
                                       + "-" + juce::String ((int) (&road - roads)) + ".png");
            EXPECT_TRUE (screen.contains (framed)) << "not wholly on the screen: " << framed.toString();
            const auto off = area.getCentre() - mainArea.getCentre();
            EXPECT_LE (std::abs (off.x), frame[0] + frame[1] + 1) << "not centred over the main window " << mainArea.toString() << ": " << area.toString();
            EXPECT_LE (std::abs (off.y), frame[2] + frame[3] + 1) << "not centred over the main window " << mainArea.toString() << ": " << area.toString();
            // Above the main window in the window manager's stacking order.
            const auto order = stacking();
            const auto at = [&] (const std::string& w) { return std::find (order.begin(), order.end(), idOf (w)) - order.begin(); };
            EXPECT_LT (at (window), (std::ptrdiff_t) order.size()) << "not managed by the window manager";
            EXPECT_GT (at (window), at (mainWindow)) << "opened below the main window";
            run ("xdotool key Escape");
            EXPECT_TRUE (waitFor ([&] { const auto shown = programWindows(); return std::find (shown.begin(), shown.end(), window) == shown.end(); }, 5000))
                << "Escape did not close it";
        }
    }
    EXPECT_FALSE (program->hasEnded()) << logTail();
}

INSTANTIATE_TEST_SUITE_P (Languages, AlertsOverTheMainWindow, ::testing::Values ("French", "Russian"),
                          [] (const ::testing::TestParamInfo<const char*>& info) { return std::string (info.param); });

class WorkspaceWindowsStacking : public FirstOpeningWorld
{
};

// The Mixer and Effects windows (View > Open in New Window), in both orders, with the window
// manager started before the program and after it: each opens on top of the one already open and
// of the main window in the window manager's stacking order, and is the active window (the
// Effects window is smaller and centred on the same spot: below the Mixer it would not show at
// all); asked for again by the same road, the one below comes back on top.
TEST_P (WorkspaceWindowsStacking, EachOpensAndComesBackOnTopOfTheOther)
{
    const auto& world = GetParam();
    ASSERT_NO_FATAL_FAILURE (startWorld (world));

    struct PopOut
    {
        const char* english; // its title
        const char* keys;    // in the View menu
    };
    const PopOut mixer { "Mixer", "Down Down Down Right Return" }, effects { "Effects", "Down Down Down Right Down Return" };
    // The toolbar's View menu, then its keys once it shows.
    const auto viewMenu = [this] (const char* keys)
    {
        return [this, keys]
        {
            click ({ 316, 40 + 29 });
            if (waitFor ([] { return ! windowTitled ("menu$").empty(); }, 3000))
                run (std::string ("xdotool key --delay 100 ") + keys);
            else
                run ("xdotool key Escape");
        };
    };
    const auto position = [] (const std::string& window)
    {
        const auto order = stacking();
        return std::find (order.begin(), order.end(), idOf (window)) - order.begin();
    };
    // On top of the others named and the window manager's active window; the wait ends a hang
    // only (the window manager takes a window in at its own pace).
    const auto expectOnTop = [&] (const std::string& window, const std::vector<std::string>& below, const juce::String& picture)
    {
        const auto onTop = [&]
        {
            const auto at = position (window);
            return at < (std::ptrdiff_t) stacking().size() && activeWindow() == idOf (window)
                   && std::all_of (below.begin(), below.end(), [&] (const std::string& other) { return position (other) < at; });
        };
        waitFor (onTop, 5000);
        // Anything that raises another window a moment after the opening has done so by now.
        std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        velmora::test::saveScreen (picture);
        const auto order = stacking();
        ASSERT_LT (position (window), (std::ptrdiff_t) order.size()) << "not managed by the window manager";
        for (const auto& other : below)
            EXPECT_GT (position (window), position (other)) << "below window " << other << " (stacking, bottom first: "
                                                             << output ("xprop -root _NET_CLIENT_LIST_STACKING") << ")";
        EXPECT_EQ (activeWindow(), idOf (window)) << "not the active window";
    };

    for (const auto& [first, second] : { std::pair { mixer, effects }, std::pair { effects, mixer } })
    {
        const auto name = std::string (world.name) + "-" + first.english + "-then-" + second.english;
        SCOPED_TRACE (name);
        std::vector<std::string> opened;
        for (const auto* popOut : { &first, &second })
        {
            click ({ 24, 20 }); // the main window's title bar: the main window active again
            const auto window = open (viewMenu (popOut->keys));
            ASSERT_FALSE (window.empty()) << popOut->english << " did not open" << logTail();
            EXPECT_EQ (juce::String (output ("xdotool getwindowname " + window)).trim(), tableText (popOut->english, world.language));
            auto below = opened;
            below.push_back (mainWindow);
            ASSERT_NO_FATAL_FAILURE (expectOnTop (window, below, "pop-outs-" + name + "-" + popOut->english + ".png"));
            opened.push_back (window);
        }
        // The first one again, now below the second.
        click ({ 24, 20 });
        viewMenu (first.keys)();
        ASSERT_NO_FATAL_FAILURE (expectOnTop (opened[0], { opened[1], mainWindow }, "pop-outs-" + name + "-" + first.english + "-again.png"));
        for (const auto& window : opened)
            ASSERT_TRUE (closeByWindowManager (window));
    }
    EXPECT_FALSE (program->hasEnded()) << logTail();
}

INSTANTIATE_TEST_SUITE_P (Worlds, WorkspaceWindowsStacking,
                          ::testing::Values (FirstOpening { "GermanManagerFirst", true, "German" },
                                             FirstOpening { "FrenchManagerLater", false, "French" }),
                          [] (const ::testing::TestParamInfo<FirstOpening>& info) { return std::string (info.param.name); });

// The pixels a window shows, row by row, and the window as a picture in ui-snapshots.
std::vector<unsigned long> windowPixels (const std::string& window, const juce::String& picture)
{
    const auto area = windowBounds (window);
    velmora::test::saveScreen (picture);
    return velmora::test::screenPixels (area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

// The share of pixels that differ between two pictures of one size (1 when the sizes differ).
double differingShare (const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differing += (a[i] & 0xffffffu) != (b[i] & 0xffffffu) ? 1 : 0;
    return (double) differing / (double) a.size();
}

class SettingsPageArgument : public UnderOpenbox
{
};

// The command line's settings page, in German: the settings window it opens at the start shows
// the page that View > Settings... (the General page) shows, for "general", and another page for
// "plugins". Pictures: ui-snapshots/settings-argument-*.png.
TEST_F (SettingsPageArgument, GeneralOpensTheGeneralPageAsTheViewMenuDoes)
{
    struct Row
    {
        const char* option;
        bool general; // the page View > Settings... shows
    };
    const auto settingsTitle = tableText ("Settings", "German").toStdString();
    ASSERT_FALSE (settingsTitle.empty());
    ASSERT_NO_FATAL_FAILURE (startManager());
    for (const auto& row : { Row { "--open-settings=general", true }, Row { "--settings=plugins", false } })
    {
        SCOPED_TRACE (row.option);
        const auto name = juce::String (row.option).retainCharacters ("abcdefghijklmnopqrstuvwxyz-=").replaceCharacter ('=', '-');
        ASSERT_NO_FATAL_FAILURE (startProgram ("German", true, song(), { row.option }));
        std::string settings;
        ASSERT_TRUE (waitFor ([&] { return ! (settings = windowTitled (settingsTitle)).empty(); }, 20000))
            << "the option opened no settings window" << logTail();
        // Its pages built and painted: a busy machine takes a moment.
        std::this_thread::sleep_for (std::chrono::milliseconds (2500));
        const auto byOption = windowPixels (settings, "settings-argument" + name + "-by-option.png");
        // Its own close button, right in its title strip.
        const auto area = windowBounds (settings);
        pointAt ({ area.getRight() - 29, area.getY() + 26 });
        run ("xdotool click 1");
        ASSERT_TRUE (waitFor ([&] { return windowTitled (settingsTitle).empty(); }, 5000)) << "its close button did not close the settings";

        ASSERT_NO_FATAL_FAILURE (awaitMainActive (true));
        std::string byMenu;
        for (int attempt = 0; attempt < 3 && byMenu.empty(); ++attempt)
        {
            click ({ 316, 40 + 29 }); // the toolbar's View menu; its keys once it shows
            if (waitFor ([] { return ! windowTitled ("menu$").empty(); }, 3000))
                run ("xdotool key --delay 100 Down Down Down Down Down Down Return");
            else
                run ("xdotool key Escape");
            waitFor ([&] { return ! (byMenu = windowTitled (settingsTitle)).empty(); }, 6000);
        }
        ASSERT_FALSE (byMenu.empty()) << "View > Settings... opened no settings window" << logTail();
        std::this_thread::sleep_for (std::chrono::milliseconds (2500));
        ASSERT_EQ (windowBounds (byMenu), area) << "the two settings windows lie apart";
        const auto general = windowPixels (byMenu, "settings-argument" + name + "-by-view-menu.png");
        const auto share = differingShare (byOption, general);
        if (row.general)
            EXPECT_LT (share, 0.01) << "the option's settings window shows another page than General (" << share * 100 << " % of its pixels differ)";
        else
            EXPECT_GT (share, 0.05) << "the option's settings window shows the General page (" << share * 100 << " % of its pixels differ)";
        program.reset();
    }
}

// The View menu's Workspace submenu, read from the screen while the main window shows the
// timeline and then the AI assistant's workspace: the ticks in its tick column (left of the items'
// texts, a tick an ink run clear of the row's own background), top first, as the y of each run in
// the submenu. Pictures: ui-snapshots/workspace-menu-*.png.
class WorkspaceMenuTicks : public UnderOpenbox
{
protected:
    // The submenu open (View, then Down to Workspace and Right into it); its window, or empty.
    std::string openWorkspaceSubmenu()
    {
        const auto menus = []
        {
            auto ids = juce::StringArray::fromLines (juce::String (output ("xdotool search --onlyvisible --name '^menu$'")).trim());
            ids.removeEmptyStrings();
            return ids;
        };
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            click ({ 316, 40 + 29 });
            if (waitFor ([&] { return menus().size() == 1; }, 3000))
            {
                run ("xdotool key --delay 100 Down Right");
                if (waitFor ([&] { return menus().size() == 2; }, 3000))
                {
                    // The submenu stands right of the View menu.
                    std::this_thread::sleep_for (std::chrono::milliseconds (600));
                    auto ids = menus();
                    std::string right;
                    for (const auto& id : ids)
                        if (right.empty() || windowBounds (id.toStdString()).getX() > windowBounds (right).getX())
                            right = id.toStdString();
                    return right;
                }
            }
            run ("xdotool key Escape Escape");
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
        }
        return {};
    }

    std::vector<int> ticks (const std::string& submenu)
    {
        const auto area = windowBounds (submenu);
        const auto pixels = velmora::test::screenPixels (area.getX(), area.getY(), area.getWidth(), area.getHeight());
        std::vector<int> runs;
        if (pixels.size() != (size_t) (area.getWidth() * area.getHeight()) || area.getWidth() < 40)
            return runs;
        const auto distance = [] (unsigned long a, unsigned long b)
        {
            int d = 0;
            for (int shift : { 0, 8, 16 })
                d += std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff));
            return d;
        };
        int last = -100;
        for (int y = 0; y < area.getHeight(); ++y)
        {
            const auto* row = pixels.data() + (size_t) (y * area.getWidth());
            bool ink = false;
            for (int x = 13; x < 27 && ! ink; ++x)
                ink = distance (row[x], row[9]) > 90;
            if (ink && y > last + 4)
                runs.push_back (y);
            if (ink)
                last = y;
        }
        return runs;
    }
};

// The Workspace submenu ticks its timeline entry while the timeline shows, and nothing while the
// AI assistant's workspace shows (View > Workspace > AI Assistant, its fifth entry).
TEST_F (WorkspaceMenuTicks, NoneWhileTheAssistantsWorkspaceShows)
{
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram ("French"));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());

    auto submenu = openWorkspaceSubmenu();
    ASSERT_FALSE (submenu.empty()) << "the Workspace submenu did not open" << logTail();
    velmora::test::saveScreen ("workspace-menu-timeline.png");
    const auto itemHeight = windowBounds (submenu).getHeight() / 5;
    const auto onTimeline = ticks (submenu);
    // The picture's one tick, on the first entry: the reading sees ticks at all.
    ASSERT_EQ (onTimeline.size(), 1u) << "ticks at the submenu's rows " << ::testing::PrintToString (onTimeline);
    EXPECT_LT (onTimeline.front(), itemHeight) << "the tick is not on the timeline's entry";

    // Its fifth entry: the AI assistant's workspace.
    run ("xdotool key --delay 100 Down Down Down Down Return");
    ASSERT_TRUE (waitFor ([] { return windowTitled ("menu$").empty(); }, 5000));
    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    velmora::test::saveScreen ("workspace-menu-chose-ai-assistant.png");
    submenu = openWorkspaceSubmenu();
    ASSERT_FALSE (submenu.empty()) << "the Workspace submenu did not open again" << logTail();
    velmora::test::saveScreen ("workspace-menu-ai-assistant.png");
    const auto onAssistant = ticks (submenu);
    EXPECT_TRUE (onAssistant.empty()) << "the submenu ticks an entry while the AI assistant's workspace shows, at its rows "
                                      << ::testing::PrintToString (onAssistant) << " (entries " << itemHeight << " px high)";
    run ("xdotool key Escape Escape");
    EXPECT_FALSE (program->hasEnded()) << logTail();
}

class OpenChooserKeys : public UnderOpenbox
{
};

// File > Open (Ctrl+O) in German: the chooser's keyboard focus starts in its file name field, and
// Return on a typed name of an existing song, or on its full path, opens that song as the Open
// button does: Ctrl+S then writes that song's file. Pictures: ui-snapshots/open-chooser-*.png.
TEST_F (OpenChooserKeys, ReturnOnATypedNameOrPathOpensTheSong)
{
    struct Row
    {
        const char* name;
        bool fullPath; // else the file's name alone, in the chooser's first folder (the song's)
    };
    const auto title = tableText ("Open Project", "German").toStdString();
    ASSERT_FALSE (title.empty());
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram ("German"));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());
    for (const auto& row : { Row { "name", false }, Row { "full-path", true } })
    {
        SCOPED_TRACE (row.name);
        // The other song, beside the one open, written by the test (its leading space).
        const auto other = songFile.getSiblingFile (juce::String ("zweites-lied-") + row.name + ".vlmx");
        ASSERT_TRUE (other.replaceWithText (" " + song().toJsonText()));
        ASSERT_TRUE (activate (mainWindow));
        std::string chooser;
        for (int attempt = 0; attempt < 3 && chooser.empty(); ++attempt)
        {
            run ("xdotool key ctrl+o");
            waitFor ([&] { return ! (chooser = windowTitled (title)).empty(); }, 6000);
        }
        ASSERT_FALSE (chooser.empty()) << "Ctrl+O opened no chooser" << logTail();
        std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        // Keys to the chooser as they come: no click first.
        const auto typed = row.fullPath ? other.getFullPathName() : other.getFileName();
        run ("xdotool type --delay 30 '" + typed.toStdString() + "'");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        velmora::test::saveScreen (juce::String ("open-chooser-typed-") + row.name + ".png");
        run ("xdotool key Return");
        const bool closed = waitFor ([&] { return windowTitled (title).empty(); }, 10000);
        velmora::test::saveScreen (juce::String ("open-chooser-after-return-") + row.name + ".png");
        ASSERT_TRUE (closed) << "Return on the typed " << row.name << " left the chooser open";
        ASSERT_TRUE (waitFor ([&] { return recentFiles().contains (other.getFullPathName()); }, 20000))
            << "Return on the typed " << row.name << " opened no song" << logTail();
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        ASSERT_TRUE (activate (mainWindow));
        run ("xdotool key ctrl+s");
        EXPECT_TRUE (waitFor ([&] { return ! other.loadFileAsString().startsWithChar (' '); }, 10000))
            << "Ctrl+S after the open did not write " << other.getFileName() << ": it is not the song open";
    }
    EXPECT_FALSE (program->hasEnded()) << logTail();
}

class EffectWindowsOfADeletedTrack : public UnderOpenbox
{
};

// Each effect window of the inspector (EQ, compressor, reverb, delay), opened for the drums track
// by a double click on its card, closes once Delete Track in the track header's menu removes that
// track: no window is left moving its controls for a track the song no longer holds. Ctrl+Z brings
// the track back for the next window. Pictures: ui-snapshots/effect-window-deleted-track-*.png.
TEST_F (EffectWindowsOfADeletedTrack, CloseWithTheirTrack)
{
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram ("Portuguese"));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());
    struct Row
    {
        const char* name;
        juce::Point<int> card;
    };
    for (const auto& row : { Row { "eq", eqCard }, Row { "compressor", compressorCard }, Row { "reverb", reverbCard }, Row { "delay", delayCard } })
    {
        SCOPED_TRACE (row.name);
        click ({ 24, 20 }); // the main window's title bar: the main window active again
        click (drumsClip);  // the drums track selected
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const auto window = open ([&] { click (row.card, 2); });
        ASSERT_FALSE (window.empty()) << "the window did not open" << logTail();
        // Aside, clear of the track headers.
        run ("xdotool windowmove " + window + " " + std::to_string (main.x + 760) + " " + std::to_string (main.y + 420));
        std::this_thread::sleep_for (std::chrono::milliseconds (500));

        // Delete Track, the seventh entry of the drums header's menu.
        ASSERT_TRUE (activate (mainWindow));
        pointAt (main + drumsHeader);
        run ("xdotool click 3");
        ASSERT_TRUE (waitFor ([] { return ! windowTitled ("menu$").empty(); }, 5000)) << "the track menu did not open";
        pointAt ({ 4, 1076 });
        run ("xdotool key --delay 60 Down Down Down Down Down Down Down Return");
        const bool closed = waitFor ([&]
                                     {
                                         const auto shown = programWindows();
                                         return std::find (shown.begin(), shown.end(), window) == shown.end();
                                     },
                                     5000);
        velmora::test::saveScreen (juce::String ("effect-window-deleted-track-") + row.name + ".png");
        EXPECT_TRUE (closed) << "the " << row.name << " window of the deleted track stays open, its controls writing nowhere";
        if (! closed)
            ASSERT_TRUE (closeByWindowManager (window));

        // The track back.
        ASSERT_TRUE (activate (mainWindow));
        run ("xdotool key ctrl+z");
        std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    }
    // Nothing was written to the other track, and the drums came back as they were.
    const auto written = saveByKeys();
    ASSERT_NE (written, nullptr) << logTail();
    ASSERT_EQ (written->tracks.size(), 2u);
    EXPECT_EQ (written->tracks[0].id, "drums");
    EXPECT_TRUE (written->tracks[0].reverb.enabled);
    EXPECT_EQ (juce::JSON::toString (written->tracks[1].reverb.toVar()), juce::JSON::toString (song().tracks[1].reverb.toVar()));
    EXPECT_FALSE (program->hasEnded()) << logTail();
}

class MainWindowUnderARestartedManager : public FirstOpeningWorld
{
};

// The main window draws its own title bar: whenever openbox takes it in (started before the
// program, after it, and again after it was killed, three times) the window is framed with no
// title bar of the window manager's, and it stays where the user moved it (xdotool's move, as a
// drag does), also through clicks on its title bar; a question opened then (the inspector's
// "+ Add Effect" with no effect plug-in scanned, titled in the world's language) and the score
// window open centred over it. Pictures: ui-snapshots/main-window-restarted-*.png.
TEST_P (MainWindowUnderARestartedManager, KeepsItsOwnTitleBarAndItsPlace)
{
    const auto& world = GetParam();
    ASSERT_NO_FATAL_FAILURE (startWorld (world));
    const auto expectNoTitleBarOfTheManager = [&] (const juce::String& picture)
    {
        // openbox names the frame it keeps once it has decorated (or not) the window.
        std::vector<int> frame;
        waitFor ([&] { frame = frameExtents (mainWindow); return frame[2] == 0 && ! output ("xprop -id " + mainWindow + " _NET_FRAME_EXTENTS").empty(); }, 5000);
        velmora::test::saveScreen (picture);
        EXPECT_EQ (frame[2], 0) << "the window manager puts its title bar over the main window's own (frame "
                                << output ("xprop -id " + mainWindow + " _NET_FRAME_EXTENTS") << ")";
    };
    ASSERT_NO_FATAL_FAILURE (expectNoTitleBarOfTheManager ("main-window-restarted-" + juce::String (world.name) + "-0.png"));

    // The user's place for it, off the screen's centre.
    const juce::Point<int> place (300, 120);
    run ("xdotool windowmove " + mainWindow + " " + std::to_string (place.x) + " " + std::to_string (place.y));
    ASSERT_TRUE (waitFor ([&] { return windowBounds (mainWindow).getPosition() == place; }, 5000))
        << "the main window did not move: " << windowBounds (mainWindow).toString();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    for (int restart = 1; restart <= 3; ++restart)
    {
        SCOPED_TRACE ("restart " + std::to_string (restart));
        ::kill (manager->pid, SIGKILL);
        ASSERT_TRUE (waitFor ([this] { return manager->hasEnded(); }, 10000)) << "openbox did not end";
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        ASSERT_NO_FATAL_FAILURE (startManager());
        ASSERT_NO_FATAL_FAILURE (awaitMainActive (true));
        ASSERT_NO_FATAL_FAILURE (expectNoTitleBarOfTheManager ("main-window-restarted-" + juce::String (world.name) + "-" + juce::String (restart) + ".png"));

        // Where the user left it, for a while: the window manager and the toolkit have settled.
        for (int look = 0; look < 10; ++look)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            const auto at = windowBounds (mainWindow).getPosition();
            ASSERT_LE (at.getDistanceFrom (place), 2) << "the main window moved from " << place.toString() << " to " << at.toString();
        }
        // Clicks on its title bar (a press without a drag) leave it there too.
        main = windowBounds (mainWindow).getPosition();
        for (int press = 0; press < 3; ++press)
        {
            click ({ 24 + 40 * press, 12 });
            std::this_thread::sleep_for (std::chrono::milliseconds (400));
            const auto at = windowBounds (mainWindow).getPosition();
            ASSERT_LE (at.getDistanceFrom (place), 2) << "a click on its title bar moved the main window from " << place.toString() << " to "
                                                      << at.toString() << ", with no move of the user's";
        }
        // A question now opens over it.
        const auto mainArea = windowBounds (mainWindow);
        main = mainArea.getPosition();
        const auto alert = open ([this] { click (addEffectButton); });
        if (alert.empty())
            velmora::test::saveScreen ("main-window-restarted-" + juce::String (world.name) + "-" + juce::String (restart) + "-no-question.png");
        ASSERT_FALSE (alert.empty()) << "the question did not open (the main window, left at " << place.toString() << ", stands at "
                                     << windowBounds (mainWindow).getPosition().toString() << ")" << logTail();
        EXPECT_EQ (juce::String (output ("xdotool getwindowname " + alert)).trim(), tableText ("No Effect Plugins", world.language));
        juce::Rectangle<int> area;
        std::vector<int> frame;
        const auto centred = [&]
        {
            area = windowBounds (alert);
            frame = frameExtents (alert);
            const auto off = area.getCentre() - mainArea.getCentre();
            return std::abs (off.x) <= frame[0] + frame[1] + 1 && std::abs (off.y) <= frame[2] + frame[3] + 1;
        };
        waitFor (centred, 5000);
        velmora::test::saveScreen ("main-window-restarted-" + juce::String (world.name) + "-" + juce::String (restart) + "-question.png");
        EXPECT_TRUE (centred()) << "the question " << area.toString() << " is not centred over the main window " << mainArea.toString();
        ASSERT_TRUE (closeByWindowManager (alert)) << "the window manager did not close the question";
        EXPECT_LE (windowBounds (mainWindow).getPosition().getDistanceFrom (place), 2) << "the main window moved: " << windowBounds (mainWindow).toString();

        // So does the score window (the toolbar's score button, left of the settings button, which
        // is wider in Portuguese), by the window manager's frame at most.
        click ({ 24, 12 });
        const auto score = open ([this] { click ({ 1400 - 272, 40 + 29 }); });
        if (score.empty())
            velmora::test::saveScreen ("main-window-restarted-" + juce::String (world.name) + "-" + juce::String (restart) + "-no-score.png");
        ASSERT_FALSE (score.empty()) << "the score window did not open" << logTail();
        juce::Rectangle<int> scoreArea;
        std::vector<int> scoreFrame;
        const auto scoreCentred = [&]
        {
            scoreArea = windowBounds (score);
            scoreFrame = frameExtents (score);
            const auto off = scoreArea.getCentre() - mainArea.getCentre();
            return std::abs (off.x) <= scoreFrame[0] + scoreFrame[1] + 1 && std::abs (off.y) <= scoreFrame[2] + scoreFrame[3] + 1;
        };
        waitFor (scoreCentred, 5000);
        velmora::test::saveScreen ("main-window-restarted-" + juce::String (world.name) + "-" + juce::String (restart) + "-score.png");
        EXPECT_TRUE (scoreCentred()) << "the score window " << scoreArea.toString() << " is not centred over the main window " << mainArea.toString();
        ASSERT_TRUE (closeByWindowManager (score)) << "the window manager did not close the score window";
    }
    EXPECT_FALSE (program->hasEnded()) << logTail();
}

INSTANTIATE_TEST_SUITE_P (Worlds, MainWindowUnderARestartedManager,
                          ::testing::Values (FirstOpening { "KoreanManagerFirst", true, "Korean" },
                                             FirstOpening { "PortugueseManagerLater", false, "Portuguese" }),
                          [] (const ::testing::TestParamInfo<FirstOpening>& info) { return std::string (info.param.name); });

class AddToCollectionRoad : public UnderOpenbox
{
};

// The drums header's menu, Add to Collection, and the first collection of the menu that follows
// (the one the program made itself), by keys, in Korean: the entry stored in vst-collections.json
// names the built-in synth in the language, as the inspector does.
TEST_F (AddToCollectionRoad, TheBuiltInSynthsEntryIsNamedInTheLanguage)
{
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram ("Korean"));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());
    const auto store = appData.getChildFile ("vst-collections.json");
    const auto menus = []
    {
        auto ids = juce::StringArray::fromLines (juce::String (output ("xdotool search --onlyvisible --name '^menu$'")).trim());
        ids.removeEmptyStrings();
        return ids.size();
    };
    pointAt (main + drumsHeader);
    run ("xdotool click 3");
    ASSERT_TRUE (waitFor ([&] { return menus() == 1; }, 5000)) << "the track menu did not open";
    pointAt ({ 4, 1076 });
    run ("xdotool key --delay 60 Down Down Down Return");
    // The collections' menu in its turn.
    ASSERT_TRUE (waitFor ([&] { return menus() == 1; }, 5000)) << "Add to Collection showed no menu of collections" << logTail();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    velmora::test::saveScreen ("add-to-collection-korean.png");
    run ("xdotool key --delay 60 Down Return");
    juce::var entries;
    ASSERT_TRUE (waitFor ([&]
                          {
                              const auto root = juce::JSON::parse (store.loadFileAsString());
                              entries = root["collections"][0]["entries"];
                              return entries.isArray() && entries.size() > 0;
                          },
                          10000))
        << "nothing was added to the first collection:\n" << store.loadFileAsString() << logTail();
    EXPECT_EQ (entries[entries.size() - 1]["label"].toString(), tableText ("Built-in Synth", "Korean"))
        << "the entry is named for the built-in synth in another language";
    EXPECT_FALSE (program->hasEnded()) << logTail();
}

// Track changes by the editor's own road (the track header's menu: Add Track and the first preset
// of the Choose Instrument dialog, Delete Track; then Ctrl+Z and Ctrl+Y) on a song of a 10-minute
// audio clip and 16 built-in tracks, with the loop playing and then stopped: the program's resident
// memory after the 200th change of each stretch differs from that after its 10th by at most 5 % of
// the song's own memory (its clip's samples at the device rate) plus 20 MB, and 10 s after the last
// change while playing it is back within that bound of the first change's. Once more with two of
// the tracks playing the fixture synth plug-in.
class TrackChangeMemory : public TrackChangeRun, public ::testing::WithParamInterface<bool>
{
protected:
    static constexpr int clipSeconds = 600, builtInTracks = 16, changesPerStretch = 200, menuPairs = 5;
    static constexpr double deviceRate = 48000.0;

    // Ten minutes of stereo tone at the device rate, as 16-bit WAV.
    static bool writeClip (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), deviceRate, 2, 16, {}, 0));
        if (writer == nullptr)
            return false;
        juce::AudioBuffer<float> second (2, (int) deviceRate);
        for (int i = 0; i < second.getNumSamples(); ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * 220.0 * i / deviceRate;
            second.setSample (0, i, 0.2f * (float) std::sin (phase));
            second.setSample (1, i, 0.2f * (float) std::sin (1.5 * phase));
        }
        for (int s = 0; s < clipSeconds; ++s)
            if (! writer->writeFromAudioSampleBuffer (second, 0, second.getNumSamples()))
                return false;
        return true;
    }

    MusicProject changesSong (const juce::File& clipFile, const juce::File& synth) const
    {
        MusicProject made;
        made.tracks.clear();
        Track audio;
        audio.id = "recording";
        audio.name = "Recording";
        audio.role = "audio";
        audio.instrument.kind = "audio";
        audio.instrument.preset = "Audio";
        AudioClip take;
        take.id = "take";
        take.name = "Take";
        take.filePath = clipFile.getFullPathName();
        take.lengthTick = (int) (clipSeconds * made.tempoBpm / 60.0 * made.ppq);
        audio.audioClips.push_back (take);
        made.tracks.push_back (audio);
        for (int t = 0; t < builtInTracks; ++t)
        {
            Track track;
            track.id = "t" + juce::String (t);
            track.name = "Track " + juce::String (t + 1);
            track.instrument = MusicInstrument::builtinSynth (t * 5 % 128);
            // The last two play the fixture synth in the plug-in run.
            if (GetParam() && t >= builtInTracks - 2)
            {
                track.instrument.kind = "vst3";
                track.instrument.pluginId = synth.getFullPathName();
                track.instrument.preset = "Fixture"; // the plug-in's own name once it runs
            }
            track.clips.push_back (loopClip (made, t, [t] (int n) { return 48 + (n * 5 + t) % 30; }));
            made.tracks.push_back (track);
        }
        loopOverFourBars (made);
        return made;
    }

    // Add Track from the header's menu, then the dialog's first preset (Piano, a built-in one).
    void addTrackByMenu()
    {
        const auto dialog = open ([this] { trackMenu ("Down Return"); });
        ASSERT_FALSE (dialog.empty()) << "the Choose Instrument dialog did not open" << logTail();
        const auto closed = [&]
        {
            const auto shown = programWindows();
            return std::find (shown.begin(), shown.end(), dialog) == shown.end();
        };
        // The dialog's window is its content (the window manager draws the title bar); the first
        // preset tile starts 283 pixels down, 20 across, and is 56 high. Clicked again when the
        // click went by unseen (the window still being placed on a busy machine), as a user does.
        for (int attempt = 0; attempt < 4 && ! closed(); ++attempt)
        {
            pointAt (windowBounds (dialog).getPosition() + juce::Point<int> { 120, 311 });
            run ("xdotool click 1");
            waitFor (closed, 3000 + 2000 * attempt);
        }
        ASSERT_TRUE (closed()) << "the preset did not close the dialog";
    }

    // The changes of one stretch; the resident memory after its 1st, 10th and last.
    struct Stretch
    {
        double first = 0.0, tenth = 0.0, last = 0.0;
    };

    void changes (Stretch& stretch)
    {
        for (int change = 1; change <= changesPerStretch; ++change)
        {
            SCOPED_TRACE ("change " + std::to_string (change));
            if (change <= 2 * menuPairs && change % 2 == 1)
                ASSERT_NO_FATAL_FAILURE (addTrackByMenu());
            else if (change <= 2 * menuPairs)
                ASSERT_NO_FATAL_FAILURE (trackMenu ("Down Down Down Down Down Down Down Return"));
            else
                run (change % 2 == 1 ? "xdotool key ctrl+z" : "xdotool key ctrl+y");
            ASSERT_TRUE (rebuildEnded()) << "the change started no rebuild that ended" << logTail();
            if (change == 1)
                stretch.first = residentMb();
            else if (change == 10)
                stretch.tenth = residentMb();
        }
        stretch.last = residentMb();
    }
};

TEST_P (TrackChangeMemory, StaysWhereItWasAfterTwoHundredChangesPlayingAndStopped)
{
    const auto synth = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3");
    if (GetParam())
    {
        ASSERT_TRUE (synth.isDirectory()) << synth.getFullPathName();
        const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
        SettingsFile settings;
        settings.setValue ("plugins.vstFolders", synth.getParentDirectory().getFullPathName());
        ASSERT_TRUE (settings.saveIfNeeded());
    }
    const auto clipFile = scratch->folder().getChildFile ("take.wav");
    ASSERT_TRUE (writeClip (clipFile));
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram ("English", true, changesSong (clipFile, synth)));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());
    {
        const auto opened = appData.getChildFile ("velmora.log").loadFileAsString();
        ASSERT_FALSE (opened.contains ("[Audio] Cannot read")) << logTail();
        if (GetParam())
            ASSERT_TRUE (opened.contains ("track=Track 16 plugin=Velmora Test Synth ")) << "the fixture synth does not run" << logTail();
    }
    countNew ("output signal: yes");

    // The song's own memory: the clip's samples as the engine holds them (float, at the device rate).
    const double songMb = clipSeconds * deviceRate * 2 * sizeof (float) / (1024.0 * 1024.0);
    const double bound = 0.05 * songMb + 20.0;

    run ("xdotool key space");
    ASSERT_TRUE (waitFor ([this] { return countNew ("output signal: yes") > 0; }, 10000)) << "the song does not play" << logTail();
    Stretch playing;
    ASSERT_NO_FATAL_FAILURE (changes (playing));
    std::this_thread::sleep_for (std::chrono::seconds (10));
    const auto settled = residentMb();

    run ("xdotool key space");
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    Stretch stopped;
    ASSERT_NO_FATAL_FAILURE (changes (stopped));

    const auto report = "resident MB playing: 1st " + std::to_string (playing.first) + ", 10th " + std::to_string (playing.tenth) + ", 200th "
                        + std::to_string (playing.last) + ", 10 s later " + std::to_string (settled) + "; stopped: 10th "
                        + std::to_string (stopped.tenth) + ", 200th " + std::to_string (stopped.last) + "; bound "
                        + std::to_string (bound);
    EXPECT_LE (std::abs (playing.last - playing.tenth), bound) << report;
    EXPECT_LE (std::abs (settled - playing.first), bound) << report;
    EXPECT_LE (std::abs (stopped.last - stopped.tenth), bound) << report;
    EXPECT_FALSE (program->hasEnded()) << logTail();
    std::printf ("%s\n", report.c_str());
}

INSTANTIATE_TEST_SUITE_P (Songs, TrackChangeMemory, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& info) { return std::string (info.param ? "TwoPluginTracks" : "BuiltInTracks"); });

// Delete Track on the first of six tracks playing the fixture synth (four with the fixture gain as
// their insert), or a change of its instrument, then Ctrl+Z and Ctrl+Y through the window while
// the loop plays: each change takes a track of two plug-in instances out or brings it back, or
// swaps the track's instrument. The program's resident memory after the last change, and 10 s
// after it with the loop still playing, stays within 1.05 times that after the 10th plus 20 MB.
class PluginTrackChangeMemory : public TrackChangeRun
{
protected:
    static constexpr int pluginTracks = 6, withInsert = 4;

    static MusicProject pluginSong (const juce::File& synth, const juce::File& gain)
    {
        MusicProject made;
        made.tracks.clear();
        for (int t = 0; t < pluginTracks; ++t)
        {
            Track track;
            track.id = "p" + juce::String (t);
            track.name = "Track " + juce::String (t + 1);
            track.instrument.kind = "vst3";
            track.instrument.pluginId = synth.getFullPathName();
            track.instrument.preset = "Fixture";
            if (t < withInsert)
            {
                FxSlot slot;
                slot.pluginId = gain.getFullPathName();
                slot.pluginName = "Velmora Test Gain";
                track.fxChain.push_back (slot);
            }
            track.clips.push_back (loopClip (made, t, [t] (int n) { return 48 + (n * 7 + t * 3) % 30; }));
            made.tracks.push_back (track);
        }
        loopOverFourBars (made);
        return made;
    }

    // Takes step (the change Ctrl+Z and Ctrl+Y then take back and forth) on the first track while
    // the loop plays, then the 200 changes.
    void cycleWhilePlaying (const char* stepName, const std::function<void()>& step, int changes)
    {
        const auto fixtures = juce::File (VELMORA_FIXTURE_VST3_DIR);
        const auto synth = fixtures.getChildFile ("Velmora Test Synth.vst3");
        const auto gain = fixtures.getChildFile ("Velmora Test Gain.vst3");
        ASSERT_TRUE (synth.isDirectory()) << synth.getFullPathName();
        ASSERT_TRUE (gain.isDirectory()) << gain.getFullPathName();
        {
            const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
            SettingsFile settings;
            settings.setValue ("plugins.vstFolders", fixtures.getFullPathName());
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        ASSERT_NO_FATAL_FAILURE (startManager());
        ASSERT_NO_FATAL_FAILURE (startProgram ("English", true, pluginSong (synth, gain)));
        ASSERT_NO_FATAL_FAILURE (awaitMainActive());
        {
            const auto opened = appData.getChildFile ("velmora.log").loadFileAsString();
            for (int t = 1; t <= pluginTracks; ++t)
                ASSERT_TRUE (opened.contains ("track=Track " + juce::String (t) + " plugin=Velmora Test Synth "))
                    << "the fixture synth does not run on track " << t << logTail();
            for (int t = 1; t <= withInsert; ++t)
                ASSERT_TRUE (opened.contains ("Project load FX ms: track=Track " + juce::String (t) + " plugin=Velmora Test Gain "))
                    << "the fixture gain does not run on track " << t << logTail();
        }
        countNew ("output signal: yes");
        run ("xdotool key space");
        ASSERT_TRUE (waitFor ([this] { return countNew ("output signal: yes") > 0; }, 10000)) << "the song does not play" << logTail();

        ASSERT_NO_FATAL_FAILURE (step());
        ASSERT_TRUE (rebuildEnded()) << stepName << " started no rebuild that ended" << logTail();
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        click ({ 24, 12 }); // the main window's title bar: the keys go to the main window

        double tenth = 0.0, last = 0.0;
        for (int change = 1; change <= changes; ++change)
        {
            SCOPED_TRACE ("change " + std::to_string (change));
            run (change % 2 == 1 ? "xdotool key ctrl+z" : "xdotool key ctrl+y");
            ASSERT_TRUE (rebuildEnded()) << "the key started no rebuild that ended" << logTail();
            if (change == 10)
                tenth = residentMb();
        }
        last = residentMb();
        std::this_thread::sleep_for (std::chrono::seconds (10));
        const auto settled = residentMb();

        const auto bound = 1.05 * tenth + 20.0;
        const auto report = std::string (stepName) + ": resident MB: 10th change " + std::to_string (tenth) + ", " + std::to_string (changes)
                            + "th " + std::to_string (last) + ", 10 s later "
                            + std::to_string (settled) + "; bound " + std::to_string (bound);
        EXPECT_LE (last, bound) << report;
        EXPECT_LE (settled, bound) << report;
        EXPECT_FALSE (program->hasEnded()) << logTail();
        std::printf ("%s\n", report.c_str());
    }
};

TEST_F (PluginTrackChangeMemory, UndoAndRedoOfAPluginTrackDeleteWhilePlayingKeepMemoryWhereItWas)
{
    cycleWhilePlaying ("Delete Track", [this] { trackMenu ("Down Down Down Down Down Down Down Return", 0); }, 200);
}

// The same with a change of the first track's instrument (to a built-in one through the dialog),
// 500 changes: an undo that loads a new instance each time instead of taking back the one the
// change retired grows about 12 MB a hundred. (The bench runs 1,000.)
TEST_F (PluginTrackChangeMemory, UndoAndRedoOfAPluginInstrumentChangeWhilePlayingKeepMemoryWhereItWas)
{
    cycleWhilePlaying ("Change Instrument", [this] { changeToFirstBuiltIn (0); }, 500);
}

// A song whose first track plays the fixture tone instrument (whose own editor is the generic one)
// and whose second a built-in synth, looping. Ctrl+S; a drag in the instrument's editor window;
// the editor closed; the track deleted (or its instrument changed to a built-in one) through
// the track menu; Ctrl+Z; Ctrl+S: the track plays the tone instrument again and the song holds the
// state the drag left, not the state of the first save. Stopped and while the loop plays.
class PluginEditSurvivesUndo : public TrackChangeRun, public ::testing::WithParamInterface<bool>
{
protected:
    // In the tone instrument's editor window: the height of its first parameter's slider and the
    // slider's ends.
    static constexpr int editorSliderRow = 20, editorSliderLeft = 140, editorSliderRight = 284;

    static MusicProject toneSong (const juce::File& tone)
    {
        MusicProject made;
        made.tracks.clear();
        Track first;
        first.id = "tone";
        first.name = "Tone";
        first.instrument.kind = "vst3";
        first.instrument.pluginId = tone.getFullPathName();
        first.instrument.preset = "Velmora Tone Fixture";
        first.clips.push_back (loopClip (made, 0, [] (int n) { return 60 + n % 12; }));
        made.tracks.push_back (first);
        Track second;
        second.id = "piano";
        second.name = "Piano";
        second.clips.push_back (loopClip (made, 1, [] (int n) { return 48 + n % 7; }));
        made.tracks.push_back (second);
        loopOverFourBars (made);
        return made;
    }

    // The first track's instrument state in the song Ctrl+S writes (a fresh save each time).
    juce::MemoryBlock savedState (juce::String& pluginId)
    {
        markUnsaved (toneSong (juce::File (VELMORA_TONE_FIXTURE_BUNDLE)));
        const auto written = saveByKeys();
        if (written == nullptr || written->tracks.empty())
        {
            ADD_FAILURE() << "Ctrl+S wrote no song" << logTail();
            return {};
        }
        pluginId = written->tracks.front().instrument.pluginId;
        return written->tracks.front().instrument.state;
    }
};

TEST_P (PluginEditSurvivesUndo, AnEditorEditComesBackWithTheUndoOfTheTracksDeleteAndOfItsInstrumentChange)
{
    const bool playing = GetParam();
    const juce::File tone (VELMORA_TONE_FIXTURE_BUNDLE);
    const auto fixtures = juce::File (VELMORA_FIXTURE_VST3_DIR);
    ASSERT_TRUE (tone.isDirectory()) << tone.getFullPathName();
    {
        const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
        SettingsFile settings;
        settings.setValue ("plugins.vstFolders", tone.getParentDirectory().getFullPathName() + ";" + fixtures.getFullPathName());
        ASSERT_TRUE (settings.saveIfNeeded());
    }
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram ("English", true, toneSong (tone)));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());
    ASSERT_TRUE (appData.getChildFile ("velmora.log").loadFileAsString().contains ("track=Tone plugin=Velmora Tone Fixture "))
        << "the tone instrument does not run" << logTail();
    if (playing)
    {
        countNew ("output signal: yes");
        run ("xdotool key space");
        ASSERT_TRUE (waitFor ([this] { return countNew ("output signal: yes") > 0; }, 10000)) << "the song does not play" << logTail();
    }

    // A drag of the editor's first slider (Expression) from one end to the other (towards its
    // left end, its value 0, unless told); false when it moved nothing.
    int pass = 0;
    const auto editInEditor = [&] (bool towardsLeft)
    {
        // The instrument's editor: a click on the row's instrument name. A click on the name of
        // a track whose editor shows already (a change of instrument can leave it open) brings no
        // new window: that one is found by its title.
        auto editor = open ([this] { click (trackName); });
        if (editor.empty())
            editor = windowTitled ("Tone - Velmora Tone Fixture");
        // Above the main window, which the click before the save raised.
        if (! editor.empty())
            activate (editor);
        if (editor.empty())
        {
            velmora::test::saveScreen ("plugin-edit-undo-no-editor-" + juce::String (pass) + ".png");
            ADD_FAILURE() << "the instrument's editor did not open" << logTail();
            return false;
        }
        // Where the editor settles: on a loaded machine the window manager maps it late and the
        // program puts it back over the main window, so a place read at once can be left behind.
        auto area = windowBounds (editor);
        for (int i = 0; i < 25; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            const auto now = windowBounds (editor);
            if (now == area)
                break;
            area = now;
        }
        // The editor's slider row lies over the main window's bottom edge: the press is the
        // editor's only while the window manager stacks it above the main window.
        const auto aboveMain = [&]
        {
            const auto order = stacking();
            const auto at = [&order] (unsigned long id) { return std::find (order.begin(), order.end(), id) - order.begin(); };
            return at (idOf (editor)) < (long) order.size() && at (idOf (editor)) > at (idOf (mainWindow));
        };
        for (int attempt = 0; attempt < 5 && ! waitFor (aboveMain, 1000); ++attempt)
            activate (editor);
        if (! aboveMain())
        {
            velmora::test::saveScreen ("plugin-edit-undo-editor-below-" + juce::String (pass) + ".png");
            ADD_FAILURE() << "the instrument's editor stays below the main window: " << output ("xprop -root _NET_CLIENT_LIST_STACKING");
            return false;
        }
        velmora::test::saveScreen ("plugin-edit-undo-editor-" + juce::String (pass) + ".png");
        const int y = editorSliderRow;
        const int from = towardsLeft ? editorSliderRight : editorSliderLeft;
        const int to = towardsLeft ? editorSliderLeft : editorSliderRight;
        const auto rowPixels = [&] { return velmora::test::screenPixels (area.getX(), area.getY() + y - 12, area.getWidth(), 24); };
        const auto beforeDrag = rowPixels();
        pointAt (area.getPosition() + juce::Point<int> { from, y });
        run ("xdotool mousedown 1");
        for (int step = 1; step <= 10; ++step)
        {
            pointAt (area.getPosition() + juce::Point<int> { from + (to - from) * step / 10, y });
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
        run ("xdotool mouseup 1");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        velmora::test::saveScreen ("plugin-edit-undo-dragged-" + juce::String (pass) + ".png");
        const bool moved = rowPixels() != beforeDrag;
        EXPECT_TRUE (moved) << "the drag moved no slider of the editor";
        // The press was the editor's alone: the main window, which the later clicks aim into, stays.
        const auto mainNow = windowBounds (mainWindow).getPosition();
        EXPECT_TRUE (mainNow == main) << "the drag on the editor moved the main window from " << main.toString() << " to "
                                      << mainNow.toString();
        EXPECT_TRUE (closeByWindowManager (editor)) << "the editor did not close";
        ++pass;
        return moved && mainNow == main;
    };

    // Roads that take the edited instrument out, then Ctrl+Z: Ctrl+Z soon after the change takes
    // the retired instance back; 3 s later, once it is gone while the loop plays, the track gets a
    // new instance.
    struct Road
    {
        const char* name;
        std::function<void()> take;
        int undoAfterMs;
        bool sameInstance; // the undo takes back the instance the change retired
    };
    const Road roads[] = {
        { "Delete Track", [this] { trackMenu ("Down Down Down Down Down Down Down Return", 0); }, 300, true },
        { "Change Instrument", [this] { changeToFirstBuiltIn (0); }, 300, true },
        { "Delete Track, undone 3 s later", [this] { trackMenu ("Down Down Down Down Down Down Down Return", 0); }, 3000, false },
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (std::string (road.name) + (playing ? ", playing" : ", stopped"));
        juce::String firstId;
        const auto first = savedState (firstId);
        ASSERT_FALSE (first.isEmpty()) << "the first save holds no state of the tone instrument";
        // The other way on the second pass: the slider stands at the first drag's end.
        ASSERT_TRUE (editInEditor (pass % 2 == 0));

        // The retired instance goes 1 to 1.5 s after the change (the program's plug-in activity log
        // notes each destruction): an undo before that takes it back, one after makes a new one.
        const auto activity = appData.getChildFile ("plugin-activity.log");
        const auto destroysOfTone = [&activity]
        {
            int count = 0;
            for (const auto& line : juce::StringArray::fromLines (activity.loadFileAsString()))
                count += line.endsWith (" destroy plug-in: Velmora Tone Fixture") ? 1 : 0;
            return count;
        };
        const int destroyedBefore = destroysOfTone();
        ASSERT_NO_FATAL_FAILURE (road.take());
        ASSERT_TRUE (rebuildEnded()) << road.name << " started no rebuild that ended" << logTail();
        std::this_thread::sleep_for (std::chrono::milliseconds (road.undoAfterMs));
        click ({ 24, 12 });
        run ("xdotool key ctrl+z");
        ASSERT_TRUE (rebuildEnded()) << "Ctrl+Z started no rebuild that ended" << logTail();
        {
            const auto log = appData.getChildFile ("velmora.log").loadFileAsString();
            const auto line = log.fromLastOccurrenceOf ("Project load plugin ms: track=Tone plugin=Velmora Tone Fixture ", false, false)
                                  .upToFirstOccurrenceOf ("\n", false, false);
            ASSERT_TRUE (activity.existsAsFile()) << "no plug-in activity log to tell whether the retired instance was gone";
            const bool retiredGone = destroysOfTone() > destroyedBefore;
            if (retiredGone == road.sameInstance)
                std::printf ("%s: the retired instance was %s by the undo (the machine's pace)\n", road.name, retiredGone ? "gone" : "still there");
            EXPECT_TRUE (line.contains (retiredGone ? " reused=no " : " reused=yes "))
                << "the track came back " << (retiredGone ? "on the retired instance, which was destroyed" : "on a new instance, with the retired one kept")
                << ": " << line;
        }

        juce::String againId;
        const auto again = savedState (againId);
        EXPECT_EQ (againId, firstId) << "the track does not play the tone instrument again";
        ASSERT_FALSE (again.isEmpty());
        EXPECT_NE (again.toBase64Encoding(), first.toBase64Encoding()) << "the song holds the state of the first save, not the edited one";
    }

    // Roads that bring the instrument in, an edit in its editor, then Ctrl+Z and Ctrl+Y: the
    // redo brings back the instrument as the edit left it. Change Instrument from the built-in
    // instrument A to the tone instrument B; the undo of the change back to A is the history's
    // step that must keep what B plays.
    struct InRoad
    {
        const char* name;
        std::function<void()> bringIn;
        int undoAfterMs, redoAfterMs;
    };
    const InRoad inRoads[] = {
        { "Change Instrument A to B, Ctrl+Z, Ctrl+Y", [this] { changeToPlugin ("Velmora Tone Fixture", 0); }, 300, 300 },
        { "Change Instrument A to B, Ctrl+Z, Ctrl+Y 3 s later", [this] { changeToPlugin ("Velmora Tone Fixture", 0); }, 300, 3000 },
    };
    for (const auto& road : inRoads)
    {
        SCOPED_TRACE (std::string (road.name) + (playing ? ", playing" : ", stopped"));
        // A: the first built-in instrument.
        ASSERT_NO_FATAL_FAILURE (changeToFirstBuiltIn (0));
        ASSERT_TRUE (rebuildEnded()) << "Change Instrument to A started no rebuild that ended" << logTail();
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        ASSERT_NO_FATAL_FAILURE (road.bringIn());
        ASSERT_TRUE (rebuildEnded()) << "Change Instrument to B started no rebuild that ended" << logTail();
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        // B as loaded (its Expression at 1), as Ctrl+S writes it; the keys go to the main window,
        // not to B's editor window if the change left it open.
        click ({ 24, 12 });
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        juce::String loadedId;
        const auto loaded = savedState (loadedId);
        ASSERT_TRUE (loadedId.contains ("Velmora Tone Fixture")) << "the change did not bring B in: " << loadedId;
        ASSERT_TRUE (editInEditor (true));

        click ({ 24, 12 });
        run ("xdotool key ctrl+z");
        ASSERT_TRUE (rebuildEnded()) << "Ctrl+Z started no rebuild that ended" << logTail();
        std::this_thread::sleep_for (std::chrono::milliseconds (road.redoAfterMs));
        click ({ 24, 12 });
        run ("xdotool key ctrl+y");
        ASSERT_TRUE (rebuildEnded()) << "Ctrl+Y started no rebuild that ended" << logTail();

        juce::String redoneId;
        const auto redone = savedState (redoneId);
        ASSERT_FALSE (redone.isEmpty()) << "the save after Ctrl+Y holds no state of B";
        EXPECT_EQ (redoneId, loadedId) << "Ctrl+Y did not bring B back";
        EXPECT_FALSE (redone == loaded)
            << "after Ctrl+Z and Ctrl+Y the song holds B as it was loaded: the edit made in B's editor is lost";
    }
    EXPECT_FALSE (program->hasEnded()) << logTail();
}

INSTANTIATE_TEST_SUITE_P (StoppedAndPlaying, PluginEditSurvivesUndo, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? std::string ("Playing") : std::string ("Stopped"); });

// Plug-ins that fault in their lifecycle (the lifecycle fixtures: one whose activation faults from
// its second call on, one that faults in IComponent::terminate): a song of the fixture instrument
// on its first track and a built-in track below, Delete Track on the first while the loop plays,
// then 30 cycles of Ctrl+Z and Ctrl+Y through the window (resting 2 s after each of the first three
// redos) and a last Ctrl+Z. The window answers
// (its track menu opens) within 1 s after the cycles, Ctrl+S writes the song with every track,
// SIGTERM ends the program with status 0 and no crash record is written.
class LifecycleFaultTrackChanges : public TrackChangeRun
{
protected:
    static constexpr int cycles = 30;
    std::vector<double> residentAfterChange; // MB, after each Ctrl+Z or Ctrl+Y of runCycles
    std::function<void()> afterEachChange;   // run once each change's rebuild ended

    static MusicProject faultSong (const juce::File& instrument)
    {
        MusicProject made;
        made.tracks.clear();
        for (int t = 0; t < 2; ++t)
        {
            Track track;
            track.id = "t" + juce::String (t);
            track.name = "Track " + juce::String (t + 1);
            if (t == 0)
            {
                track.instrument.kind = "vst3";
                track.instrument.pluginId = instrument.getFullPathName();
                track.instrument.preset = "Fixture";
            }
            track.clips.push_back (loopClip (made, t, [t] (int n) { return 48 + (n * 5 + t * 7) % 30; }));
            made.tracks.push_back (track);
        }
        loopOverFourBars (made);
        return made;
    }

    // The crash records a fault outside the guards leaves.
    bool crashRecorded() const
    {
        return appData.getChildFile ("velmora-crash.log").exists()
               || appData.getChildFile ("crash-dumps").getNumberOfChildFiles (juce::File::findFiles) > 0;
    }

    void runCycles (const juce::File& instrument)
    {
        {
            const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
            SettingsFile settings;
            settings.setValue ("plugins.vstFolders", instrument.getParentDirectory().getFullPathName());
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        const auto written = faultSong (instrument);
        ASSERT_NO_FATAL_FAILURE (startManager());
        ASSERT_NO_FATAL_FAILURE (startProgram ("English", true, written));
        ASSERT_NO_FATAL_FAILURE (awaitMainActive());
        ASSERT_TRUE (appData.getChildFile ("velmora.log").loadFileAsString().contains (
            "track=Track 1 plugin=" + instrument.getFileNameWithoutExtension() + " "))
            << "the fixture does not run on track 1" << logTail();

        countNew ("output signal: yes");
        run ("xdotool key space");
        ASSERT_TRUE (waitFor ([this] { return countNew ("output signal: yes") > 0; }, 10000)) << "the song does not play" << logTail();

        ASSERT_NO_FATAL_FAILURE (trackMenu ("Down Down Down Down Down Down Down Return", 0));
        ASSERT_TRUE (rebuildEnded()) << "Delete Track started no rebuild that ended" << logTail();
        for (int change = 1; change <= 2 * cycles + 1; ++change)
        {
            SCOPED_TRACE ("change " + std::to_string (change));
            run (change % 2 == 1 ? "xdotool key ctrl+z" : "xdotool key ctrl+y");
            ASSERT_TRUE (rebuildEnded()) << "the key started no rebuild that ended" << logTail();
            if (afterEachChange)
                afterEachChange();
            residentAfterChange.push_back (residentMb());
            // The first redos leave the deleted track's instances retired long enough (2 s) for the
            // engine to destroy them while the loop plays.
            if (change <= 6 && change % 2 == 0)
                std::this_thread::sleep_for (std::chrono::seconds (2));
            ASSERT_FALSE (program->hasEnded()) << "status " << program->status << logTail();
        }

        // The window answers: its track menu opens within 1 s of the click.
        pointAt (header (1));
        const auto clicked = std::chrono::steady_clock::now();
        run ("xdotool click 3");
        EXPECT_TRUE (waitFor ([] { return ! windowTitled ("menu$").empty(); }, 1000))
            << "the track menu did not open within 1 s" << logTail();
        std::printf ("track menu after %.0f ms\n",
                     std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - clicked).count());
        run ("xdotool key Escape");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        const auto saved = saveByKeys();
        ASSERT_NE (saved, nullptr) << "Ctrl+S wrote no song" << logTail();
        ASSERT_EQ (saved->tracks.size(), written.tracks.size()) << logTail();
        for (size_t t = 0; t < written.tracks.size(); ++t)
        {
            EXPECT_EQ (saved->tracks[t].id, written.tracks[t].id);
            EXPECT_EQ (saved->tracks[t].instrument.kind, written.tracks[t].instrument.kind);
        }

        ::kill (program->pid, SIGTERM);
        ASSERT_TRUE (waitFor ([this] { return program->hasEnded(); }, 10000)) << "SIGTERM did not end the program" << logTail();
        EXPECT_TRUE (WIFEXITED (program->status) && WEXITSTATUS (program->status) == 0) << "status " << program->status << logTail();
        EXPECT_FALSE (crashRecorded());
    }
};

TEST_F (LifecycleFaultTrackChanges, AnInstrumentThatFaultsWhenActivatedAgainIsKeptAndNeverDestroyed)
{
    const auto instrument = juce::File (VELMORA_LIFECYCLE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault On Second Prepare.vst3");
    ASSERT_TRUE (instrument.isDirectory()) << instrument.getFullPathName();
    ASSERT_NO_FATAL_FAILURE (runCycles (instrument));

    const auto log = appData.getChildFile ("velmora.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("[AudioEngine] a retired plug-in (Velmora Test Fault On Second Prepare) faulted while preparing again; "
                               "it is kept and never called again."))
        << "the fixture never faulted on its activation" << logTail();
    EXPECT_TRUE (log.contains ("TrackProcessor: keeping a faulted plug-in isolated instead of destroying it."));
    EXPECT_FALSE (log.contains ("'Velmora Test Fault On Second Prepare' crashed while being destroyed")) << "a faulted instance was destroyed";
}

TEST_F (LifecycleFaultTrackChanges, AnInstrumentThatFaultsWhileDestroyedLeavesTheSongAndItsHistoryGoingOn)
{
    const auto instrument = juce::File (VELMORA_LIFECYCLE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault On Terminate.vst3");
    ASSERT_TRUE (instrument.isDirectory()) << instrument.getFullPathName();
    ASSERT_NO_FATAL_FAILURE (runCycles (instrument));

    const auto lines = juce::StringArray::fromLines (appData.getChildFile ("velmora.log").loadFileAsString());
    int faults = 0;
    for (const auto& line : lines)
        faults += line == "PluginHost: 'Velmora Test Fault On Terminate' crashed while being destroyed; what is left of it is kept and never called again." ? 1 : 0;
    std::printf ("destruction faults: %d\n", faults);
    EXPECT_GE (faults, 3) << "the deleted track's instances were not destroyed while the loop played" << logTail();
    EXPECT_FALSE (lines.contains ("[AudioEngine] a retired plug-in threw while being destroyed"));
}

// An instrument that faults whenever its state is read once prepared (the owner fixture): muted at
// its first fault and never loaded again by the undos and redos, so 30 cycles of them stay within
// 1.05 x the resident memory of the 10th cycle + 20 MB, the faulted instance gets no call after
// its fault (the fixture logs its calls), and the alert names the track once per problem.
TEST_F (LifecycleFaultTrackChanges, AnInstrumentThatFaultsWhileItsStateIsReadIsLoadedOnceAndMemoryStays)
{
    const auto instrument = juce::File (VELMORA_OWNER_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth Fault In State Write.vst3");
    ASSERT_TRUE (instrument.isDirectory()) << instrument.getFullPathName();
    const auto calls = appData.getChildFile ("state-write.calls");
    const velmora::test::ScopedEnv callLog ("VELMORA_FIXTURE_CALL_LOG", calls.getFullPathName().toRawUTF8());
    // Each problem told comes as an alert, which the user closes before going on.
    int reports = 0, alerts = 0;
    afterEachChange = [&]
    {
        const auto log = appData.getChildFile ("velmora.log").loadFileAsString();
        int told = 0;
        for (auto at = log.indexOf ("Plugin failure: "); at >= 0; at = log.indexOf (at + 1, "Plugin failure: "))
            ++told;
        if (told == reports)
            return;
        reports = told;
        if (waitFor ([] { return ! windowTitled ("^Instrument problem$").empty(); }, 5000))
        {
            ++alerts;
            velmora::test::saveScreen ("state-write-fault-alert-" + juce::String (alerts) + ".png");
            run ("xdotool key Escape");
            waitFor ([] { return windowTitled ("^Instrument problem$").empty(); }, 3000);
        }
    };
    ASSERT_NO_FATAL_FAILURE (runCycles (instrument));
    std::printf ("problems told: %d, alerts: %d\n", reports, alerts);
    EXPECT_EQ (alerts, reports);
    juce::StringArray logLines, toldLines;
    logLines.addLines (appData.getChildFile ("velmora.log").loadFileAsString());
    for (const auto& line : logLines)
        if (line.startsWith ("Plugin failure: "))
            toldLines.add (line);
    EXPECT_EQ (reports, 1) << "the track's problem was told more than once, or never:\n" << toldLines.joinIntoString ("\n");

    ASSERT_EQ (residentAfterChange.size(), (size_t) (2 * cycles + 1));
    const auto tenth = residentAfterChange[2 * 10 - 1];
    const auto thirtieth = residentAfterChange[2 * cycles - 1];
    std::printf ("resident memory: 1st cycle %.1f MB, 10th %.1f MB, 30th %.1f MB\n", residentAfterChange[1], tenth, thirtieth);
    EXPECT_LE (thirtieth, 1.05 * tenth + 20.0) << "the memory grew over the cycles";

    const auto all = juce::StringArray::fromLines (calls.loadFileAsString().trim());
    const auto faultAt = all.indexOf ("getState fault");
    ASSERT_GE (faultAt, 0) << "the fixture never faulted: " << all.joinIntoString (", ");
    juce::StringArray after;
    for (int i = faultAt + 1; i < all.size(); ++i)
        after.add (all[i]);
    // Anything after the fault belongs to another instance, and starts with its construction.
    EXPECT_FALSE (after.contains ("getState fault")) << "loaded again and faulted again: " << all.joinIntoString (", ");
    EXPECT_TRUE (after.isEmpty() || after[0] == "construct") << "the faulted instance was called: " << all.joinIntoString (", ");

    const auto lines = juce::StringArray::fromLines (appData.getChildFile ("velmora.log").loadFileAsString());
    juce::StringArray reported;
    for (const auto& line : lines)
        if (line.startsWith ("Plugin failure: Track 1"))
        {
            EXPECT_FALSE (reported.contains (line)) << "reported again: " << line;
            reported.add (line);
        }
    std::printf ("reports for track 1:\n%s\n", reported.joinIntoString ("\n").toRawUTF8());
    EXPECT_FALSE (reported.isEmpty()) << "the track's problem was never told" << logTail();
}

// An instrument whose editor faults while it opens (in IEditController::createView, or in
// IPlugView::onSize), opened by a click on its track's instrument name while the song plays or
// rests, after the second track was muted from its menu: the answer is "Plugin UI Unavailable", the
// track is muted and the faulted instance gets no call after its fault; the window answers, the
// undo history is kept (Ctrl+Z takes the mute back, as the song Ctrl+S writes shows), Ctrl+S writes
// every track, SIGTERM ends it with status 0 and no crash record.
class EditorFaultOpenedByClick : public LifecycleFaultTrackChanges, public ::testing::WithParamInterface<std::tuple<const char*, bool>>
{
};

TEST_P (EditorFaultOpenedByClick, AnswersUnavailableMutesTheTrackAndTheSongGoesOn)
{
    {
        const auto* product = std::get<0> (GetParam());
        const bool playing = std::get<1> (GetParam());
        const auto instrument = juce::File (VELMORA_OWNER_FIXTURE_VST3_DIR).getChildFile (juce::String (product) + ".vst3");
        ASSERT_TRUE (instrument.isDirectory()) << instrument.getFullPathName();
        const auto calls = appData.getChildFile (juce::String (product).removeCharacters (" ") + ".calls");
        const velmora::test::ScopedEnv callLog ("VELMORA_FIXTURE_CALL_LOG", calls.getFullPathName().toRawUTF8());
        {
            const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
            SettingsFile settings;
            settings.setValue ("plugins.vstFolders", instrument.getParentDirectory().getFullPathName());
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        const auto written = faultSong (instrument);
        ASSERT_NO_FATAL_FAILURE (startManager());
        ASSERT_NO_FATAL_FAILURE (startProgram ("English", true, written));
        ASSERT_NO_FATAL_FAILURE (awaitMainActive());
        ASSERT_TRUE (appData.getChildFile ("velmora.log").loadFileAsString().contains ("track=Track 1 plugin=" + juce::String (product) + " "))
            << "the fixture does not run on track 1" << logTail();
        if (playing)
        {
            countNew ("output signal: yes");
            run ("xdotool key space");
            ASSERT_TRUE (waitFor ([this] { return countNew ("output signal: yes") > 0; }, 10000)) << "the song does not play" << logTail();
        }
        // The last edit before the fault: Mute Track in the second track's menu.
        ASSERT_NO_FATAL_FAILURE (trackMenu ("Down Down Down Down Down Down Down Down Return", 1));
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        {
            const auto muted = saveByKeys();
            ASSERT_NE (muted, nullptr) << "Ctrl+S wrote no song" << logTail();
            ASSERT_TRUE (muted->tracks.size() == written.tracks.size() && muted->tracks[1].muted) << "the menu did not mute the second track";
            ASSERT_NO_FATAL_FAILURE (markUnsaved (written));
        }

        click (trackName);
        // The answers, each closed by the user as it shows: "Plugin UI Unavailable" (which says the
        // track is muted), and the muted track's status alert when it comes after that one closed;
        // nothing else.
        std::set<std::string> told;
        juce::StringArray faultLines;
        // Another answer made while this one shows, seen or not: a window manager can stack it below
        // the main window, where it holds the modal state and the shown one takes no click.
        bool twoAtOnce = false;
        const auto noteASecondAnswer = [&twoAtOnce]
        {
            if (! windowTitled ("^Plugin UI Unavailable$").empty()
                && ! juce::String (output ("xdotool search --name '^(Instrument problem|Plugin Not Loaded)$'")).trim().isEmpty())
                twoAtOnce = true;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (12);
        while (std::chrono::steady_clock::now() < deadline)
        {
            noteASecondAnswer();
            for (const auto* title : { "Plugin UI Unavailable", "Instrument problem", "Plugin Not Loaded" })
            {
                const auto window = windowTitled (std::string ("^") + title + "$");
                if (window.empty())
                    continue;
                if (told.insert (title).second)
                    velmora::test::saveScreen ("editor-fault-" + juce::String (told.size()) + "-" + juce::String (product).removeCharacters (" ")
                                               + (playing ? "-playing" : "-stopped") + ".png");
                if (faultLines.isEmpty())
                    faultLines = juce::StringArray::fromLines (calls.loadFileAsString().trim());
                // Its OK button, at the alert's bottom right; Escape when the click went by unseen.
                const auto area = windowBounds (window);
                pointAt (area.getBottomRight() - juce::Point<int> { 71, 42 });
                run ("xdotool click 1");
                if (! waitFor ([&] { noteASecondAnswer(); return windowTitled (std::string ("^") + title + "$") != window; }, 3000))
                    run ("xdotool windowactivate --sync " + window + " key Escape");
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        EXPECT_TRUE (told.count ("Plugin UI Unavailable") != 0) << "no answer to the click" << logTail();
        EXPECT_FALSE (twoAtOnce) << "a second answer was made while \"Plugin UI Unavailable\" showed: stacked below the main window it "
                                    "takes the clicks meant for the one shown";
        EXPECT_TRUE (told.count ("Plugin Not Loaded") == 0) << "told the loaded plug-in was not loaded";
        velmora::test::saveScreen ("editor-fault-after-" + juce::String (product).removeCharacters (" ") + (playing ? "-playing" : "-stopped") + ".png");
        EXPECT_TRUE (windowTitled ("^Plugin UI Unavailable$").empty() && windowTitled ("^Instrument problem$").empty()
                     && windowTitled ("^Plugin Not Loaded$").empty())
            << "an answer stays open: " << output ("xdotool search --onlyvisible --name '.' getwindowname %@");
        ASSERT_FALSE (program->hasEnded()) << "status " << program->status << logTail();

        const auto log = appData.getChildFile ("velmora.log").loadFileAsString();
        EXPECT_TRUE (log.contains ("TrackProcessor: instrument crashed during processBlock - disabled.")) << "the track was not muted" << logTail();
        EXPECT_TRUE (log.contains ("Plugin failure: Track 1 / " + juce::String (product) + ": "
                                   + tableText ("The instrument crashed during playback, so this track is muted. Save your project, then reload the instrument.", "English")))
            << "the track's status was not set" << logTail();
        EXPECT_TRUE (log.contains ("PluginHost::showPluginEditor: hasEditor() caused SEH crash")
                     || log.contains ("PluginHost::showPluginEditor: sizing the editor window crashed (SEH)."))
            << logTail();

        // The window answers: its track menu opens within 1 s of the click.
        pointAt (header (1));
        run ("xdotool click 3");
        EXPECT_TRUE (waitFor ([] { return ! windowTitled ("menu$").empty(); }, 1000)) << "the track menu did not open within 1 s" << logTail();
        run ("xdotool key Escape");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        click ({ 24, 12 });
        run ("xdotool key ctrl+z");
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        const auto saved = saveByKeys();
        ASSERT_NE (saved, nullptr) << "Ctrl+S wrote no song" << logTail();
        ASSERT_EQ (saved->tracks.size(), written.tracks.size()) << logTail();
        EXPECT_TRUE (saved->tracks[0].instrument.kind == "vst3" && saved->tracks[0].instrument.pluginId.contains (product))
            << "the track kept no instrument: " << saved->tracks[0].instrument.pluginId;
        EXPECT_FALSE (saved->tracks[1].muted) << "Ctrl+Z after the editor's fault did not take back the mute made before it";

        ::kill (program->pid, SIGTERM);
        ASSERT_TRUE (waitFor ([this] { return program->hasEnded(); }, 10000)) << "SIGTERM did not end the program" << logTail();
        EXPECT_TRUE (WIFEXITED (program->status) && WEXITSTATUS (program->status) == 0) << "status " << program->status << logTail();
        EXPECT_FALSE (crashRecorded());
        const auto all = juce::StringArray::fromLines (calls.loadFileAsString().trim());
        ASSERT_FALSE (faultLines.isEmpty());
        int faultAt = -1;
        for (int i = 0; i < all.size(); ++i)
            if (all[i].endsWith (" fault"))
                faultAt = i;
        ASSERT_GE (faultAt, 0) << "the fixture never faulted: " << all.joinIntoString (", ");
        // The faulted instance is never destroyed: anything logged after its fault belongs to an
        // instance made later, and starts with that one's construction.
        EXPECT_TRUE (faultAt + 1 == all.size() || all[faultAt + 1] == "construct")
            << "the faulted instance was called after its fault: " << all.joinIntoString (", ");
    }
}

INSTANTIATE_TEST_SUITE_P (FaultPoints, EditorFaultOpenedByClick,
                          ::testing::Combine (::testing::Values ("Velmora Test Fault In Create View", "Velmora Test Fault In Editor Size"),
                                              ::testing::Bool()),
                          [] (const ::testing::TestParamInfo<std::tuple<const char*, bool>>& info)
                          {
                              return juce::String (std::get<0> (info.param)).fromFirstOccurrenceOf ("Fault In ", false, false).removeCharacters (" ").toStdString()
                                     + (std::get<1> (info.param) ? "_Playing" : "_Stopped");
                          });

// A song whose insert effect faults in its preparation opens with the insert disabled, plays, and
// ends with status 0 on SIGTERM without a crash record.
TEST_F (LifecycleFaultTrackChanges, ASongWhoseInsertFaultsWhilePreparingOpens)
{
    const auto effect = juce::File (VELMORA_LIFECYCLE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In Prepare.vst3");
    ASSERT_TRUE (effect.isDirectory()) << effect.getFullPathName();
    {
        const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
        SettingsFile settings;
        settings.setValue ("plugins.vstFolders", effect.getParentDirectory().getFullPathName());
        ASSERT_TRUE (settings.saveIfNeeded());
    }
    auto written = song();
    FxSlot slot;
    slot.pluginId = effect.getFullPathName();
    slot.pluginName = "Velmora Test Fault In Prepare";
    written.tracks[1].fxChain.push_back (slot);
    ASSERT_NO_FATAL_FAILURE (startManager());
    ASSERT_NO_FATAL_FAILURE (startProgram ("English", true, written));
    ASSERT_NO_FATAL_FAILURE (awaitMainActive());

    const auto log = appData.getChildFile ("velmora.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("TrackProcessor: FX preparation/restoration failed - disabling slot: Access violation during FX preparation"))
        << logTail();
    EXPECT_FALSE (program->hasEnded()) << "status " << program->status << logTail();
    const auto saved = saveByKeys();
    ASSERT_NE (saved, nullptr) << "Ctrl+S wrote no song" << logTail();
    ASSERT_EQ (saved->tracks.size(), written.tracks.size());
    EXPECT_EQ (saved->tracks[1].fxChain.size(), 1u) << "the disabled insert keeps its place in the song";

    ::kill (program->pid, SIGTERM);
    ASSERT_TRUE (waitFor ([this] { return program->hasEnded(); }, 10000)) << "SIGTERM did not end the program" << logTail();
    EXPECT_TRUE (WIFEXITED (program->status) && WEXITSTATUS (program->status) == 0) << "status " << program->status << logTail();
    EXPECT_FALSE (crashRecorded());
}

// The plug-in fault table: the fault-at fixtures (FaultAt.cpp) fault at one host call each, named
// by a row, on the user's road that reaches that call, stopped and while the loop plays. A song of
// the fixture instrument on its first track (or the fixture effect as the first track's insert)
// and a built-in track below. Each row: the window answers (its track menu opens within 1 s),
// Ctrl+S writes the song with every track, SIGTERM ends the program with status 0, no crash record
// is written, and the instance that faulted gets no call after its fault (the fixture's call log).
// Besides: an undo or redo after the fault shows no fault's answer again, and a plug-in blocked at
// its load makes no new instance afterwards. One program start a row: a row ends it by SIGTERM.
// A quit row saves by Ctrl+S (the song with every track), then quits as a user does: the program
// ends with status 0 within 5 s, no crash record, and the faulted instance got no call after its
// fault; the track menu's answer is not asked of a program that has quit.
struct FaultRow
{
    const char* point;  // the fixture's fault point
    const char* road;   // what the user does: "editor" (opened), "editor closed", "editor resized",
                        // "delete", "delete, keys at once", "change", "insert" (removed), "save",
                        // "quit by closing the window", "quit by File > Quit"
    bool armed;         // armed just before the road (else from the start); on the delete road with
                        // Delete Track chosen in its menu, just before its Return (the fault must
                        // then come after the edit read the instance's state), on a quit road
                        // after its save, just before the quit
    int cycles;         // Ctrl+Z / Ctrl+Y pairs after the road
    bool playing;
};

void PrintTo (const FaultRow& row, std::ostream* out)
{
    *out << row.point << " on the road \"" << row.road << "\"" << (row.playing ? ", playing" : ", stopped");
}

class PluginFaultTable : public LifecycleFaultTrackChanges, public ::testing::WithParamInterface<FaultRow>
{
protected:
    // The call log's lines of one instance, keyed "<pid> <instance>", in order.
    struct Calls
    {
        std::map<std::string, std::vector<std::string>> byInstance;
        std::vector<std::string> faulted; // instances with a FAULT line, in the order they faulted
    };

    static Calls readCalls (const juce::File& log)
    {
        Calls calls;
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
        {
            const auto words = juce::StringArray::fromTokens (line, " ", "");
            if (words.size() < 3)
                continue;
            const auto key = (words[0] + " " + words[1]).toStdString();
            const auto call = line.substring (words[0].length() + 1 + words[1].length() + 1).toStdString();
            calls.byInstance[key].push_back (call);
            if (words[2] == "FAULT")
                calls.faulted.push_back (key);
        }
        return calls;
    }

    // What each faulted instance was called with after its fault; empty when nothing.
    static std::string callsAfterFaults (const Calls& calls)
    {
        std::string found;
        for (const auto& key : calls.faulted)
        {
            const auto& list = calls.byInstance.at (key);
            const auto fault = std::find_if (list.begin(), list.end(), [] (const std::string& c) { return c.rfind ("FAULT", 0) == 0; });
            if (fault == list.end())
                continue;
            for (auto after = fault + 1; after != list.end(); ++after)
                found += "instance " + key + " after its " + *fault + ": " + *after + "\n";
        }
        return found;
    }

    MusicProject rowSong (const juce::File& instrument, const juce::File& effect, bool asInsert) const
    {
        auto made = faultSong (instrument);
        // The fixture's state (its gain) as a saved song holds it: a new instance gets it restored.
        const float gain = 0.5f;
        made.tracks[0].instrument.state = juce::MemoryBlock (&gain, sizeof (gain));
        if (asInsert)
        {
            made.tracks[0].instrument = MusicInstrument::builtinSynth (0);
            FxSlot slot;
            slot.pluginId = effect.getFullPathName();
            slot.pluginName = "Velmora Test Fault At Effect";
            made.tracks[0].fxChain.push_back (slot);
        }
        return made;
    }

    void arm() { ASSERT_TRUE (armFile.replaceWithText ("armed")); }

    // Opens the first track's instrument editor by a click on its name; the window when one showed.
    std::string openEditor()
    {
        click ({ 24, 12 });
        const auto before = programWindows();
        click (trackName);
        const auto window = newWindow (before);
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        velmora::test::saveScreen (juce::String ("plugin-fault-") + GetParam().point + (GetParam().playing ? "-playing" : "-stopped")
                                   + "-editor.png");
        return window;
    }

    // Closes what the road left open above the main window (an editor, an answer) by the window
    // manager, as a user does.
    // A window of the program above the main window (not a tooltip); empty when there is none.
    std::string otherWindow() const
    {
        for (const auto& w : programWindows())
            if (w != mainWindow && windowBounds (w).getWidth() > 60 && windowBounds (w).getHeight() > 60)
                return w;
        return {};
    }

    void closeOthers()
    {
        for (int round = 0; round < 4; ++round)
        {
            const auto other = otherWindow();
            if (other.empty())
                break;
            faultTold = faultTold || callLog.loadFileAsString().contains (" FAULT ");
            if (! closeByWindowManager (other))
                run ("xdotool key Escape");
        }
        click ({ 24, 12 });
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    // The first track selected, then the "x" of its insert's card in the Effects page.
    void removeFirstInsert()
    {
        click (trackName + juce::Point<int> { 120, 20 });
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        click (effectsTab);
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        // The insert's card comes after the four built-in ones: the cards' scroll bar dragged to
        // its right end.
        pointAt (main + effectsScrollThumb);
        run ("xdotool mousedown 1");
        for (int step = 1; step <= 6; ++step)
            pointAt (main + effectsScrollThumb + juce::Point<int> { 50 * step, 0 });
        run ("xdotool mouseup 1");
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        velmora::test::saveScreen ("plugin-fault-insert-before.png");
        click (insertRemoveButton);
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        velmora::test::saveScreen ("plugin-fault-insert-after.png");
        ASSERT_NO_FATAL_FAILURE (markUnsaved());
        // The removal's fault answers in a message that takes the keys; on a loaded machine it can
        // come up after the keys were sent. The user closes it and presses Ctrl+S again.
        auto written = saveByKeys();
        for (int attempt = 0; attempt < 2 && written == nullptr && ! otherWindow().empty(); ++attempt)
        {
            closeOthers();
            written = saveByKeys();
        }
        ASSERT_NE (written, nullptr) << "Ctrl+S wrote no song after the insert's removal" << logTail();
        ASSERT_TRUE (std::as_const (written->tracks).front().fxChain.empty()) << "the click did not remove the insert";
    }

    static constexpr juce::Point<int> insertRemoveButton { 844, 608 }, effectsTab { 504, 554 },
                                      effectsScrollThumb { 583, 855 }, fileMenu { 186, 69 };

    // The fixture's call log after the program ended: the road reached the row's point in the
    // program, and no instance that faulted was called after its fault.
    void judgeFixtureCalls (pid_t programPid);

    juce::File callLog, armFile;
    // A window closed after the fixture faulted: the user was told of the fault.
    bool faultTold = false;
};

TEST_P (PluginFaultTable, TheProgramGoesOnAndTheFaultedInstanceIsNeverCalledAgain)
{
    const auto& row = GetParam();
    const auto folder = juce::File (VELMORA_FAULT_AT_FIXTURE_VST3_DIR);
    const auto instrument = folder.getChildFile ("Velmora Test Fault At.vst3");
    const auto effect = folder.getChildFile ("Velmora Test Fault At Effect.vst3");
    ASSERT_TRUE (instrument.isDirectory()) << instrument.getFullPathName();
    ASSERT_TRUE (effect.isDirectory()) << effect.getFullPathName();
    const juce::String road (row.road);
    const bool asInsert = road == "insert";
    {
        const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
        SettingsFile settings;
        settings.setValue ("plugins.vstFolders", folder.getFullPathName());
        ASSERT_TRUE (settings.saveIfNeeded());
    }
    callLog = scratch->folder().getChildFile ("fixture-calls.txt");
    armFile = scratch->folder().getChildFile ("fixture-armed");
    if (! row.armed)
        ASSERT_NO_FATAL_FAILURE (arm());
    const auto written = rowSong (instrument, effect, asInsert);
    {
        const velmora::test::ScopedEnv at ("VELMORA_FIXTURE_FAULT_AT", row.point);
        const velmora::test::ScopedEnv logTo ("VELMORA_FIXTURE_CALL_LOG", callLog.getFullPathName().toRawUTF8());
        const velmora::test::ScopedEnv armedBy ("VELMORA_FIXTURE_FAULT_ARMED", armFile.getFullPathName().toRawUTF8());
        ASSERT_NO_FATAL_FAILURE (startManager());
        ASSERT_NO_FATAL_FAILURE (startProgram ("English", true, written));
    }
    const auto programPid = program->pid;
    if (asInsert)
        ASSERT_TRUE (appData.getChildFile ("velmora.log").loadFileAsString().contains (
            "Project load FX ms: track=Track 1 plugin=Velmora Test Fault At Effect "))
            << "the fixture effect does not run as the first track's insert" << logTail();
    // A fault at the load shows its answer over the main window: the user closes it.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    closeOthers();
    ASSERT_NO_FATAL_FAILURE (awaitMainActive (true));
    countNew ("output signal: yes");
    if (row.playing)
    {
        run ("xdotool key space");
        // A song whose only plug-in faulted at its load plays its built-in track.
        ASSERT_TRUE (waitFor ([this] { return countNew ("output signal: yes") > 0; }, 10000)) << "the song does not play" << logTail();
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    const bool quits = road.startsWith ("quit");
    const bool armsAtItsStep = road.startsWith ("delete") || quits;
    // The call log's length (bytes) when Delete Track armed the fault.
    std::optional<juce::int64> armedAtByte;
    if (row.armed && ! armsAtItsStep)
    {
        ASSERT_NO_FATAL_FAILURE (arm());
        // A fault the arming causes at once (the audio thread's next block) shows its answer first.
        if (! road.startsWith ("editor"))
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1000));
            closeOthers();
        }
    }
    if (road.startsWith ("editor"))
    {
        const auto editor = openEditor();
        if (road == "editor closed" && ! editor.empty())
            closeByWindowManager (editor);
        // The window's corner dragged by the window manager: 120 pixels wider and 80 higher.
        if (road == "editor resized" && ! editor.empty())
        {
            const auto area = windowBounds (editor);
            run ("xdotool windowsize " + editor + " " + std::to_string (area.getWidth() + 120) + " " + std::to_string (area.getHeight() + 80));
            std::this_thread::sleep_for (std::chrono::milliseconds (800));
        }
        ASSERT_FALSE (program->hasEnded()) << "status " << program->status << logTail();
        closeOthers();
    }
    else if (road.startsWith ("delete"))
    {
        ASSERT_NO_FATAL_FAILURE (trackMenu ("Down Down Down Down Down Down Down", 0));
        if (row.armed)
        {
            armedAtByte = callLog.getSize();
            ASSERT_NO_FATAL_FAILURE (arm());
        }
        run ("xdotool key Return");
        ASSERT_TRUE (rebuildEnded()) << "Delete Track started no rebuild that ended" << logTail();
    }
    else if (road == "change")
    {
        ASSERT_NO_FATAL_FAILURE (changeToFirstBuiltIn (0));
        ASSERT_TRUE (rebuildEnded()) << "Change Instrument started no rebuild that ended" << logTail();
    }
    else if (road == "insert")
    {
        // The insert's card in the inspector: its menu's Remove.
        ASSERT_NO_FATAL_FAILURE (removeFirstInsert());
    }
    else if (road == "save")
    {
        ASSERT_NO_FATAL_FAILURE (markUnsaved (written));
        EXPECT_NE (saveByKeys(), nullptr) << "Ctrl+S wrote no song while the instrument faulted in its state read" << logTail();
    }
    else if (quits)
    {
        ASSERT_NO_FATAL_FAILURE (markUnsaved (written));
        const auto saved = saveByKeys();
        ASSERT_NE (saved, nullptr) << "Ctrl+S wrote no song" << logTail();
        EXPECT_EQ (saved->tracks.size(), written.tracks.size()) << "Ctrl+S did not write every track" << logTail();
        if (row.armed)
            ASSERT_NO_FATAL_FAILURE (arm());
        const auto quitAt = std::chrono::steady_clock::now();
        if (road == "quit by File > Quit")
        {
            click (fileMenu);
            ASSERT_TRUE (waitFor ([] { return ! windowTitled ("^menu$").empty(); }, 5000)) << "the File menu did not open";
            // Quit, its last item.
            run ("xdotool key --delay 60" + juce::String::repeatedString (" Down", 16).toStdString() + " Return");
        }
        else
        {
            activate (mainWindow);
            run ("xdotool key alt+F4");
        }
        const bool ended = waitFor ([this] { return program->hasEnded(); }, 5000);
        std::printf ("the quit took %.0f ms\n", std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - quitAt).count());
        if (! ended)
            velmora::test::saveScreen (juce::String ("plugin-fault-") + row.point + "-quit-not-ended.png");
        ASSERT_TRUE (ended) << "the quit did not end the program within 5 s" << logTail();
        EXPECT_TRUE (WIFEXITED (program->status) && WEXITSTATUS (program->status) == 0)
            << "the quit: status " << program->status
            << (WIFSIGNALED (program->status) ? " (signal " + std::to_string (WTERMSIG (program->status)) + ")" : std::string()) << logTail();
        EXPECT_FALSE (crashRecorded()) << appData.getChildFile ("velmora-crash.log").loadFileAsString().substring (0, 3000);
        judgeFixtureCalls (programPid);
        return;
    }
    ASSERT_FALSE (program->hasEnded()) << "the road ended the program: status " << program->status << logTail();
    // A restore reaches only a new instance: the undo waits until the one the change retired is gone.
    std::this_thread::sleep_for (std::chrono::milliseconds (std::string (row.point) == "setState" ? 4000 : 500));
    closeOthers();

    // A road that took a track or a plug-in out ends with the undo: the song has every track again.
    const bool tookOut = road.startsWith ("delete") || road == "change" || road == "insert";
    // Keys at once: each undo or redo ends the rebuild of the one before, which had loaded
    // instances ahead.
    const bool atOnce = road.endsWith ("at once");
    // An answer shown by an undo or a redo after the user was told of the fault (its answer, which
    // may come after the next key, was shown): the plug-in that faulted was called (loaded,
    // prepared) again. Each answer is closed as a user does, so that the next key reaches the main
    // window.
    int answersAgain = 0;
    std::string answersShown;
    for (int change = 1; change <= 2 * row.cycles + (tookOut ? 1 : 0); ++change)
    {
        SCOPED_TRACE ("change " + std::to_string (change));
        if (const auto answer = otherWindow(); ! answer.empty())
        {
            // The first answer of a fault is the user's news; one after it is not.
            answersAgain += faultTold ? 1 : 0;
            answersShown += " \"" + juce::String (output ("xdotool getwindowname " + answer)).trim().toStdString() + "\"";
            closeOthers();
        }
        run (change % 2 == 1 ? "xdotool key ctrl+z" : "xdotool key ctrl+y");
        // An insert's undo changes the running chain without a rebuild.
        if (atOnce)
            std::this_thread::sleep_for (std::chrono::milliseconds (60));
        else if (asInsert)
            std::this_thread::sleep_for (std::chrono::milliseconds (600));
        else
            ASSERT_TRUE (rebuildEnded()) << "the key started no rebuild that ended" << logTail();
        // The first redos leave the taken-out instances retired long enough for the engine to
        // destroy them.
        if (change <= 6 && change % 2 == 0 && ! atOnce)
            std::this_thread::sleep_for (std::chrono::seconds (2));
        ASSERT_FALSE (program->hasEnded()) << "status " << program->status << logTail();
    }
    if (row.cycles > 0)
        std::this_thread::sleep_for (std::chrono::seconds (2));
    EXPECT_EQ (answersAgain, 0) << "the undo and redo showed a plug-in fault's answer again " << answersAgain
                                << " times (" << answersShown << "): the faulted plug-in was loaded or prepared again" << logTail();
    closeOthers();

    // The window answers: its track menu opens within 1 s of the click.
    pointAt (header (1));
    run ("xdotool click 3");
    EXPECT_TRUE (waitFor ([] { return ! windowTitled ("menu$").empty(); }, 1000)) << "the track menu did not open within 1 s" << logTail();
    run ("xdotool key Escape");
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    ASSERT_NO_FATAL_FAILURE (markUnsaved (written));
    const auto saved = saveByKeys();
    ASSERT_NE (saved, nullptr) << "Ctrl+S wrote no song" << logTail();
    EXPECT_EQ (saved->tracks.size(), written.tracks.size()) << "Ctrl+S did not write every track" << logTail();

    ::kill (program->pid, SIGTERM);
    ASSERT_TRUE (waitFor ([this] { return program->hasEnded(); }, 10000)) << "SIGTERM did not end the program" << logTail();
    EXPECT_TRUE (WIFEXITED (program->status) && WEXITSTATUS (program->status) == 0)
        << "SIGTERM: status " << program->status << (WIFSIGNALED (program->status) ? " (signal " + std::to_string (WTERMSIG (program->status)) + ")" : std::string())
        << logTail();
    EXPECT_FALSE (crashRecorded()) << appData.getChildFile ("velmora-crash.log").loadFileAsString().substring (0, 3000);
    if (armedAtByte.has_value())
    {
        // The fault came once Delete Track took the track out: the instance that faulted had its
        // state read by the edit (which reads what the plug-ins hold before it takes one out)
        // after the arming and before its fault.
        juce::MemoryBlock logged;
        callLog.loadFileAsData (logged);
        const auto lines = juce::StringArray::fromLines (
            juce::String::fromUTF8 ((const char*) logged.getData() + *armedAtByte, (int) ((juce::int64) logged.getSize() - *armedAtByte)));
        std::set<juce::String> read;
        std::optional<bool> readBeforeItsFault;
        for (int i = 0; i < lines.size() && ! readBeforeItsFault.has_value(); ++i)
        {
            const auto words = juce::StringArray::fromTokens (lines[i], " ", "");
            if (words.size() < 3 || words[0] != juce::String (programPid))
                continue;
            if (words[2] == "FAULT")
                readBeforeItsFault = read.count (words[1]) > 0;
            else if (words[2] == "getStateInformation")
                read.insert (words[1]);
        }
        EXPECT_EQ (readBeforeItsFault, std::optional<bool> (true))
            << "the fixture's " << row.point << " faulted before Delete Track took its track out, or never";
    }
    judgeFixtureCalls (programPid);
}

void PluginFaultTable::judgeFixtureCalls (pid_t programPid)
{
    const auto& row = GetParam();
    // The instances of the program and of its own worker processes (a state restore is tried on a
    // forked copy first), not those of a scan in another program.
    const auto calls = readCalls (callLog);
    const auto ownPid = std::to_string (programPid) + " ";
    std::set<std::string> ownPids { std::to_string (programPid) };
    const auto childOfProgram = " parent=" + std::to_string (programPid);
    for (const auto& [key, list] : calls.byInstance)
        for (const auto& call : list)
            if (call.size() >= childOfProgram.size() && call.compare (call.size() - childOfProgram.size(), childOfProgram.size(), childOfProgram) == 0)
                ownPids.insert (key.substr (0, key.find (' ')));
    std::vector<std::string> ownFaults;
    for (const auto& key : calls.faulted)
        if (ownPids.count (key.substr (0, key.find (' '))) > 0)
            ownFaults.push_back (key);
    if (ownFaults.empty())
    {
        std::string faults;
        for (const auto& key : calls.faulted)
        {
            faults += key + (ownPids.count (key.substr (0, key.find (' '))) > 0 ? "" : " (another program's)") + ":";
            for (const auto& call : calls.byInstance.at (key))
                faults += " " + call + ";";
            faults += "\n";
        }
        FAIL() << "the road never reached the fixture's " << row.point << " in the program (pid " << programPid
               << "); faults logged:\n" << faults << "its calls end:\n" << callLog.loadFileAsString().getLastCharacters (3000);
    }
    EXPECT_EQ (callsAfterFaults (calls), "") << "a faulted instance was called again (" << ownFaults.size() << " instances faulted)";
    if (std::string (row.point) == "getStateLoad")
    {
        // A plug-in blocked at its load in this run is not loaded again by an undo, a redo or a rebuild.
        int madeAfter = 0;
        bool seenFault = false;
        for (const auto& line : juce::StringArray::fromLines (callLog.loadFileAsString()))
        {
            if (! line.startsWith (juce::String (ownPid)))
                continue;
            seenFault = seenFault || line.contains (" FAULT ");
            madeAfter += seenFault && line.contains (" construct parent=") ? 1 : 0;
        }
        EXPECT_EQ (madeAfter, 0) << "the plug-in blocked at its load was loaded again " << madeAfter << " times";
    }
}

const FaultRow faultRows[] = {
    { "createView", "editor", true, 0, false },        { "createView", "editor", true, 0, true },
    { "removed", "editor closed", true, 0, false },    { "removed", "editor closed", true, 0, true },
    { "secondActivate", "delete", false, 30, false },  { "secondActivate", "delete", false, 30, true },
    { "setupProcessing", "change", false, 3, false },  { "setupProcessing", "change", false, 3, true },
    { "processRetiring", "delete", true, 3, false },   { "processRetiring", "delete", true, 3, true },
    { "getStateSave", "save", true, 0, false },        { "getStateSave", "save", true, 0, true },
    { "terminate", "delete", false, 30, false },       { "terminate", "delete", false, 30, true },
    { "destructor", "delete", false, 30, false },      { "destructor", "delete", false, 30, true },
    { "destructor", "delete, keys at once", false, 30, false }, { "destructor", "delete, keys at once", false, 30, true },
    { "terminate", "insert", false, 3, false },        { "terminate", "insert", false, 3, true },
    { "destructor", "insert", false, 3, false },       { "destructor", "insert", false, 3, true },
    { "getStateLoad", "delete", false, 30, false },    { "getStateLoad", "delete", false, 30, true },
    { "setState", "change", true, 30, false },         { "setState", "change", true, 30, true },
    { "attached", "editor", true, 0, false },          { "attached", "editor", true, 0, true },
    { "onSize", "editor resized", true, 0, false },    { "onSize", "editor resized", true, 0, true },
    { "terminate", "quit by closing the window", true, 0, false }, { "terminate", "quit by closing the window", true, 0, true },
    { "destructor", "quit by File > Quit", true, 0, false },       { "destructor", "quit by File > Quit", true, 0, true },
};

std::string faultRowName (const ::testing::TestParamInfo<FaultRow>& info)
{
    auto road = juce::String (info.param.road).removeCharacters (",>").replace ("  ", " ").replaceCharacter (' ', '_');
    return std::string (info.param.point) + "_" + road.toStdString() + (info.param.playing ? "_Playing" : "_Stopped");
}

INSTANTIATE_TEST_SUITE_P (FaultPoints, PluginFaultTable, ::testing::ValuesIn (faultRows), faultRowName);
} // namespace program_windows
