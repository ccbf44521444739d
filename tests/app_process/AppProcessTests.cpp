// Start-up roles, refusals and single-instance forwarding of the real executable.
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"
#include "../account_auth/AuthTestSupport.h"

#include "core/AppData.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <iostream>
#include <cstring>
#include <csignal>
#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Polls of 50 ms while a started program reaches a state: 60 s, as long as a start takes on a busy
// machine; only a program that never gets there waits them out.
constexpr int startPolls = 1200;

struct Run
{
    int exitCode = -1;
    std::string out, err;
};

// Environment changes for one child: name -> value, or nullptr to remove.
using EnvChanges = std::vector<std::pair<std::string, const char*>>;

pid_t spawn (const std::vector<std::string>& args, const EnvChanges& env, int* outFd, int* errFd)
{
    int outPipe[2], errPipe[2];
    if (::pipe (outPipe) != 0 || ::pipe (errPipe) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // Without readers the output goes nowhere rather than into a closed pipe (SIGPIPE).
        const int sink = outFd == nullptr ? ::open ("/dev/null", O_WRONLY) : -1;
        ::dup2 (sink >= 0 ? sink : outPipe[1], 1);
        ::dup2 (sink >= 0 ? sink : errPipe[1], 2);
        ::close (outPipe[0]);
        ::close (errPipe[0]);
        for (const auto& [name, value] : env)
            value != nullptr ? ::setenv (name.c_str(), value, 1) : ::unsetenv (name.c_str());
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    ::close (outPipe[1]);
    ::close (errPipe[1]);
    if (outFd == nullptr)
    {
        ::close (outPipe[0]);
        ::close (errPipe[0]);
        return pid;
    }
    *outFd = outPipe[0];
    *errFd = errPipe[0];
    return pid;
}

// Waits up to timeoutMs for the child to end: its pid with status filled, or 0 when it still runs.
pid_t waitForChild (pid_t pid, int& status, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        if (const auto ended = ::waitpid (pid, &status, WNOHANG); ended != 0 || std::chrono::steady_clock::now() > end)
            return ended;
        std::this_thread::sleep_for (std::chrono::milliseconds (25));
    }
}

std::string drain (int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read (fd, buffer, sizeof (buffer))) > 0)
        text.append (buffer, (size_t) n);
    ::close (fd);
    return text;
}

Run runProgram (const std::vector<std::string>& args, const EnvChanges& env)
{
    int outFd = -1, errFd = -1;
    const pid_t pid = spawn (args, env, &outFd, &errFd);
    Run run;
    std::thread errReader ([&] { run.err = drain (errFd); });
    run.out = drain (outFd);
    errReader.join();
    int status = 0;
    ::waitpid (pid, &status, 0);
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return run;
}

// What the log's first "Project load total ms: " line ends with: " (applied)", " (failed: ...)",
// or nothing while no load has ended.
juce::String loadEnding (const juce::String& logText)
{
    const auto line = logText.fromFirstOccurrenceOf ("Project load total ms: ", false, false).upToFirstOccurrenceOf ("\n", false, false).trimEnd();
    return line.isEmpty() ? juce::String() : " " + line.fromFirstOccurrenceOf (" ", false, false);
}

// A user of its own for the single-instance tests: HOME and a private runtime folder in a scratch
// folder, and no VELMORA_APPDATA (with it every start runs on its own).
struct OwnUser
{
    velmora::test::ScopedAppData scratch;
    juce::File root = scratch.folder(), home = root.getChildFile ("home"), runtime = root.getChildFile ("run");
    std::string homeText = home.getFullPathName().toStdString(), runtimeText = runtime.getFullPathName().toStdString();
    EnvChanges env { { "VELMORA_APPDATA", nullptr }, { "HOME", homeText.c_str() }, { "XDG_RUNTIME_DIR", runtimeText.c_str() },
                     { "XDG_DATA_HOME", nullptr }, { "XDG_CONFIG_HOME", nullptr } };

    OwnUser()
    {
        home.createDirectory();
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    }
};

Run runVelmora (const std::vector<std::string>& flags, const EnvChanges& env)
{
    std::vector<std::string> args { VELMORA_EXECUTABLE };
    args.insert (args.end(), flags.begin(), flags.end());
    return runProgram (args, env);
}
// After a quit: no session marker and no crash log; the next start reports no crash and offers the
// recovery copy (its secured copy heads the recent songs) once its window shows after the last load.
void expectCleanEndAndRecoveryOffered (const EnvChanges& env, const juce::File& appData, const juce::String& recoveryText)
{
    EXPECT_FALSE (appData.getChildFile ("session-running.marker").exists());
    EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists());

    const auto log = appData.getChildFile ("velmora.log");
    const pid_t next = spawn ({ VELMORA_EXECUTABLE }, env, nullptr, nullptr);
    const auto recent = appData.getChildFile ("recent-files.json");
    const auto offered = [&]
    {
        const auto first = juce::File (recent.loadFileAsString().fromFirstOccurrenceOf ("[\"", false, false).upToFirstOccurrenceOf ("\"", false, false));
        return first.getFileName().startsWith ("Recovery-") && first.loadFileAsString() == recoveryText;
    };
    // This start's window shows, and a song it loads (the recovery copy, loaded at times after the
    // window showed) has ended its load.
    const auto windowShown = [&]
    {
        const auto started = log.loadFileAsString().fromLastOccurrenceOf ("=== Application starting ===", false, false);
        return started.contains ("Window shown")
               && (! started.contains ("Project load file read ms") || started.contains ("Project load total ms"));
    };
    for (int i = 0; i < 300 && ! (windowShown() && offered()); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ::kill (next, SIGTERM);
    ::waitpid (next, nullptr, 0);
    EXPECT_TRUE (offered()) << recent.loadFileAsString();
    EXPECT_FALSE (log.loadFileAsString().contains ("Previous session ended unexpectedly"));
    EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists());
}

// "Track <number>" holding a bar of notes: building its sound engine while it is shown readies
// the track for playing, which takes far longer than building an empty track.
Track trackWithNotes (int number)
{
    Track track;
    track.id = createProjectId();
    track.name = "Track " + juce::String (number);
    MidiClip clip;
    clip.id = createProjectId();
    clip.lengthTick = 1920;
    std::vector<Note> notes;
    for (int k = 0; k < 4; ++k)
    {
        Note note;
        note.id = createProjectId();
        note.pitch = 60 + k;
        note.startTick = 480 * k;
        note.durationTick = 480;
        notes.push_back (note);
    }
    clip.notes = SharedChunks<Note> (std::move (notes));
    track.clips.push_back (std::move (clip));
    return track;
}

using velmora::test::logSince;
} // namespace

TEST (AppProcess, RefusalsAndHeadlessResults)
{
    velmora::test::ScopedAppData scratch;
    const auto home = scratch.folder().getFullPathName().toStdString();
    const EnvChanges noAppData { { "VELMORA_APPDATA", nullptr }, { "HOME", home.c_str() } };

    struct Case { std::vector<std::string> flags; int exitCode; std::string out, err; };
    const std::vector<Case> cases {
        { { "--vertical-editor-smoke" }, 2, "", "" },
        { { "--native-score-window-smoke" }, 2, "", "" },
        { { "--release-quality-smoke" }, 1, "", "Set isolated VELMORA_APPDATA for release quality smoke.\n" },
        { { "--plugin-scan-smoke" }, 2, "plugin-scan-smoke: set VELMORA_APPDATA to an isolated test directory\n", "" },
    };
    for (const auto& c : cases)
    {
        const auto run = runVelmora (c.flags, noAppData);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.flags[0];
        EXPECT_EQ (run.out, c.out) << c.flags[0];
        EXPECT_EQ (run.err, c.err) << c.flags[0];
    }

    const auto cli = runVelmora ({ "--cli=nonsense" }, noAppData);
    EXPECT_EQ (cli.exitCode, 2);
    const auto json = juce::JSON::parse (juce::String (cli.out));
    EXPECT_TRUE (json.isObject()) << cli.out;
    EXPECT_EQ (json["status"].toString(), "error");
    EXPECT_FALSE (juce::File (juce::String (home)).getChildFile ("Velmora").exists());
}

// A stand-in X server on 127.0.0.1 that counts the connections made to it and closes each at once.
class CountingXServer
{
public:
    CountingXServer()
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        for (display = 150; fd >= 0 && display < 250; ++display)
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons ((uint16_t) (6000 + display));
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (fd, 8) == 0)
                break;
        }
        listener = std::thread ([this] {
            while (! stop)
            {
                pollfd p { fd, POLLIN, 0 };
                if (::poll (&p, 1, 20) > 0)
                {
                    const int client = ::accept (fd, nullptr, nullptr);
                    if (client >= 0)
                    {
                        ++connections;
                        ::close (client);
                    }
                }
            }
        });
    }

    ~CountingXServer()
    {
        stop = true;
        listener.join();
        ::close (fd);
    }

    std::string displayName() const { return "127.0.0.1:" + std::to_string (display); }

    int fd = -1;
    int display = 0;
    std::atomic<bool> stop { false };
    std::atomic<int> connections { 0 };
    std::thread listener;
};

