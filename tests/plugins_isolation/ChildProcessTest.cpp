#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "IsolationTestSupport.h"

#include "platform/ChildProcess.h"

#include <csignal>
#include <thread>
#include <unistd.h>

using velmora::platform::ChildProcess;
using Kind = ChildProcess::ExitStatus::Kind;

namespace
{
struct StatusCase
{
    const char* name;
    const char* script;
    Kind kind;
    int code;
    int signal;
};

class ChildProcessStatus : public ::testing::TestWithParam<StatusCase> {};

// The exit status comes from waitpid: a signal death is never a clean exit (JUCE 7's own child
// process class reports 0 for it).
TEST_P (ChildProcessStatus, ReportsHowTheChildEnded)
{
    const auto& c = GetParam();
    ChildProcess child;
    juce::String error;
    ASSERT_EQ (child.start ({ "/bin/sh", "-c", c.script }, {}, error), ChildProcess::StartResult::started) << error;
    ASSERT_TRUE (child.waitForExit (10000));
    EXPECT_TRUE (child.hasEnded());

    const auto status = child.exitStatus();
    EXPECT_EQ (status.kind, c.kind) << c.script;
    EXPECT_EQ (status.code, c.code) << c.script;
    EXPECT_EQ (status.signal, c.signal) << c.script;
    EXPECT_FALSE (status.terminatedByUs);
}

INSTANTIATE_TEST_SUITE_P (Endings, ChildProcessStatus,
                          ::testing::Values (StatusCase { "Exit0", "exit 0", Kind::exited, 0, 0 },
                                             StatusCase { "Exit3", "exit 3", Kind::exited, 3, 0 },
                                             StatusCase { "Exit98", "exit 98", Kind::exited, 98, 0 },
                                             StatusCase { "Segv", "kill -SEGV $$", Kind::signalled, 0, SIGSEGV },
                                             StatusCase { "Kill", "kill -KILL $$", Kind::signalled, 0, SIGKILL },
                                             StatusCase { "Term", "kill -TERM $$", Kind::signalled, 0, SIGTERM }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ChildProcess, SignalDeathIsDescribedAsSignal)
{
    ChildProcess::ExitStatus s;
    s.kind = Kind::signalled;
    s.signal = SIGSEGV;
    EXPECT_EQ (ChildProcess::describe (s), "signal 11 (SIGSEGV)");
}

TEST (ChildProcess, ArgumentsReachTheProgramUntouched)
{
    const auto out = juce::File::createTempFile (".txt");
    const juce::String tricky = "a b \"c\" $HOME; `x` 'y'";
    ChildProcess child;
    juce::String error;
    ASSERT_EQ (child.start ({ "/bin/sh", "-c", "printf %s \"$1\" > \"$2\"", "sh", tricky, out.getFullPathName() }, {}, error),
               ChildProcess::StartResult::started);
    ASSERT_TRUE (child.waitForExit (10000));
    EXPECT_EQ (child.exitStatus().code, 0);
    EXPECT_EQ (out.loadFileAsString(), tricky);
    out.deleteFile();
}

TEST (ChildProcess, MissingProgramIsNotStarted)
{
    ChildProcess child;
    juce::String error;
    EXPECT_EQ (child.start ({ "/nonexistent/velmora-no-such-program" }, {}, error), ChildProcess::StartResult::notStarted);
    EXPECT_TRUE (error.startsWith ("exec: ")) << error;
    EXPECT_FALSE (child.wasStarted());
}

TEST (ChildProcess, ChildLeadsItsOwnGroupAndTerminateEndsTheWholeGroup)
{
    const auto pidFile = juce::File::createTempFile (".pid");
    ChildProcess child;
    juce::String error;
    ASSERT_EQ (child.start ({ "/bin/sh", "-c", "sleep 60 & echo $! > \"$0\"; wait", pidFile.getFullPathName() }, {}, error),
               ChildProcess::StartResult::started);
    EXPECT_EQ (::getpgid (child.processId()), child.processId());

    pid_t grandchild = 0;
    for (int i = 0; i < 500 && grandchild == 0; ++i)
    {
        grandchild = (pid_t) pidFile.loadFileAsString().trim().getIntValue();
        juce::Thread::sleep (10);
    }
    ASSERT_GT (grandchild, 0);
    EXPECT_EQ (::getpgid (grandchild), child.processId());

    EXPECT_FALSE (child.hasEnded());
    child.terminate (1);
    ASSERT_TRUE (child.waitForExit (3000));

    // Reported with the code it was terminated with, like a terminated Windows process.
    const auto status = child.exitStatus();
    EXPECT_EQ (status.kind, Kind::exited);
    EXPECT_EQ (status.code, 1);
    EXPECT_TRUE (status.terminatedByUs);
    EXPECT_TRUE (velmora::test::waitUntilGone (grandchild, 2000));
    pidFile.deleteFile();
}

// The parent-death signal follows the thread that forked, not the process: a child started from
// a thread that ends right after must live on.
TEST (ChildProcess, ChildOutlivesTheThreadThatStartedIt)
{
    ChildProcess child;
    std::thread ([&]
    {
        juce::String error;
        EXPECT_EQ (child.start ({ "/bin/sleep", "30" }, {}, error), ChildProcess::StartResult::started) << error;
    }).join();
    ASSERT_TRUE (child.wasStarted());
    juce::Thread::sleep (200);
    EXPECT_FALSE (child.hasEnded());
    EXPECT_EQ (child.exitStatus().kind, Kind::running);
}

TEST (ChildProcess, DestructorEndsARunningChild)
{
    pid_t pid = 0;
    {
        ChildProcess child;
        juce::String error;
        ASSERT_EQ (child.start ({ "/bin/sleep", "60" }, {}, error), ChildProcess::StartResult::started);
        pid = child.processId();
    }
    // Reaped by the destructor: the process id is free again.
    EXPECT_NE (::kill (pid, 0), 0);
}
} // namespace
