#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "IsolationTestSupport.h"
#include "plugins/IsolatedLeftovers.h"
#include "platform/SharedMemory.h"
#include "TestAppData.h"

#include "plugins/IsolatedPluginProxy.h"
#include "plugins/IsolatedPluginWorker.h"
#include "plugins/IsolatedTransport.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using velmora::platform::ChildProcess;
using Kind = ChildProcess::ExitStatus::Kind;
using velmora::test::runToEnd;
using velmora::test::selfPath;

TEST (WorkerCommandLine, SplitsAtBlanksKeepingQuotedRuns)
{
    const auto tokens = IsolatedPlugin::splitWorkerCommandLine (
        "--plugin-audio-worker \"/VelmoraPlugin-ab\"  \"/tmp/my folder/VelmoraPlugin-ab\" 42");
    ASSERT_EQ (tokens.size(), 4);
    EXPECT_EQ (tokens[1], "/VelmoraPlugin-ab");
    EXPECT_EQ (tokens[2], "/tmp/my folder/VelmoraPlugin-ab");
    EXPECT_EQ (tokens[3], "42");
}

// Every start-up check that fails ends the worker with exit code 1.
TEST (WorkerStartup, RefusesBadCommandLinesWithExitCode1)
{
    const auto parent = juce::String ((int) ::getpid());
    const auto privateFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("velmora-isolation-test-" + juce::Uuid().toString());
    ASSERT_TRUE (privateFolder.createDirectory());
    ::chmod (privateFolder.getFullPathName().toRawUTF8(), 0700);
    const auto openFolder = privateFolder.getSiblingFile (privateFolder.getFileName() + "-open");
    ASSERT_TRUE (openFolder.createDirectory());
    ::chmod (openFolder.getFullPathName().toRawUTF8(), 0777);

    // A real block, so that only the check under test fails.
    IsolatedTransport transport;
    const auto base = IsolatedTransport::makeBaseName();
    ASSERT_TRUE (transport.open (base, true)) << transport.lastError;

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
    };
    const Case cases[] {
        { "one token", { "--plugin-audio-worker", "x" } },
        { "two tokens", { "--plugin-audio-worker", base, privateFolder.getFullPathName() } },
        { "not our parent", { "--plugin-audio-worker", base, privateFolder.getFullPathName(), "1" } },
        { "parent not a number", { "--plugin-audio-worker", base, privateFolder.getFullPathName(), parent + "x" } },
        { "folder others may write", { "--plugin-audio-worker", base, openFolder.getFullPathName(), parent } },
        { "folder missing", { "--plugin-audio-worker", base, privateFolder.getFullPathName() + "-gone", parent } },
        { "relative folder", { "--plugin-audio-worker", base, "VelmoraPlugin-x", parent } },
        { "no such block", { "--plugin-audio-worker", IsolatedTransport::makeBaseName(), privateFolder.getFullPathName(), parent } },
        { "bad block name", { "--plugin-audio-worker", "../../etc/passwd", privateFolder.getFullPathName(), parent } },
    };

    for (const auto& c : cases)
    {
        juce::StringArray arguments { selfPath() };
        arguments.addArray (c.arguments);
        const auto result = runToEnd (arguments, 20000);
        EXPECT_EQ (result.status.kind, Kind::exited) << c.what << ": " << result.output;
        EXPECT_EQ (result.status.code, 1) << c.what << ": " << result.output;
    }

    // Control: the same checks pass for a complete, genuine command line, and the worker serves.
    {
        ChildProcess worker;
        juce::String error;
        ASSERT_EQ (worker.start ({ selfPath(), "--plugin-audio-worker", base, privateFolder.getFullPathName(), parent }, {}, error),
                   ChildProcess::StartResult::started);
        juce::Thread::sleep (300);
        EXPECT_FALSE (worker.hasEnded());
        worker.terminate (0);
        worker.waitForExit (3000);
    }

    transport.close();
    privateFolder.deleteRecursively();
    openFolder.deleteRecursively();
}

// A parent killed outright (no clean-up of its own) takes its worker with it.
TEST (WorkerLifetime, WorkerEndsWithinASecondOfItsParentsDeath)
{
    const auto pidFile = juce::File::createTempFile (".pid");
    pidFile.deleteFile();
    ChildProcess parent;
    juce::String error;
    ASSERT_EQ (parent.start ({ selfPath(), "--isolation-test-parent", pidFile.getFullPathName() }, {}, error),
               ChildProcess::StartResult::started)
        << error;

    juce::StringArray info;
    for (int i = 0; i < 1000 && info.size() < 2; ++i)
    {
        if (pidFile.existsAsFile())
            info = juce::StringArray::fromTokens (pidFile.loadFileAsString(), " ", "");
        if (parent.hasEnded())
            break;
        juce::Thread::sleep (10);
    }
    ASSERT_EQ (info.size(), 2) << "parent did not start a worker";
    const auto worker = (pid_t) info[0].getIntValue();
    ASSERT_GT (worker, 0);
    ASSERT_FALSE (velmora::test::processIsGone (worker));

    // Every start of the program sweeps the shared temporary folder, and tests start programs side by
    // side: the exchange folder is moved into one of this test's own before its owner dies, where only
    // the clean-up below can reach it. Both sides are idle by now and never look at it again.
    const juce::File left (info[1]);
    ASSERT_TRUE (left.getFileName().startsWith ("VelmoraPlugin-"));
    const auto tidyFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("velmora-leftovers-" + juce::String::toHexString (juce::Random().nextInt64()));
    ASSERT_TRUE (tidyFolder.createDirectory());
    const auto folder = tidyFolder.getChildFile (left.getFileName());
    ASSERT_TRUE (left.moveFileTo (folder));

    ASSERT_EQ (::kill (parent.processId(), SIGKILL), 0);
    const auto killed = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (velmora::test::waitUntilGone (worker, 1000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - killed, 1000.0);
    parent.waitForExit (3000);
    EXPECT_EQ (parent.exitStatus().kind, Kind::signalled);

    // Nobody was left to tidy up after a SIGKILL: the next start removes what the parent made.
    EXPECT_TRUE (folder.getChildFile (IsolatedLeftovers::ownerFileName).existsAsFile());
    const auto removed = IsolatedLeftovers::removeStale (tidyFolder, velmora::platform::SharedMemory::objectFolder(), 1.0e9);
    EXPECT_EQ (removed.folders, 1);
    EXPECT_FALSE (folder.exists());
    tidyFolder.deleteRecursively();
    pidFile.deleteFile();
}
} // namespace