TEST (AppProcess, HeadlessRoleNeverOpensTheDesktop)
{
    // juce::Desktop connects to the X server when it is created and runs gsettings for the theme:
    // a headless role must do neither, also while it shuts down.
    velmora::test::ScopedAppData scratch;
    CountingXServer xServer;
    ASSERT_GE (xServer.fd, 0);

    const auto bin = scratch.folder().getChildFile ("bin");
    const auto marker = scratch.folder().getChildFile ("gsettings-ran");
    bin.createDirectory();
    const auto gsettings = bin.getChildFile ("gsettings");
    gsettings.replaceWithText ("#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n");
    ::chmod (gsettings.getFullPathName().toRawUTF8(), 0755);

    const auto home = scratch.folder().getFullPathName().toStdString();
    const auto display = xServer.displayName();
    const auto path = bin.getFullPathName().toStdString() + ":" + std::string (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "/usr/bin:/bin");
    const EnvChanges env { { "HOME", home.c_str() }, { "DISPLAY", display.c_str() }, { "PATH", path.c_str() },
                           { "WAYLAND_DISPLAY", nullptr } };

    const auto run = runVelmora ({ "--cli=version" }, env);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_FALSE (run.out.empty());
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (xServer.connections.load(), 0) << "the role created juce::Desktop";
    EXPECT_FALSE (marker.exists()) << "the role ran gsettings";
}

TEST (AppProcess, HeadlessRolesUnderStraceStartNoProcessAndNoDisplayConnection)
{
    // Seen from the kernel: the only program run is Velmora itself, every clone is a thread of
    // it, and nothing connects to an X server (a local socket or TCP port 6000 and up), also
    // while the role shuts down.
    const juce::File strace ("/usr/bin/strace");
    if (! strace.existsAsFile())
        GTEST_SKIP() << "strace is not installed";

    velmora::test::ScopedAppData scratch;
    const auto home = scratch.folder().getFullPathName().toStdString();
    const auto* shownDisplay = std::getenv ("DISPLAY");
    const std::string display = shownDisplay != nullptr && *shownDisplay != 0 ? shownDisplay : ":95";
    const EnvChanges env { { "HOME", home.c_str() }, { "DISPLAY", display.c_str() } };

    struct Case { std::vector<std::string> flags; int exitCode; };
    const Case cases[] { { { "--cli=version" }, 0 }, { { "--cli=nonsense" }, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.flags[0]);
        const auto traceFile = scratch.folder().getChildFile ("trace.txt");
        traceFile.deleteFile();
        std::vector<std::string> args { strace.getFullPathName().toStdString(), "-f", "-qq", "-s", "200",
                                        "-e", "trace=execve,fork,vfork,clone,clone3,connect",
                                        "-o", traceFile.getFullPathName().toStdString(), VELMORA_EXECUTABLE };
        args.insert (args.end(), c.flags.begin(), c.flags.end());
        const auto run = runProgram (args, env);
        if (! traceFile.existsAsFile() || run.err.find ("Operation not permitted") != std::string::npos)
            GTEST_SKIP() << "strace cannot trace here: " << run.err;
        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;

        int programsRun = 0;
        juce::StringArray lines;
        lines.addLines (traceFile.loadFileAsString());
        for (const auto& line : lines)
        {
            if (line.contains ("execve(") && ! line.contains ("= -1"))
                ++programsRun;
            if (line.contains ("fork(") || ((line.contains ("clone(") || line.contains ("clone3(")) && ! line.contains ("CLONE_THREAD")))
                ADD_FAILURE() << "a child process was started: " << line;
            if (line.contains ("connect(") && (line.contains ("X11")
                                               || line.fromFirstOccurrenceOf ("sin_port=htons(", false, false).getIntValue() >= 6000))
                ADD_FAILURE() << "a display connection was attempted: " << line;
        }
        EXPECT_EQ (programsRun, 1) << traceFile.loadFileAsString();
    }
}

