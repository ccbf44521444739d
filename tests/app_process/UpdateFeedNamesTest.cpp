// The real program started with its update feed ("--update-feed=" or VELMORA_UPDATE_FEED) naming
// what is no readable feed: a named pipe with no writer, a socket, /dev/zero and a sparse file of
// 1 TiB. The window opens, the check that starts 8 s later answers within a second with the kind or
// "too large" in the log, no thread waits on the pipe, and SIGTERM ends the program with status 0
// and no crash record. The four kinds run side by side, each program on its own application data.
#include "ProgramRuns.h"
#include "SpecialFiles.h"
#include "TestAppData.h"
#include "WriterlessPipe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <thread>

namespace update_feed_names
{
using Clock = std::chrono::steady_clock;
using Kind = velmora::test::SpecialFileKind;

struct KindCase
{
    const char* name;
    Kind kind;
    const char* refusal; // the reason the log gives
};

const KindCase kinds[] = {
    { "named pipe", Kind::pipe, "not a regular file (a named pipe)" },
    { "socket", Kind::socket, "not a regular file (a socket)" },
    { "/dev/zero", Kind::deviceLink, "not a regular file (a character device)" },
    { "sparse 1 TiB file", Kind::sparse, "it is too large (more than 1048576 bytes)" },
};

// Whether the child has ended, without reaping it.
bool hasEnded (pid_t program)
{
    siginfo_t info {};
    return ::waitid (P_PID, (id_t) program, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

bool windowShown (pid_t program)
{
    return juce::String (velmora::test::commandOutput ("xdotool search --onlyvisible --pid " + juce::String (program) + " --name '^Velmora'"))
        .trim()
        .isNotEmpty();
}

// One program run: its feed, its log watched for the check's first and last line.
struct FeedRun
{
    const KindCase& kind;
    juce::File appData, feed;
    juce::String feedPath;
    int socketFd = -1;
    std::unique_ptr<velmora::test::PipeReleaser> releaser;
    pid_t pid = -1;
    bool shown = false;
    Clock::time_point checking {}, answered {};
    bool sawChecking = false, sawAnswer = false;
    juce::String answerLine;

    juce::File log() const { return appData.getChildFile ("velmora.log"); }

    // Looks at the log once; true when the check's answer is in.
    bool poll()
    {
        const auto text = log().loadFileAsString();
        if (! sawChecking && text.contains ("UpdateManager: checking "))
        {
            sawChecking = true;
            checking = Clock::now();
        }
        const auto prefix = juce::String ("UpdateManager: feed ");
        for (const auto& line : juce::StringArray::fromLines (text))
            if (sawChecking && ! sawAnswer && line.startsWith (prefix) && line.contains (feedPath))
            {
                sawAnswer = true;
                answered = Clock::now();
                answerLine = line;
            }
        return sawAnswer;
    }

    std::string crashRecords() const
    {
        std::string found;
        if (appData.getChildFile ("velmora-crash.log").exists())
            found += "velmora-crash.log ";
        for (const auto& dump : appData.getChildFile ("crash-dumps").findChildFiles (juce::File::findFiles, false))
            found += dump.getFileName().toStdString() + " ";
        return found;
    }
};

class UpdateFeedNames : public ::testing::TestWithParam<bool>
{
};

TEST_P (UpdateFeedNames, AFeedThatIsNoFileAnswersTheCheckAtOnceWithItsKind)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (! velmora::test::runQuietly ("command -v xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    const bool byArgument = GetParam();

    velmora::test::ScopedAppData scratch;
    // Sockets need a short path (sun_path): a short folder of the test's own.
    char shortTemplate[] = "/tmp/vfeed-XXXXXX";
    ASSERT_NE (::mkdtemp (shortTemplate), nullptr);
    const juce::File shortFolder (shortTemplate);
    // std::filesystem removes the sockets, which the toolkit's walk does not list.
    const juce::ScopeGuard removeShort { [&]
                                         {
                                             std::error_code ignored;
                                             std::filesystem::remove_all (shortTemplate, ignored);
                                         } };

    std::vector<std::unique_ptr<FeedRun>> runs;
    int index = 0;
    for (const auto& kind : kinds)
    {
        std::unique_ptr<FeedRun> run (new FeedRun { kind });
        run->appData = scratch.folder().getChildFile ("appdata-" + juce::String (index));
        ASSERT_TRUE (run->appData.createDirectory());
        run->feed = shortFolder.getChildFile ("f" + juce::String (index++) + ".json");
        if (kind.kind == Kind::deviceLink)
            run->feedPath = "/dev/zero";
        else
        {
            run->socketFd = velmora::test::makeSpecialFile (kind.kind, run->feed);
            ASSERT_GE (run->socketFd, 0) << "could not make the " << kind.name;
            run->feedPath = run->feed.getFullPathName();
        }
        // A reader waiting in the pipe is seen (and let go) at once.
        if (kind.kind == Kind::pipe)
        {
            run->releaser = std::make_unique<velmora::test::PipeReleaser> (run->feed);
            run->releaser->arm (0);
        }
        runs.push_back (std::move (run));
    }

    for (auto& run : runs)
    {
        const auto feedText = run->feedPath.toStdString();
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, const char*>> environment { { "VELMORA_NO_JACK", "1" } };
        if (byArgument)
        {
            arguments.push_back ("--update-feed=" + feedText);
            environment.push_back ({ "VELMORA_UPDATE_FEED", "/nonexistent/velmora-update-feed-names.json" });
        }
        else
            environment.push_back ({ "VELMORA_UPDATE_FEED", feedText.c_str() });
        run->pid = velmora::test::startVelmora (arguments, run->appData, environment);
        ASSERT_GT (run->pid, 0);
    }

    // The window, then the check 8 s after it was made; the answer is waited for far longer than
    // the second it may take, so that a build that waits fails on its measured time.
    const auto deadline = Clock::now() + std::chrono::seconds (60);
    for (;;)
    {
        bool allDone = true;
        for (auto& run : runs)
        {
            if (! run->shown)
                run->shown = windowShown (run->pid);
            const bool ended = hasEnded (run->pid);
            if (! run->poll() && ! ended && ! (run->sawChecking && Clock::now() - run->checking > std::chrono::seconds (5)))
                allDone = false;
        }
        if (allDone || Clock::now() > deadline)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    // A thread that waits on the pipe would still be there: look once more a moment later.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    for (auto& run : runs)
    {
        SCOPED_TRACE (std::string (run->kind.name) + (byArgument ? " by --update-feed=" : " by VELMORA_UPDATE_FEED"));
        const bool alive = ! hasEnded (run->pid);
        const auto logText = run->log().loadFileAsString().getLastCharacters (3000);
        EXPECT_TRUE (run->shown) << "no window";
        EXPECT_TRUE (alive) << "the program ended before SIGTERM: " << run->crashRecords() << "\n" << logText;
        EXPECT_TRUE (run->sawChecking) << "the update check never started\n" << logText;
        EXPECT_TRUE (run->sawAnswer) << "the update check gave no answer\n" << logText;
        if (run->sawAnswer)
        {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (run->answered - run->checking).count();
            std::printf ("[          ] %s: the check answered in %lld ms: %s\n", run->kind.name, (long long) ms,
                         run->answerLine.toRawUTF8());
            EXPECT_LT (ms, 1000) << "the check took " << ms << " ms";
            EXPECT_EQ (run->answerLine, "UpdateManager: feed not read (" + juce::String (run->kind.refusal) + "): " + run->feedPath);
        }
        if (run->releaser != nullptr)
        {
            run->releaser->end();
            EXPECT_FALSE (run->releaser->waitedOn.load()) << "a thread waited on the named pipe";
        }

        ::kill (run->pid, SIGTERM);
        EXPECT_EQ (velmora::test::exitStatusWithin (run->pid, 15000), 0) << "the exit status after SIGTERM";
        EXPECT_EQ (run->crashRecords(), "") << "crash records were left";
        if (run->socketFd > 0)
            ::close (run->socketFd);
    }
}

INSTANTIATE_TEST_SUITE_P (Roads, UpdateFeedNames, ::testing::Values (true, false),
                          [] (const auto& info) { return info.param ? std::string ("Argument") : std::string ("Environment"); });
} // namespace update_feed_names