// The attachment-strip self-test line, run as CI runs it (an isolated application-data folder),
// reaches no network address: seen from the kernel it connects to nothing but local sockets and
// loopback addresses and sends no name-server query; and in a namespace without a network it passes.
TEST (AppProcess, AttachmentStripLineReachesNoNetworkAddress)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const juce::File strace ("/usr/bin/strace"), unshare ("/usr/bin/unshare");
    if (! strace.existsAsFile() || ! unshare.existsAsFile())
        GTEST_SKIP() << "strace and unshare are needed";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata").getFullPathName().toStdString();
    const auto home = scratch.folder().getFullPathName().toStdString();
    const EnvChanges env { { "VELMORA_APPDATA", appData.c_str() }, { "HOME", home.c_str() }, { "XDG_DATA_HOME", home.c_str() } };
    const std::vector<std::string> line { VELMORA_EXECUTABLE, "--ai-connection-smoke", "--attach-strip" };
    const auto passed = [] (const auto& run) { return run.out.find ("AI connection smoke: PASS") != std::string::npos; };

    const auto traceFile = scratch.folder().getChildFile ("trace.txt");
    std::vector<std::string> traced { strace.getFullPathName().toStdString(), "-f", "-qq", "-s", "64",
                                      "-e", "trace=connect,sendto,sendmsg,sendmmsg", "-o", traceFile.getFullPathName().toStdString() };
    traced.insert (traced.end(), line.begin(), line.end());
    const auto run = runProgram (traced, env);
    if (! traceFile.existsAsFile() || run.err.find ("Operation not permitted") != std::string::npos)
        GTEST_SKIP() << "strace cannot trace here: " << run.err;
    EXPECT_EQ (run.exitCode, 0) << run.out;
    EXPECT_TRUE (passed (run)) << run.out;

    juce::StringArray reached;
    for (const auto& traceLine : juce::StringArray::fromLines (traceFile.loadFileAsString()))
    {
        const auto v4 = traceLine.fromFirstOccurrenceOf ("inet_addr(\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        const auto v6 = traceLine.fromFirstOccurrenceOf ("inet_pton(AF_INET6, \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        const bool elsewhere = (v4.isNotEmpty() && ! v4.startsWith ("127.")) || (v6.isNotEmpty() && v6 != "::1");
        if (elsewhere || traceLine.contains ("htons(53)"))
            reached.add (traceLine);
    }
    EXPECT_TRUE (reached.isEmpty()) << reached.joinIntoString ("\n");

    std::vector<std::string> offline { unshare.getFullPathName().toStdString(), "-rn" };
    offline.insert (offline.end(), line.begin(), line.end());
    const auto isolated = runProgram (offline, env);
    if (isolated.exitCode != 0 && isolated.err.find ("unshare failed") != std::string::npos)
        GTEST_SKIP() << "no network namespace here: " << isolated.err;
    EXPECT_EQ (isolated.exitCode, 0) << isolated.out << isolated.err;
    EXPECT_TRUE (passed (isolated)) << isolated.out;
}

TEST (AppProcess, SecondStartIsForwardedToTheRunningEditor)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const OwnUser user;
    const auto& root = user.root;
    const auto& home = user.home;
    const auto& runtime = user.runtime;
    const auto& env = user.env;
    const auto project = root.getChildFile ("a song.vlmx");
    project.replaceWithText (MusicProject().toJsonText());


    const pid_t editor = spawn ({ VELMORA_EXECUTABLE }, env, nullptr, nullptr);

    const auto socket = runtime.getChildFile ("velmora/Velmora.sock");
    for (int i = 0; i < startPolls && ! socket.exists(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ASSERT_TRUE (socket.exists()) << "the editor did not start listening";
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    const auto started = std::chrono::steady_clock::now();
    const auto second = runVelmora ({ project.getFullPathName().toStdString() }, env);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ (second.exitCode, 0);
    EXPECT_LT (elapsed, std::chrono::seconds (2));

    const auto log = home.getChildFile (".config/Velmora/velmora.log");
    const juce::String expected = "[Project] Opening command line project: " + project.getFullPathName();
    bool logged = false;
    for (int i = 0; i < startPolls && ! logged; ++i)
    {
        const auto text = log.loadFileAsString();
        logged = text.contains (expected) && loadEnding (text) == " (applied)";
        if (! logged)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    EXPECT_TRUE (logged) << log.loadFileAsString();

    // A self-test's command line is never forwarded: it runs here and answers for itself (this one
    // refuses to run without an application-data folder).
    const auto probe = runVelmora ({ "--quor-live-probe", "hello" }, env);
    EXPECT_EQ (probe.exitCode, 1) << probe.err;
    EXPECT_EQ (probe.out, "");

    const auto entry = home.getChildFile (".local/share/applications/velmora-url-handler.desktop");
    EXPECT_TRUE (entry.loadFileAsString().contains ("MimeType=x-scheme-handler/velmora;"));
    EXPECT_FALSE (home.getChildFile ("Velmora").exists());

    ::kill (editor, SIGKILL);
    ::waitpid (editor, nullptr, 0);
}

TEST (AppProcess, ProjectOnTheCommandLineIsOpened)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto project = scratch.folder().getChildFile ("song.vlmx");
    project.replaceWithText (MusicProject().toJsonText());
    const auto appDataText = appData.getFullPathName().toStdString();
    const EnvChanges env { { "VELMORA_APPDATA", appDataText.c_str() } };

    const pid_t editor = spawn ({ VELMORA_EXECUTABLE, project.getFullPathName().toStdString() }, env, nullptr, nullptr);

    const auto log = appData.getChildFile ("velmora.log");
    for (int i = 0; i < startPolls && loadEnding (log.loadFileAsString()).isEmpty(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ::kill (editor, SIGTERM);
    int status = 0;
    ::waitpid (editor, &status, 0);

    const auto text = log.loadFileAsString();
    EXPECT_EQ (loadEnding (text), " (applied)") << text;
    EXPECT_TRUE (text.contains ("Window shown; opening the audio device")) << text;
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "a quit by signal ends cleanly";
}

TEST (AppProcess, DemonstrationOptionsReachTheEditor)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto shot = scratch.folder().getChildFile ("demo.png");
    const auto appDataText = appData.getFullPathName().toStdString();
    const EnvChanges env { { "VELMORA_APPDATA", appDataText.c_str() }, { "VELMORA_UI_SHOT_DELAY_MS", "1500" } };

    const pid_t editor = spawn ({ VELMORA_EXECUTABLE, "--ui-shot=" + shot.getFullPathName().toStdString(), "--collapse-inspector",
                                  "--lower-mixer-tab", "--update-demo", "--export-dialog-midi-demo" },
                                env, nullptr, nullptr);
    const auto log = appData.getChildFile ("velmora.log");
    for (int i = 0; i < startPolls && ! log.loadFileAsString().contains ("[Debug] UI snapshot saved: "); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ::kill (editor, SIGKILL);
    ::waitpid (editor, nullptr, 0);

    const auto text = log.loadFileAsString();
    EXPECT_FALSE (text.contains ("showUpdateDemo: not available in this build.")) << "the update demo is built";
    EXPECT_FALSE (text.contains ("showMidiExport: not available in this build.")) << "the export dialog opens";
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
}

TEST (AppProcess, UiShotSavesTheMainWindow)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto shot = scratch.folder().getChildFile ("shots/main.png");
    const auto appDataText = appData.getFullPathName().toStdString();
    const EnvChanges env { { "VELMORA_APPDATA", appDataText.c_str() }, { "VELMORA_UI_SHOT_DELAY_MS", "300" } };

    const pid_t editor = spawn ({ VELMORA_EXECUTABLE, "--ui-shot=" + shot.getFullPathName().toStdString() }, env, nullptr, nullptr);

    const auto log = appData.getChildFile ("velmora.log");
    const juce::String expected = "[Debug] UI snapshot saved: " + shot.getFullPathName();
    for (int i = 0; i < startPolls && ! log.loadFileAsString().contains (expected); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ::kill (editor, SIGKILL);
    ::waitpid (editor, nullptr, 0);

    EXPECT_TRUE (log.loadFileAsString().contains (expected)) << log.loadFileAsString();
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
    EXPECT_GE (image.getWidth(), 1024);
}

TEST (AppProcess, StartWithoutADisplayExitsWithOneLineAndLeavesNoCrashTraces)
{
    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto appDataText = appData.getFullPathName().toStdString();

    // DISPLAY unset, or naming a server that is not there.
    for (const char* display : { static_cast<const char*> (nullptr), ":937" })
    {
        SCOPED_TRACE (display == nullptr ? "unset" : display);
        const auto run = runVelmora ({}, { { "VELMORA_APPDATA", appDataText.c_str() }, { "DISPLAY", display } });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.err, "Velmora: no display available (set DISPLAY, or use --cli=...)\n");
        EXPECT_EQ (run.out, "");
        EXPECT_FALSE (appData.getChildFile ("session-running.marker").exists());
        EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists());
        EXPECT_EQ (appData.getChildFile ("crash-dumps").getNumberOfChildFiles (juce::File::findFiles), 0);
    }

    const auto version = runVelmora ({ "--cli=version" }, { { "VELMORA_APPDATA", appDataText.c_str() }, { "DISPLAY", nullptr } });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (juce::JSON::parse (juce::String (version.out))["version"].toString(), "1.1.1-alpha") << version.out;
}

// `kill -TERM` while a request worker waits for its model: the worker is stopped, the program exits
// with 0, the unsaved work from before stays for the next start and that start reports no crash.
TEST (AppProcess, TerminationDuringARunningRequestStopsTheWorker)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    appData.createDirectory();
    const auto appDataText = appData.getFullPathName().toStdString();

    // A model endpoint on the loopback that takes every request and never answers.
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    const int port = listener.getBoundPort();
    std::atomic<bool> stopServer { false }, chatRequested { false }, chatClosed { false };
    std::thread server ([&]
    {
        std::vector<std::unique_ptr<juce::StreamingSocket>> held;
        std::vector<juce::String> heads;
        while (! stopServer.load())
        {
            if (listener.waitUntilReady (true, 20) == 1)
                if (auto* connection = listener.waitForNextConnection())
                {
                    held.emplace_back (connection);
                    heads.emplace_back();
                }
            for (size_t i = 0; i < held.size(); ++i)
            {
                auto& c = held[i];
                if (c == nullptr)
                    continue;
                const int ready = c->waitUntilReady (true, 0);
                if (ready == 0)
                    continue;
                // A reset connection reports an error rather than readable end-of-stream.
                char buffer[4096];
                const int n = ready < 0 ? -1 : c->read (buffer, sizeof (buffer), false);
                if (n <= 0)
                {
                    if (heads[i].contains ("chat/completions"))
                        chatClosed = true;
                    c.reset();
                    continue;
                }
                heads[i] += juce::String::fromUTF8 (buffer, n);
                if (heads[i].contains ("chat/completions"))
                    chatRequested = true;
            }
        }
    });
    const auto endServer = [&] { stopServer = true; listener.close(); server.join(); };

    {
        velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("ai.credentialMode", "personal_api_key");
        settings.setValue ("ai.directBaseUrl", "http://127.0.0.1:" + juce::String (port) + "/v1");
        settings.setValue ("ai.model", "fixture-model");
        settings.setValue ("ai.directModel", "fixture-model");
        ASSERT_TRUE (settings.saveIfNeeded());
    }
    const auto recovery = appData.getChildFile ("velmora-crash-recovery.vlmx");
    recovery.replaceWithText ("{\"recovered\": true}");

    const EnvChanges env { { "VELMORA_APPDATA", appDataText.c_str() } };
    const pid_t editor = spawn ({ VELMORA_EXECUTABLE, "--ai=write a short melody" }, env, nullptr, nullptr);
    const auto log = appData.getChildFile ("velmora.log");
    for (int i = 0; i < 600 && ! chatRequested.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    if (! chatRequested.load())
    {
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        endServer();
        FAIL() << "no request reached the model endpoint: " << log.loadFileAsString();
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    const auto signalled = std::chrono::steady_clock::now();
    ::kill (editor, SIGTERM);
    int status = 0;
    const pid_t ended = waitForChild (editor, status, 10000);
    const auto took = std::chrono::steady_clock::now() - signalled;
    if (ended == 0)
    {
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        endServer();
        FAIL() << "the editor did not quit: " << log.loadFileAsString();
    }
    for (int i = 0; i < 100 && ! chatClosed.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_TRUE (chatClosed.load()) << "the request's connection was closed";

    const auto text = log.loadFileAsString();
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_FALSE (text.contains ("[AI] Quitting while a request worker still runs")) << text;
    EXPECT_LT (took, std::chrono::milliseconds (4000)) << "the quit waited for a worker that did not stop";
    EXPECT_FALSE (appData.getChildFile ("session-running.marker").exists());
    EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists());
    EXPECT_EQ (appData.getChildFile ("crash-dumps").getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_EQ (recovery.loadFileAsString(), "{\"recovered\": true}") << "the recovery copy is kept";

    // The next start finds a clean end.
    const auto project = scratch.folder().getChildFile ("song.vlmx");
    project.replaceWithText (MusicProject().toJsonText());
    const pid_t next = spawn ({ VELMORA_EXECUTABLE, project.getFullPathName().toStdString() }, env, nullptr, nullptr);
    for (int i = 0; i < 300 && loadEnding (log.loadFileAsString()).isEmpty(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ::kill (next, SIGTERM);
    ::waitpid (next, nullptr, 0);
    endServer();
    const auto nextText = log.loadFileAsString();
    EXPECT_FALSE (nextText.contains ("Previous session ended unexpectedly")) << nextText;
    EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists());
}

TEST (AppProcess, TerminationSignalsEndTheEditorCleanly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    for (const int signalNumber : { SIGTERM, SIGINT, SIGHUP })
    {
        SCOPED_TRACE (::strsignal (signalNumber));
        velmora::test::ScopedAppData scratch;
        const auto appData = scratch.folder().getChildFile ("appdata");
        appData.createDirectory();
        const auto appDataText = appData.getFullPathName().toStdString();

        // Unsaved work from before stays for the next start; a project named as an AI result path
        // is refused and never written.
        const auto recovery = appData.getChildFile ("velmora-crash-recovery.vlmx");
        recovery.replaceWithText ("{\"recovered\": true}");
        const auto project = scratch.folder().getChildFile ("Song.vlmx");
        project.replaceWithText ("{\"tracks\": []}\n");
        juce::MemoryBlock projectBytes;
        project.loadFileAsData (projectBytes);

        const pid_t editor = spawn ({ VELMORA_EXECUTABLE, "--ai=x", "--ai-result=" + project.getFullPathName().toStdString() },
                                    { { "VELMORA_APPDATA", appDataText.c_str() } }, nullptr, nullptr);

        const auto marker = appData.getChildFile ("session-running.marker");
        const auto answer = appData.getChildFile ("agent/last-result.json");
        for (int i = 0; i < startPolls && ! (marker.existsAsFile() && answer.existsAsFile()); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        ASSERT_TRUE (marker.existsAsFile()) << "the editor did not start";

        ::kill (editor, signalNumber);
        int status = 0;
        const pid_t ended = waitForChild (editor, status, 10000);
        if (ended == 0)
        {
            ::kill (editor, SIGKILL);
            ::waitpid (editor, nullptr, 0);
            FAIL() << "the editor did not quit: " << appData.getChildFile ("velmora.log").loadFileAsString();
        }

        ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
        EXPECT_EQ (WEXITSTATUS (status), 0);
        EXPECT_FALSE (marker.exists());
        EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists());
        EXPECT_EQ (appData.getChildFile ("crash-dumps").getNumberOfChildFiles (juce::File::findFiles), 0);
        EXPECT_EQ (recovery.loadFileAsString(), "{\"recovered\": true}");

        juce::MemoryBlock after;
        project.loadFileAsData (after);
        EXPECT_EQ (after, projectBytes);
        EXPECT_EQ (juce::JSON::parse (answer)["status"].toString(), "error");
        EXPECT_TRUE (juce::JSON::parse (answer)["note"].toString().startsWith ("--ai-result must name a .json file"));
    }
}

// `kill -TERM` 0.3 s into the building of a 2,000-track song's sound engines (the log shows tracks
// built and the rebuild not finished): the program ends within 2 s with status 0, the recovery copy
// from before stays, and the next start offers it without reporting a crash. The song comes from
// another computer: every track holds notes and plays an instrument not installed here, so that
// each track's build takes its real time (empty tracks build in 0.3 s on a fast machine).
TEST (AppProcess, TerminationDuringTheRebuildOfABigSongEndsWithinTwoSeconds)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    appData.createDirectory();
    const auto appDataText = appData.getFullPathName().toStdString();
    const EnvChanges env { { "VELMORA_APPDATA", appDataText.c_str() } };

    MusicProject big;
    big.clear();
    for (int i = 0; i < 2000; ++i)
    {
        auto track = trackWithNotes (i + 1);
        track.instrument.kind = "vst3";
        track.instrument.pluginId = "/nonexistent/Absent Instrument.vst3";
        big.tracks.push_back (track);
    }
    big.tabs.clear();
    big.normaliseTabs();
    const auto song = scratch.folder().getChildFile ("big song.vlmx");
    ASSERT_TRUE (song.replaceWithText (big.toJsonText()));

    MusicProject before;
    before.tracks.resize (1);
    before.tracks[0].name = "Unsaved before";
    const auto recoveryText = before.toJsonText();
    const auto recovery = appData.getChildFile ("velmora-crash-recovery.vlmx");
    ASSERT_TRUE (recovery.replaceWithText (recoveryText));

    const auto log = appData.getChildFile ("velmora.log");
    const pid_t editor = spawn ({ VELMORA_EXECUTABLE, song.getFullPathName().toStdString() }, env, nullptr, nullptr);
    // The big song's rebuild runs: its tracks are being built and its rebuild has not ended (the
    // start-up song's own rebuild comes before the song is opened).
    const auto building = [] (const juce::String& text)
    {
        const auto opened = text.fromFirstOccurrenceOf ("[Project] Opening command line project", false, false);
        return opened.lastIndexOf ("Project load plugin ms: track=Track ") > opened.lastIndexOf ("plugin instantiation ms")
            && ! opened.contains ("Project load total ms");
    };
    bool started = false;
    for (int i = 0; i < 1200 && ! started; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        started = building (log.loadFileAsString());
    }
    if (! started)
    {
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        FAIL() << "no rebuild seen: " << log.loadFileAsString().getLastCharacters (3000);
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const auto atSignal = log.loadFileAsString();
    ASSERT_TRUE (building (atSignal)) << "the rebuild ended within 0.3 s: the song is too small to test this";

    const auto signalled = std::chrono::steady_clock::now();
    ::kill (editor, SIGTERM);
    int status = 0;
    const pid_t ended = waitForChild (editor, status, 20000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - signalled);
    if (ended == 0)
    {
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        FAIL() << "the editor did not quit";
    }
    int built = 0;
    for (const auto& line : juce::StringArray::fromLines (atSignal.fromFirstOccurrenceOf ("[Project] Opening command line project", false, false)))
        built += line.startsWith ("Project load plugin ms: track=") ? 1 : 0;
    std::cout << "[          ] tracks built at the signal: " << built << " of 2000; quit took " << took.count() << " ms" << std::endl;
    EXPECT_LT (took.count(), 2000);
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_EQ (recovery.loadFileAsString(), recoveryText) << "the recovery copy from before the load is kept";
    expectCleanEndAndRecoveryOffered (env, appData, recoveryText);
}

namespace
{
// A 2,500-track song whose second tab holds tracks 2 to 2,500, each with notes, on a plug-in
// instrument that is not installed (the last track, or all of them): opened on the first tab, that
// tab's plug-ins wait (deferred), and showing the second tab rebuilds every track's processor after
// the load has ended; its shown tracks with notes make that rebuild last (empty ones would not).
juce::File writeSongWithADeferredTab (const juce::File& folder, bool allButTheFirstMissing)
{
    constexpr int trackCount = 2500;
    MusicProject big;
    big.clear();
    big.tabs.clear();
    ProjectTab main, other;
    main.id = createProjectId();
    main.name = "Main";
    other.id = createProjectId();
    other.name = "Other";
    for (int i = 0; i < trackCount; ++i)
    {
        auto track = trackWithNotes (i + 1);
        if (i == trackCount - 1 || (allButTheFirstMissing && i > 0))
        {
            track.instrument.kind = "vst3";
            track.instrument.pluginId = "/nonexistent/Absent Instrument.vst3";
        }
        big.tracks.push_back (track);
        (i == 0 ? main : other).trackIndices.push_back (i);
    }
    big.tabs = { main, other };
    big.activeTabIndex = 0;
    const auto song = folder.getChildFile ("big song.vlmx");
    return song.replaceWithText (big.toJsonText()) ? song : juce::File();
}

// Waits until the editor has opened the song it was started with and shows its window at the
// default 1400 x 900 size; the reason when it does not (empty when it does).
std::string waitForOpenedSongWindow (const velmora::test::WindowManagerStandIn& windows, pid_t editor, const juce::File& log,
                                     velmora::test::TopLevelWindow& window)
{
    for (int i = 0; i < 1200 && loadEnding (log.loadFileAsString()).isEmpty(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (25));
    if (loadEnding (log.loadFileAsString()) != " (applied)")
        return "the song did not open: " + log.loadFileAsString().getLastCharacters (3000).toStdString();
    for (int i = 0; i < 200 && window.id == 0; ++i)
    {
        window = windows.findShownWindowOf (editor);
        std::this_thread::sleep_for (std::chrono::milliseconds (25));
    }
    if (window.width != 1400 || window.height != 900)
        return "the window is not at its default size: " + std::to_string (window.width) + " x " + std::to_string (window.height);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    return {};
}

// Clicks the second song tab of the editor's window (a window of the default 1400 x 900 size).
bool clickSecondSongTab (const velmora::test::TopLevelWindow& window)
{
    const auto x = window.x + 399, y = window.y + 117;
    const auto command = "xdotool mousemove " + juce::String (x) + " " + juce::String (y) + " click 1";
    return std::system (command.toRawUTF8()) == 0;
}
} // namespace

// A processor rebuild started after the load has ended (the shown tab's deferred plug-ins): closing
// the window, or `kill -TERM`, 0.3 s into it (the log shows tracks built and the rebuild not
// finished) ends the program within 2 s with status 0; the recovery copy from an earlier session
// stays and the next start offers it without reporting a crash. With one missing plug-in, and with
// 2,499 (each failing track reports a problem while the rebuild runs).
TEST (AppProcess, QuitDuringAProcessorRebuildAfterTheLoadEndsWithinTwoSeconds)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";

    struct Case
    {
        bool byWindow;
        bool allButTheFirstMissing;
    };
    for (const auto [byWindow, allButTheFirstMissing] : { Case { true, false }, Case { false, false },
                                                          Case { true, true }, Case { false, true } })
    {
        SCOPED_TRACE (juce::String (byWindow ? "closing the window" : "SIGTERM")
                      + (allButTheFirstMissing ? ", tracks 2-2500 missing" : ", the last track missing"));
        const velmora::test::WindowManagerStandIn windows;
        ASSERT_TRUE (windows.isConnected());
        velmora::test::ScopedAppData scratch;
        const auto appData = scratch.folder().getChildFile ("appdata");
        ASSERT_TRUE (appData.createDirectory());
        const auto appDataText = appData.getFullPathName().toStdString();
        const EnvChanges env { { "VELMORA_APPDATA", appDataText.c_str() } };
        const auto song = writeSongWithADeferredTab (scratch.folder(), allButTheFirstMissing);
        ASSERT_TRUE (song.existsAsFile());

        MusicProject before;
        before.tracks.resize (1);
        before.tracks[0].name = "Unsaved before";
        const auto recoveryText = before.toJsonText();
        const auto recovery = appData.getChildFile ("velmora-crash-recovery.vlmx");
        ASSERT_TRUE (recovery.replaceWithText (recoveryText));

        const auto log = appData.getChildFile ("velmora.log");
        const pid_t editor = spawn ({ VELMORA_EXECUTABLE, song.getFullPathName().toStdString() }, env, nullptr, nullptr);
        const auto stop = [editor] (const std::string& why)
        {
            ::kill (editor, SIGKILL);
            ::waitpid (editor, nullptr, 0);
            return why;
        };
        velmora::test::TopLevelWindow window;
        if (const auto why = waitForOpenedSongWindow (windows, editor, log, window); ! why.empty())
            FAIL() << stop (why);

        // After the load (only what the log gains from now on is read): the second tab's deferred
        // plug-in starts a rebuild of every track; its tracks are being built and it has not ended.
        const auto loaded = log.getSize();
        const auto building = [] (const juce::String& sinceLoad)
        {
            const auto rebuild = sinceLoad.fromFirstOccurrenceOf ("Loading deferred plug-ins of the shown tab.", false, false);
            return rebuild.contains ("Project load plugin ms: track=Track ") && ! rebuild.contains ("plugin instantiation ms");
        };
        if (! clickSecondSongTab (window))
            FAIL() << stop ("xdotool failed");
        bool started = false;
        for (int i = 0; i < 400 && ! started; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            started = building (logSince (log, loaded));
        }
        if (! started)
            FAIL() << stop ("no rebuild seen: ") << log.loadFileAsString().getLastCharacters (3000);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const auto atQuit = logSince (log, loaded);
        if (! building (atQuit))
            FAIL() << stop ("the rebuild ended within 0.3 s: the song is too small to test this");
        ASSERT_FALSE (atQuit.contains ("Project load total ms")) << "a second load ran";

        const auto asked = std::chrono::steady_clock::now();
        if (byWindow)
            ASSERT_TRUE (windows.requestClose (window.id));
        else
            ::kill (editor, SIGTERM);
        int status = 0;
        const pid_t ended = waitForChild (editor, status, 20000);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - asked);
        if (ended == 0)
            FAIL() << stop ("the editor did not quit");
        int built = 0;
        for (const auto& line : juce::StringArray::fromLines (atQuit.fromFirstOccurrenceOf ("Loading deferred plug-ins of the shown tab.", false, false)))
            built += line.startsWith ("Project load plugin ms: track=") ? 1 : 0;
        std::cout << "[          ] tracks rebuilt at the quit: " << built << " of 2500; quit took " << took.count() << " ms" << std::endl;
        EXPECT_LT (took.count(), 2000);
        ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
        EXPECT_EQ (WEXITSTATUS (status), 0);
        EXPECT_EQ (recovery.loadFileAsString(), recoveryText) << "the recovery copy of the earlier session is kept";
        expectCleanEndAndRecoveryOffered (env, appData, recoveryText);
    }
}

namespace
{
// The loop switch of the song in the recovery copy: 1 on, 0 off, -1 when there is no song there.
int loopInRecoveryCopy (const juce::File& appData)
{
    MusicProject copy;
    const auto text = appData.getChildFile ("velmora-crash-recovery.vlmx").loadFileAsString();
    return text.isNotEmpty() && copy.loadFromJsonText (text) ? (copy.loopEnabled ? 1 : 0) : -1;
}
} // namespace

// An edit, then the message thread held up (stopped by a tracer: to the watchdog the same as a long
// slice of work) and `kill -TERM`: the watchdog ends the program within 2 s with status 0 and its
// emergency write leaves the edit in the recovery copy the next start offers, not the copy the
// autosave wrote before the edit.
TEST (AppProcess, TerminationWithTheMessageThreadHeldUpKeepsTheLastEdit)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";

    const velmora::test::WindowManagerStandIn windows;
    ASSERT_TRUE (windows.isConnected());
    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    ASSERT_TRUE (appData.createDirectory());
    // The update check reads a missing local feed: the run reaches no network address.
    const auto appDataText = appData.getFullPathName().toStdString(),
               noFeed = scratch.folder().getChildFile ("no-update-feed.json").getFullPathName().toStdString();
    const EnvChanges env { { "VELMORA_APPDATA", appDataText.c_str() }, { "VELMORA_UPDATE_FEED", noFeed.c_str() } };
    MusicProject opened;
    opened.tracks.resize (1);
    opened.tracks[0].name = "Opened";
    const auto song = scratch.folder().getChildFile ("song.vlmx");
    ASSERT_TRUE (song.replaceWithText (opened.toJsonText()));

    const auto log = appData.getChildFile ("velmora.log");
    const pid_t editor = spawn ({ VELMORA_EXECUTABLE, song.getFullPathName().toStdString() }, env, nullptr, nullptr);
    const auto stop = [editor] (const std::string& why)
    {
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, __WALL);
        return why;
    };
    velmora::test::TopLevelWindow window;
    if (const auto why = waitForOpenedSongWindow (windows, editor, log, window); ! why.empty())
        FAIL() << stop (why);

    // The loop button of the toolbar switches the song's loop: an edit through the window.
    const auto clickLoopButton = [&window]
    {
        const auto command = "xdotool mousemove " + juce::String (window.x + 631) + " " + juce::String (window.y + 69) + " click 1";
        return std::system (command.toRawUTF8()) == 0;
    };
    // The first edit (loop on) reaches the recovery copy by the autosave, 5 s after the edit.
    if (! clickLoopButton())
        FAIL() << stop ("xdotool failed");
    for (int i = 0; i < 400 && loopInRecoveryCopy (appData) != 1; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    if (loopInRecoveryCopy (appData) != 1)
        FAIL() << stop ("the first edit was not autosaved: ") << log.loadFileAsString().getLastCharacters (3000);

    // The second edit (loop off) is published to the crash handler within a tick; the next autosave
    // is 30 s after the first. Then the message thread stops where it is.
    if (! clickLoopButton())
        FAIL() << stop ("xdotool failed");
    std::this_thread::sleep_for (std::chrono::milliseconds (2000));
    if (::ptrace (PTRACE_SEIZE, editor, nullptr, nullptr) != 0)
    {
        const auto reason = std::string (std::strerror (errno));
        stop ("");
        GTEST_SKIP() << "the message thread cannot be traced here: " << reason;
    }
    int traced = 0;
    if (::ptrace (PTRACE_INTERRUPT, editor, nullptr, nullptr) != 0 || ::waitpid (editor, &traced, __WALL) != editor
        || ! WIFSTOPPED (traced) || (traced >> 16) != PTRACE_EVENT_STOP)
        FAIL() << stop ("the message thread did not stop");
    ASSERT_EQ (loopInRecoveryCopy (appData), 1) << stop ("the second edit was autosaved: the copy cannot tell the writes apart");

    const auto signalled = std::chrono::steady_clock::now();
    ::kill (editor, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 800 && ended == 0; ++i)
    {
        ended = ::waitpid (editor, &status, WNOHANG | __WALL);
        if (ended == editor && WIFSTOPPED (status))
            FAIL() << stop ("the stopped message thread was handed signal " + std::to_string (WSTOPSIG (status)));
        if (ended == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - signalled);
    if (ended == 0)
        FAIL() << stop ("the program did not end");
    std::cout << "[          ] the watchdog's quit took " << took.count() << " ms" << std::endl;
    EXPECT_LT (took.count(), 2000);
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_EQ (loopInRecoveryCopy (appData), 0) << "the recovery copy holds the state before the last edit";
    const auto copyText = appData.getChildFile ("velmora-crash-recovery.vlmx").loadFileAsString();
    expectCleanEndAndRecoveryOffered (env, appData, copyText);
}

TEST (AppProcess, ChangelogSmokePassesAndLeavesItsSnapshot)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto work = scratch.folder().getChildFile ("work");
    ASSERT_TRUE (work.createDirectory());
    const auto appDataText = scratch.folder().getChildFile ("appdata").getFullPathName().toStdString();
    // The snapshot goes to build/ under the working folder.
    const auto script = "cd '" + work.getFullPathName().toStdString() + "' && exec '" + std::string (VELMORA_EXECUTABLE) + "' --changelog-smoke";
    const auto run = runProgram ({ "/bin/sh", "-c", script }, { { "VELMORA_APPDATA", appDataText.c_str() } });

    EXPECT_EQ (run.exitCode, 0) << run.out << run.err;
    const juce::String out (run.out);
    EXPECT_TRUE (out.contains ("view built in ")) << out;
    EXPECT_TRUE (out.contains ("dialog opened in ")) << out;
    EXPECT_TRUE (out.contains ("Changelog smoke: PASS")) << out;
    const auto image = juce::ImageFileFormat::loadFrom (work.getChildFile ("build/changelog-view.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 700);
    EXPECT_EQ (image.getHeight(), 680);
    // Not a blank picture: the release notes were drawn.
    juce::Colour first = image.getPixelAt (0, 0);
    bool varied = false;
    for (int y = 0; y < image.getHeight() && ! varied; y += 7)
        for (int x = 0; x < image.getWidth() && ! varied; x += 7)
            varied = image.getPixelAt (x, y) != first;
    EXPECT_TRUE (varied);
}

// A store the program reads at start that is nested far too deeply, random, empty or cut short
// never stops it: each of two starts runs and quits cleanly, the file is set aside once and the
// defaults hold; for the settings the user is told once.
TEST (AppProcess, BadXmlStoresNeverStopTheProgram)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto nested = [] (const std::string& root, int levels)
    {
        std::string text = "<" + root + ">";
        for (int i = 0; i < levels; ++i)
            text += "<VALUE>";
        return text;
    };
    juce::Random random (114);
    std::string randomBytes;
    for (int i = 0; i < 8192; ++i)
        randomBytes += (char) random.nextInt (256);

    struct Store
    {
        const char* file;
        const char* root;
        int levels;
        const char* truncated;
    };
    const Store stores[] = {
        { "Velmora.settings", "PROPERTIES", 50000, "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"ui.language\" val=\"Fren" },
        { "plugin-list.xml", "KNOWNPLUGINS", 100000, "<KNOWNPLUGINS><PLUGIN name=\"Fixture\" format=\"VST3\" fileOrIdentifier=\"/x" },
        { "plugin-scan-state.xml", "PLUGINSCAN", 100000, "<PLUGINSCAN><FILE path=\"/x/y.vst3\" format=\"VST3" },
    };

    for (const auto& store : stores)
    {
        const std::pair<const char*, std::string> contents[] = {
            { "deeply nested", nested (store.root, store.levels) },
            { "random bytes", randomBytes },
            { "empty", "" },
            { "truncated", store.truncated },
        };
        for (const auto& [label, bytes] : contents)
        {
            SCOPED_TRACE (std::string (store.file) + ", " + label);
            velmora::test::ScopedAppData scratch;
            const auto appData = scratch.folder().getChildFile ("appdata");
            appData.createDirectory();
            const auto appDataText = appData.getFullPathName().toStdString();
            const auto file = appData.getChildFile (store.file);
            ASSERT_TRUE (file.create());
            if (! bytes.empty())
                ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

            int notices = 0;
            for (int start = 1; start <= 2; ++start)
            {
                SCOPED_TRACE ("start " + std::to_string (start));
                const auto log = appData.getChildFile ("velmora.log");
                log.deleteFile();
                const pid_t editor = spawn ({ VELMORA_EXECUTABLE }, { { "VELMORA_APPDATA", appDataText.c_str() } }, nullptr, nullptr);

                // The scan state is read by the background scan, 1.5 s after the window shows.
                auto kept = [&] { return appData.findChildFiles (juce::File::findFiles, false, juce::String (store.file) + ".unreadable-*"); };
                bool ready = false;
                for (int i = 0; i < 300 && ! ready; ++i)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                    ready = log.loadFileAsString().contains ("Window shown; opening the audio device") && kept().size() == 1;
                    if (::waitpid (editor, nullptr, WNOHANG) == editor)
                        FAIL() << "the editor ended by itself: " << log.loadFileAsString();
                }
                EXPECT_TRUE (ready) << log.loadFileAsString();

                ::kill (editor, SIGTERM);
                int status = 0;
                ::waitpid (editor, &status, 0);
                EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
                EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists());
                EXPECT_EQ (appData.getChildFile ("crash-dumps").getNumberOfChildFiles (juce::File::findFiles), 0);

                const auto keptFiles = kept();
                ASSERT_EQ (keptFiles.size(), 1) << "set aside once, on the first start";
                juce::MemoryBlock keptBytes;
                keptFiles[0].loadFileAsData (keptBytes);
                EXPECT_EQ (keptBytes, juce::MemoryBlock (bytes.data(), bytes.size()));
                notices += log.loadFileAsString().contains ("[Settings] The user is told that the settings start from their defaults.") ? 1 : 0;

                // What stands in the file's place now is the program's own, readable again.
                if (file.exists())
                    EXPECT_NE (juce::parseXML (file), nullptr) << file.loadFileAsString().substring (0, 200);
            }
            EXPECT_EQ (notices, juce::String (store.file) == "Velmora.settings" ? 1 : 0);
        }
    }
}

struct HostileXmlStore
{
    const char* file;
    const char* root;
    const char* valueElement; // an element with a text attribute, {} replaced by its value
};

void PrintTo (const HostileXmlStore& store, std::ostream* out)
{
    *out << store.file;
}

// One store a test, so that the stores' program runs go side by side.
class HostileXmlFormsInStores : public testing::TestWithParam<HostileXmlStore>
{
};

// The forms that JUCE's parser read differently from the old nesting scan or looped on, and entity
// expansion, in every store the program reads at start: each of two starts runs and quits on
// SIGTERM within 2 s, a store that is not well-formed XML (or declares entities) is set aside once
// and whole, a well-formed one stays and the program's defaults hold where its content is unusable.
// SIGTERM sent while a start is reading a store ends the program within 2 s as well.
TEST_P (HostileXmlFormsInStores, NeverStopTheProgram)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto repeat = [] (const std::string& part, int times)
    {
        std::string text;
        text.reserve (part.size() * (size_t) times);
        for (int i = 0; i < times; ++i)
            text += part;
        return text;
    };
    // Nine entities of ten references each: 10^9 characters once expanded.
    auto billionLaughs = [] (const std::string& root, const std::string& body)
    {
        std::string text = "<?xml version=\"1.0\"?><!DOCTYPE " + root + " [<!ENTITY l0 \"ha\">";
        for (int i = 1; i <= 9; ++i)
        {
            text += "<!ENTITY l" + std::to_string (i) + " \"";
            for (int k = 0; k < 10; ++k)
                text += "&l" + std::to_string (i - 1) + ";";
            text += "\">";
        }
        return text + "]>" + body;
    };

    const auto& store = GetParam();
    {
        const std::string root = store.root;
        auto valueOf = [&store] (const std::string& value)
        {
            std::string element = store.valueElement;
            return element.replace (element.find ("{}"), 2, value);
        };
        struct Form
        {
            const char* label;
            std::string bytes;
            bool setAside;
        };
        const Form forms[] = {
            { "comment with a quote in the start tag", "<" + root + " <!--\"-->>" + repeat ("<a>", 100000), true },
            { "processing instruction with a quote in the start tag", "<" + root + " <?p \"?>>" + repeat ("<a>", 100000), true },
            { "text after a processing instruction", "<" + root + "><?p?>x</" + root + ">", false },
            { "escaped deep XML in a value", "<" + root + ">" + valueOf (repeat ("&lt;a&gt;", 100000)) + "</" + root + ">", false },
            { "1,000,000 levels", "<" + root + ">" + repeat ("<a>", 1000000) + repeat ("</a>", 1000000) + "</" + root + ">", true },
            { "billion laughs", billionLaughs (root, "<" + root + ">" + valueOf ("&l9;") + "</" + root + ">"), true },
        };

        for (const auto& form : forms)
        {
            SCOPED_TRACE (std::string (store.file) + ", " + form.label);
            velmora::test::ScopedAppData scratch;
            const auto appData = scratch.folder().getChildFile ("appdata");
            appData.createDirectory();
            const auto appDataText = appData.getFullPathName().toStdString();
            const auto file = appData.getChildFile (store.file);
            ASSERT_TRUE (file.replaceWithData (form.bytes.data(), form.bytes.size()));
            auto kept = [&] { return appData.findChildFiles (juce::File::findFiles, false, juce::String (store.file) + ".unreadable-*"); };

            for (int start = 1; start <= 2; ++start)
            {
                SCOPED_TRACE ("start " + std::to_string (start));
                const auto log = appData.getChildFile ("velmora.log");
                log.deleteFile();
                const pid_t editor = spawn ({ VELMORA_EXECUTABLE }, { { "VELMORA_APPDATA", appDataText.c_str() } }, nullptr, nullptr);

                // The scan state is read by the background scan, 1.5 s after the window shows.
                bool shown = false;
                for (int i = 0; i < 300 && ! shown; ++i)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                    shown = log.loadFileAsString().contains ("Window shown; opening the audio device");
                    if (::waitpid (editor, nullptr, WNOHANG) == editor)
                        FAIL() << "the editor ended by itself: " << log.loadFileAsString();
                }
                EXPECT_TRUE (shown) << log.loadFileAsString();
                for (int i = 0; i < 60 && kept().size() < (form.setAside ? 1 : 2); ++i)
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));

                const auto stopAsked = std::chrono::steady_clock::now();
                ::kill (editor, SIGTERM);
                int status = 0;
                const bool ended = waitForChild (editor, status, 2000) == editor;
                EXPECT_TRUE (ended) << "SIGTERM not honoured within 2 s";
                if (! ended)
                {
                    ::kill (editor, SIGKILL);
                    ::waitpid (editor, &status, 0);
                }
                EXPECT_LT (std::chrono::steady_clock::now() - stopAsked, std::chrono::seconds (2));
                EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
                EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists());
                EXPECT_EQ (appData.getChildFile ("crash-dumps").getNumberOfChildFiles (juce::File::findFiles), 0);

                const auto keptFiles = kept();
                ASSERT_EQ (keptFiles.size(), form.setAside ? 1 : 0);
                if (form.setAside)
                {
                    juce::MemoryBlock keptBytes;
                    keptFiles[0].loadFileAsData (keptBytes);
                    EXPECT_EQ (keptBytes, juce::MemoryBlock (form.bytes.data(), form.bytes.size())) << "kept whole";
                }
            }
        }

        // SIGTERM while a start reads the deepest form.
        for (const int afterMs : { 150, 400 })
        {
            SCOPED_TRACE (std::string (store.file) + ", SIGTERM after " + std::to_string (afterMs) + " ms");
            velmora::test::ScopedAppData scratch;
            const auto appData = scratch.folder().getChildFile ("appdata");
            appData.createDirectory();
            const auto appDataText = appData.getFullPathName().toStdString();
            const auto bytes = "<" + root + ">" + repeat ("<a>", 1000000) + repeat ("</a>", 1000000) + "</" + root + ">";
            ASSERT_TRUE (appData.getChildFile (store.file).replaceWithData (bytes.data(), bytes.size()));
            const pid_t editor = spawn ({ VELMORA_EXECUTABLE }, { { "VELMORA_APPDATA", appDataText.c_str() } }, nullptr, nullptr);
            std::this_thread::sleep_for (std::chrono::milliseconds (afterMs));
            ::kill (editor, SIGTERM);
            int status = 0;
            const bool ended = waitForChild (editor, status, 2000) == editor;
            EXPECT_TRUE (ended) << "SIGTERM not honoured within 2 s";
            if (! ended)
            {
                ::kill (editor, SIGKILL);
                ::waitpid (editor, &status, 0);
            }
            EXPECT_FALSE (WIFSIGNALED (status) && WTERMSIG (status) != SIGTERM) << "signal " << WTERMSIG (status);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (AppProcess, HostileXmlFormsInStores,
                          testing::Values (HostileXmlStore { "Velmora.settings", "PROPERTIES", "<VALUE name=\"audioDeviceState\" val=\"{}\"/>" },
                                           HostileXmlStore { "Velmora.auth", "PROPERTIES", "<VALUE name=\"auth.serverUrl\" val=\"{}\"/>" },
                                           HostileXmlStore { "plugin-list.xml", "KNOWNPLUGINS", "<PLUGIN name=\"{}\" format=\"VST3\"/>" },
                                           HostileXmlStore { "plugin-scan-state.xml", "PLUGINSCAN", "<FILE path=\"{}\"/>" }),
                          [] (const testing::TestParamInfo<HostileXmlStore>& info)
                          {
                              std::string name;
                              for (const char* c = info.param.file; *c != 0; ++c)
                                  name += std::isalnum ((unsigned char) *c) ? *c : '_';
                              return name;
                          });

// What the window application creates in its application-data folder is private from birth: every
// folder 0700 and every file 0600 while the run is alive (a song opened, the settings dialog shown,
// an external AI request answered into a new folder, the background scan and the log written), and
// after it; checked with find against a marker made
// before the start. A settings file another program left 0644 is made private at the next start.
TEST (AppProcess, ApplicationDataIsPrivateFromBirth)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto appDataText = appData.getFullPathName().toStdString();
    const auto marker = scratch.folder().getChildFile ("start-marker");
    const auto song = scratch.folder().getChildFile ("song.vlmx");
    ASSERT_TRUE (song.replaceWithText (MusicProject().toJsonText()));

    // Paths find reports as not private among what was made or changed since the marker.
    const auto notPrivate = [&]
    {
        const auto run = runProgram ({ "/usr/bin/find", appDataText, "-newer", marker.getFullPathName().toStdString(), "(",
                                       "-type", "d", "!", "-perm", "700", "-o", "-type", "f", "!", "-perm", "600", ")" },
                                     {});
        return run.exitCode == 0 ? run.out : "find failed: " + run.err;
    };

    for (int start = 1; start <= 2; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        if (start == 2)
            ::chmod (appData.getChildFile ("Velmora.settings").getFullPathName().toRawUTF8(), 0644);
        ASSERT_TRUE (marker.replaceWithText ("start"));
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

        // An external AI request without a model answers at once into agent/last-result.json.
        const pid_t editor = spawn ({ VELMORA_EXECUTABLE, song.getFullPathName().toStdString(), "--settings=1", "--ai=x" },
                                    { { "VELMORA_APPDATA", appDataText.c_str() } }, nullptr, nullptr);
        const auto log = appData.getChildFile ("velmora.log");
        for (int i = 0; i < 300 && loadEnding (log.loadFileAsString()).isEmpty(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_EQ (loadEnding (log.loadFileAsString()), " (applied)");
        for (int i = 0; i < 100 && ! appData.getChildFile ("agent/last-result.json").existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_TRUE (appData.getChildFile ("agent/last-result.json").existsAsFile());
        std::this_thread::sleep_for (std::chrono::milliseconds (2500)); // the background scan writes its state

        EXPECT_EQ (::waitpid (editor, nullptr, WNOHANG), 0) << "the run is alive while its files are listed";
        EXPECT_EQ (notPrivate(), "") << "during the run";

        ::kill (editor, SIGTERM);
        int status = 0;
        ::waitpid (editor, &status, 0);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
        EXPECT_EQ (notPrivate(), "") << "after the run";

        struct stat st {};
        ASSERT_EQ (::lstat (appDataText.c_str(), &st), 0);
        EXPECT_EQ (st.st_mode & 07777, 0700u);
        ASSERT_EQ (::lstat (appData.getChildFile ("Velmora.settings").getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ (st.st_mode & 07777, 0600u);
        int files = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (appData, true, "*", juce::File::findFiles))
            files += entry.getFile().isSymbolicLink() ? 0 : 1;
        EXPECT_GT (files, 3);
    }
}

// The real settings window of a running program, driven by pointer and keyboard: one change saved
// on each of its six pages (the Account page signs in at the account service stand-in on
// 127.0.0.1, the Plugins page scans a fixture bundle). While the run is alive after each save, and
// after it has ended, nothing made or changed since its start is other than private (folders 0700,
// files 0600), and each change is in its store.
TEST (AppProcess, EverySettingsPageSavesOnlyPrivateFilesAndFolders)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";

    const velmora::test::WindowManagerStandIn windows;
    ASSERT_TRUE (windows.isConnected());
    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata"), home = scratch.folder().getChildFile ("home"),
               dataHome = scratch.folder().getChildFile ("data-home"), plugins = home.getChildFile (".vst3");
    const auto marker = scratch.folder().getChildFile ("start-marker");
    for (const auto& folder : { appData, home, dataHome, plugins })
        ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Gain.vst3")
                     .copyDirectoryTo (plugins.getChildFile ("Velmora Test Gain.vst3")));
    const auto appDataText = appData.getFullPathName().toStdString(), homeText = home.getFullPathName().toStdString(),
               dataHomeText = dataHome.getFullPathName().toStdString(),
               noFeed = scratch.folder().getChildFile ("no-update-feed.json").getFullPathName().toStdString();
    // The update check reads a missing local feed: the run reaches no network address.
    const EnvChanges env { { "VELMORA_APPDATA", appDataText.c_str() }, { "HOME", homeText.c_str() },
                           { "XDG_DATA_HOME", dataHomeText.c_str() }, { "XDG_CONFIG_HOME", nullptr },
                           { "VELMORA_UPDATE_FEED", noFeed.c_str() } };

    velmora::test::auth::AuthServer server (scratch.folder().getChildFile ("account-server"));
    ASSERT_TRUE (server.isRunning());
    server.answer ("/api/auth/verify", 200, R"({"user":{"id":"u-7","email":"rin@example.com","name":"Rin"}})");
    {
        velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
        juce::PropertiesFile account (AuthManager::makeAuthFileOptions());
        account.setValue ("auth.serverUrl", server.baseUrl());
        ASSERT_TRUE (account.saveIfNeeded());
    }
    const auto stored = [&] (const char* suffix, const char* key)
    {
        velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
        auto options = createSettingsFileOptions();
        options.filenameSuffix = suffix;
        juce::PropertiesFile file (options);
        return file.containsKey (key) ? file.getValue (key) : juce::String ("<absent>");
    };
    const auto setting = [&] (const char* key) { return stored (".settings", key); };

    // Paths find reports as not private among what was made or changed since the marker.
    const auto notPrivate = [&]
    {
        const auto run = runProgram ({ "/usr/bin/find", appDataText, "-newer", marker.getFullPathName().toStdString(), "(",
                                       "-type", "d", "!", "-perm", "700", "-o", "-type", "f", "!", "-perm", "600", ")" },
                                     {});
        return run.exitCode == 0 ? run.out : "find failed: " + run.err;
    };
    ASSERT_TRUE (marker.replaceWithText ("start"));
    std::this_thread::sleep_for (std::chrono::milliseconds (20));

    const pid_t editor = spawn ({ VELMORA_EXECUTABLE, "--settings" }, env, nullptr, nullptr);
    const auto stop = [editor] (const std::string& why)
    {
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        return why;
    };
    velmora::test::TopLevelWindow settings;
    for (int i = 0; i < 400 && settings.id == 0; ++i)
    {
        settings = windows.findShownWindowOf (editor, 1182, 808);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    if (settings.id == 0)
        FAIL() << stop ("the settings window was not shown");
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));

    // xdotool commands, with "@x,y" standing for a point of the settings window.
    const auto xdo = [&settings] (const juce::String& commands)
    {
        juce::String line = "xdotool";
        for (auto word : juce::StringArray::fromTokens (commands, " ", ""))
        {
            if (word.startsWith ("@"))
                word = juce::String (settings.x + word.substring (1).upToFirstOccurrenceOf (",", false, false).getIntValue()) + " "
                       + juce::String (settings.y + word.fromFirstOccurrenceOf (",", false, false).getIntValue());
            line << " " << word;
        }
        return std::system (line.toRawUTF8()) == 0;
    };
    const auto pause = [] (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); };

    struct Step
    {
        const char* page;
        int tabY;                          // the page's tab at x 56 of the window
        std::function<bool()> change;      // one change, made as a user makes it
        std::function<bool()> saved;       // the change is in its store
        int waitMs;
    };
    const Step steps[] {
        { "General", 92,
          [&] { return xdo ("mousemove @679,573 click 1") && (pause (1000), xdo ("key Down")) && (pause (300), xdo ("key Return")); },
          [&] { return setting ("backup.maxPerProject") == "100"; }, 10000 },
        { "Audio", 145,
          [&] { return xdo ("mousemove @1100,400 click --repeat 40 --delay 10 5") && (pause (1000), xdo ("mousemove @914,573 click 1")); },
          [&] { return setting ("midi.filterPitchBend") == "1"; }, 10000 },
        { "Plugins", 198,
          [&] { return xdo ("mousemove @1057,108 click 1"); },
          [&]
          {
              return setting ("plugins.vstFolders") == plugins.getFullPathName()
                     && appData.getChildFile ("plugin-list.xml").loadFileAsString().contains ("Velmora Test Gain");
          }, 90000 },
        { "Account", 251,
          [&] { return xdo ("mousemove @627,366 click 1") && xdo ("type tok-private-4417") && xdo ("mousemove @1063,366 click 1"); },
          [&]
          {
              return server.requestCount ("/api/auth/verify") > 0 && stored (".auth", "auth.jwt.secure").startsWith ("enc:v1:");
          }, 15000 },
        { "AI Assist", 304,
          [&] { return xdo ("mousemove @583,299 click 1") && (pause (1000), xdo ("key Up")) && (pause (300), xdo ("key Return")); },
          [&] { return setting ("ai.agentAccess") == "read_only"; }, 10000 },
        { "Shortcuts", 357,
          [&] { return xdo ("mousemove @593,602 click 1") && (pause (1200), xdo ("key k")); },
          [&] { return setting ("shortcut.loopToggle.keyCode") == "75" && setting ("shortcut.loopToggle.modifiers") == "0"; }, 10000 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.page);
        if (! xdo ("mousemove @56," + juce::String (step.tabY) + " click 1"))
            FAIL() << stop ("xdotool failed");
        pause (800);
        if (! step.change())
            FAIL() << stop ("xdotool failed");
        bool saved = false;
        for (int waited = 0; waited < step.waitMs && ! saved; waited += 50)
        {
            pause (50);
            saved = step.saved();
        }
        EXPECT_TRUE (saved) << "the change was not stored";
        pause (300);
        EXPECT_EQ (::waitpid (editor, nullptr, WNOHANG), 0) << "the run is alive while its files are listed";
        EXPECT_EQ (notPrivate(), "") << "during the run";
    }

    ::kill (editor, SIGTERM);
    int status = 0;
    if (waitForChild (editor, status, 20000) == 0)
        FAIL() << stop ("the program did not end");
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_EQ (notPrivate(), "") << "after the run";
    for (const auto& step : steps)
        EXPECT_TRUE (step.saved()) << step.page << ": the change is not in its store after the run";
    struct stat st {};
    ASSERT_EQ (::lstat (appDataText.c_str(), &st), 0);
    EXPECT_EQ (st.st_mode & 07777, 0700u);
}

// 32 idle connections on the running editor's socket, then a second start with a song and a file
// that is not a project: the song opens in the running editor, the other file is named on stderr.
TEST (AppProcess, SecondStartGetsThroughIdleConnections)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const OwnUser user;
    const auto& root = user.root;
    const auto& home = user.home;
    const auto& runtime = user.runtime;
    const auto& env = user.env;
    const auto project = root.getChildFile ("a song.vlmx");
    project.replaceWithText (MusicProject().toJsonText());
    const auto notes = root.getChildFile ("notes.txt");
    notes.replaceWithText ("not a song");


    const pid_t editor = spawn ({ VELMORA_EXECUTABLE }, env, nullptr, nullptr);
    const auto socket = runtime.getChildFile ("velmora/Velmora.sock");
    for (int i = 0; i < startPolls && ! socket.exists(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ASSERT_TRUE (socket.exists()) << "the editor did not start listening";
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    std::vector<int> idle;
    for (int i = 0; i < 32; ++i)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strncpy (addr.sun_path, socket.getFullPathName().toRawUTF8(), sizeof (addr.sun_path) - 1);
        ASSERT_EQ (::connect (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)), 0);
        idle.push_back (fd);
    }

    const auto second = runVelmora ({ notes.getFullPathName().toStdString(), project.getFullPathName().toStdString() }, env);
    EXPECT_EQ (second.exitCode, 0) << second.err;
    EXPECT_NE (second.err.find (notes.getFullPathName().toStdString() + ": not a Velmora project (.vlmx)"), std::string::npos) << second.err;

    const auto log = home.getChildFile (".config/Velmora/velmora.log");
    const juce::String expected = "[Project] Opening command line project: " + project.getFullPathName();
    bool logged = false;
    for (int i = 0; i < startPolls && ! logged; ++i)
    {
        const auto text = log.loadFileAsString();
        logged = text.contains (expected) && loadEnding (text) == " (applied)";
        if (! logged)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    EXPECT_TRUE (logged) << log.loadFileAsString();
    EXPECT_TRUE (log.loadFileAsString().contains ("[Project] " + notes.getFullPathName() + ": not a Velmora project (.vlmx)"));

    for (int fd : idle)
        ::close (fd);
    ::kill (editor, SIGKILL);
    ::waitpid (editor, nullptr, 0);
}

// A song whose installed plug-in has a saved state of binary XML nested 100,000 deep (the
// plug-in's own reader recurses once per level and overflows its stack, most often inside
// malloc): every open ends with the instance reported as failed, the song open and SIGTERM
// honoured within 2 s.
TEST (AppProcess, ASongWithANestedPluginStateOpensEveryTime)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    appData.createDirectory();
    const auto appDataText = appData.getFullPathName().toStdString();
    const auto synth = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3");
    ASSERT_TRUE (synth.isDirectory());
    {
        velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("plugins.vstFolders", synth.getParentDirectory().getFullPathName());
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    // JUCE's binary XML: "VC2!", the text's size (with its terminating zero), the text.
    juce::MemoryOutputStream text;
    for (int level = 0; level < 100000; ++level)
        text << "<a>";
    text.writeByte (0);
    juce::MemoryOutputStream state;
    state.write ("VC2!", 4);
    state.writeInt ((int) text.getDataSize());
    state.write (text.getData(), text.getDataSize());

    MusicProject song;
    Track track;
    track.id = "nested";
    track.name = "Nested";
    track.instrument.kind = "vst3";
    track.instrument.pluginId = synth.getFullPathName();
    track.instrument.statePluginId = synth.getFullPathName();
    track.instrument.state = state.getMemoryBlock();
    song.tracks.push_back (track);
    const auto project = scratch.folder().getChildFile ("nested.vlmx");
    ASSERT_TRUE (project.replaceWithText (song.toJsonText()));

    const EnvChanges env { { "VELMORA_APPDATA", appDataText.c_str() } };
    const auto log = appData.getChildFile ("velmora.log");
    for (int open = 0; open < 20; ++open)
    {
        SCOPED_TRACE (open);
        log.deleteFile();
        const pid_t editor = spawn ({ VELMORA_EXECUTABLE, project.getFullPathName().toStdString() }, env, nullptr, nullptr);
        const auto failedLine = juce::String ("Failed to restore plugin state for track 'Nested'.");
        for (int i = 0; i < 600 && ! (log.loadFileAsString().contains (failedLine) && loadEnding (log.loadFileAsString()).isNotEmpty()); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        const auto seen = log.loadFileAsString();
        const auto signalled = std::chrono::steady_clock::now();
        ::kill (editor, SIGTERM);
        int status = 0;
        const pid_t ended = waitForChild (editor, status, 2000);
        const auto took = std::chrono::steady_clock::now() - signalled;
        if (ended == 0)
        {
            ::kill (editor, SIGKILL);
            ::waitpid (editor, nullptr, 0);
        }
        ASSERT_NE (ended, 0) << "SIGTERM was not honoured within 2 s: " << seen;
        EXPECT_LT (took, std::chrono::milliseconds (2000));
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
        EXPECT_EQ (loadEnding (seen), " (applied)") << seen;
        ASSERT_TRUE (seen.contains (failedLine)) << seen;
    }
}

namespace
{
// Ended, or left as a zombie nobody has reaped yet.
bool processGone (pid_t pid)
{
    if (::kill (pid, 0) != 0)
        return true;
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('Z');
}
} // namespace

// An agent run that kills its keeper and leaves a descendant in a session of its own: quitting the
// program, by SIGTERM or by closing its window (the close request a window manager sends), ends both.
TEST (AppProcess, QuittingEndsAnAgentThatKilledItsKeeper)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    for (const bool byWindow : { false, true })
    {
        SCOPED_TRACE (byWindow ? "closing the window" : "SIGTERM");
        const velmora::test::WindowManagerStandIn windows;
        ASSERT_TRUE (windows.isConnected());
        velmora::test::ScopedAppData scratch;
        const auto appData = scratch.folder().getChildFile ("appdata"), bin = scratch.folder().getChildFile ("bin"),
                   home = scratch.folder().getChildFile ("home"), marks = scratch.folder().getChildFile ("marks");
        for (const auto& folder : { appData, bin, home, marks })
            ASSERT_TRUE (folder.createDirectory());
        const auto appDataText = appData.getFullPathName().toStdString(), homeText = home.getFullPathName().toStdString(),
                   pathText = bin.getFullPathName().toStdString() + ":/usr/bin:/bin";
        {
            velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
            juce::PropertiesFile settings (createSettingsFileOptions());
            settings.setValue ("ai.model", "local/claude-cli");
            settings.setValue ("ai.agentAccess", "project");
            settings.setValue ("ai.cliWorkspaceTrusted", true);
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        const auto agent = bin.getChildFile ("claude");
        const auto marksPath = marks.getFullPathName();
        ASSERT_TRUE (agent.replaceWithText ("#!/bin/sh\n"
                                            "case \"$1\" in auth) echo '{\"loggedIn\": true}'; exit 0;; esac\n"
                                            "echo $$ > '" + marksPath + "/agent.tmp' && mv '" + marksPath + "/agent.tmp' '" + marksPath + "/agent.pid'\n"
                                            "(setsid sleep 611 & echo $! > '" + marksPath + "/escaped.tmp')\n"
                                            "mv '" + marksPath + "/escaped.tmp' '" + marksPath + "/escaped.pid'\n"
                                            "kill -KILL $PPID\n"
                                            "echo killed > '" + marksPath + "/keeper.killed'\n"
                                            "sleep 600\n", false, false, "\n"));
        ASSERT_TRUE (agent.setExecutePermission (true));

        const EnvChanges env { { "VELMORA_APPDATA", appDataText.c_str() }, { "HOME", homeText.c_str() }, { "PATH", pathText.c_str() },
                               { "XDG_CONFIG_HOME", nullptr } };
        const pid_t editor = spawn ({ VELMORA_EXECUTABLE, "--ai=write a short melody" }, env, nullptr, nullptr);
        const auto log = appData.getChildFile ("velmora.log");
        for (int i = 0; i < 600 && ! marks.getChildFile ("keeper.killed").existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        const auto agentPid = (pid_t) marks.getChildFile ("agent.pid").loadFileAsString().getIntValue();
        const auto escapedPid = (pid_t) marks.getChildFile ("escaped.pid").loadFileAsString().getIntValue();
        if (! marks.getChildFile ("keeper.killed").existsAsFile() || agentPid <= 0 || escapedPid <= 0)
        {
            ::kill (editor, SIGKILL);
            ::waitpid (editor, nullptr, 0);
            FAIL() << "the agent did not run: " << log.loadFileAsString();
        }
        EXPECT_EQ (::kill (escapedPid, 0), 0);

        if (byWindow)
        {
            const auto window = windows.findShownWindowOf (editor);
            EXPECT_TRUE (windows.requestClose (window.id)) << "no window of the program";
        }
        else
        {
            ::kill (editor, SIGTERM);
        }
        int status = 0;
        const pid_t ended = waitForChild (editor, status, 10000);
        if (ended == 0)
        {
            ::kill (editor, SIGKILL);
            ::waitpid (editor, nullptr, 0);
        }
        ASSERT_NE (ended, 0) << "the program did not quit: " << log.loadFileAsString();
        bool bothGone = false;
        for (int i = 0; i < 100 && ! bothGone; ++i)
        {
            bothGone = processGone (agentPid) && processGone (escapedPid);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        EXPECT_TRUE (processGone (agentPid)) << "the agent outlived the program";
        EXPECT_TRUE (processGone (escapedPid)) << "the agent's escaped descendant outlived the program";
        for (const auto pid : { agentPid, escapedPid })
            if (! processGone (pid))
                ::kill (pid, SIGKILL);
    }
}
