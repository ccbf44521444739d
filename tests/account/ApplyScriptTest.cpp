#include "UpdateTestSupport.h"

#include "LogCapture.h"

#include <unistd.h>

using namespace velmora::test;
using namespace velmora::test::update;

namespace
{
// Each executable leaves a marker beside itself saying which release started.
juce::String markerExecutable (const char* release)
{
    return juce::String ("#!/bin/sh\nprintf ") + release + " > \"$0.marker\"\n";
}

void writeExecutable (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, "\n");
    file.setExecutePermission (true);
}

bool waitForFile (const juce::File& file, int timeoutMs)
{
    for (int waited = 0; ! file.existsAsFile() && waited < timeoutMs; waited += 50)
        juce::Thread::sleep (50);
    return file.existsAsFile();
}

// A fake installation and a package beside it, in folders whose paths need quoting.
class ApplyScriptTest : public ::testing::Test
{
protected:
    ApplyScriptTest()
    {
        writeExecutable (install.getChildFile ("Velmora"), markerExecutable ("old"));
        install.getChildFile ("data.txt").replaceWithText ("old", false, false, "\n");
        install.getChildFile ("sub/keep.txt").create();
        install.getChildFile ("sub/keep.txt").replaceWithText ("keep", false, false, "\n");

        writeExecutable (package.getChildFile ("Velmora"), markerExecutable ("new"));
        package.getChildFile ("data.txt").replaceWithText ("new", false, false, "\n");
        update.createDirectory();
    }

    // Runs the script with sh to its end, as the detached start would.
    void runScript (int pid, int polls)
    {
        const auto text = UpdateManager::testing::buildApplyScript (package, install, install.getChildFile ("Velmora"),
                                                                    log, backup, pid, polls);
        ASSERT_TRUE (script.replaceWithText (text, false, false, "\n"));
        ASSERT_EQ (runToEnd ({ "/bin/sh", script.getFullPathName() }, 60000), 0);
    }

    static int endedProcessId()
    {
        velmora::platform::ChildProcess child;
        juce::String error;
        child.start ({ "/bin/true" }, {}, error);
        const int pid = child.processId();
        child.waitForExit (5000);
        child.exitStatus();
        return pid;
    }

    TempDir temp { "velmora-apply-script" };
    const juce::File install = temp.dir.getChildFile (juce::CharPointer_UTF8 ("Program Files/Vel'mora \xc3\xa9t\xc3\xa9 \xe9\x9f\xb3"));
    const juce::File package = temp.dir.getChildFile (juce::CharPointer_UTF8 ("update 'x' \xc3\xbc/extract/pkg"));
    const juce::File update = package.getParentDirectory().getParentDirectory();
    const juce::File script = update.getChildFile ("apply-update.sh");
    const juce::File log = update.getChildFile ("apply-update.log");
    const juce::File backup = update.getChildFile ("previous-version");
};
} // namespace

TEST_F (ApplyScriptTest, WaitsForTheProgramThenBacksUpCopiesAndRestarts)
{
    velmora::platform::ChildProcess holder;
    juce::String error;
    ASSERT_EQ (holder.start ({ "/bin/sleep", "3" }, {}, error), velmora::platform::ChildProcess::StartResult::started);

    const auto started = juce::Time::getMillisecondCounter();
    runScript (holder.processId(), 120);
    // The holder is our child: after its end it stays a zombie until reaped, which counts as gone.
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 2000u);

    EXPECT_EQ (backup.getChildFile ("data.txt").loadFileAsString(), "old");
    EXPECT_EQ (backup.getChildFile ("sub/keep.txt").loadFileAsString(), "keep");
    EXPECT_EQ (backup.getChildFile ("Velmora").loadFileAsString(), markerExecutable ("old"));
    EXPECT_EQ (install.getChildFile ("data.txt").loadFileAsString(), "new");
    EXPECT_EQ (install.getChildFile ("sub/keep.txt").loadFileAsString(), "keep");

    const auto marker = install.getChildFile ("Velmora.marker");
    ASSERT_TRUE (waitForFile (marker, 5000)) << log.loadFileAsString();
    EXPECT_EQ (marker.loadFileAsString(), "new");
    EXPECT_FALSE (log.loadFileAsString().contains ("COPY FAILED"));
}

TEST_F (ApplyScriptTest, FailedCopyIsLoggedAndTheBackupReturns)
{
    // A file where the installation has a folder: no copy can turn one into the other, not even root's.
    package.getChildFile ("sub").replaceWithText ("a file", false, false, "\n");

    runScript (endedProcessId(), 120);

    EXPECT_TRUE (log.loadFileAsString().contains ("COPY FAILED - install may be incomplete\n"));
    EXPECT_EQ (install.getChildFile ("data.txt").loadFileAsString(), "old");
    EXPECT_TRUE (install.getChildFile ("sub").isDirectory());
    EXPECT_EQ (install.getChildFile ("Velmora").loadFileAsString(), markerExecutable ("old"));

    const auto marker = install.getChildFile ("Velmora.marker");
    ASSERT_TRUE (waitForFile (marker, 5000));
    EXPECT_EQ (marker.loadFileAsString(), "old");
}

TEST_F (ApplyScriptTest, ProgramThatNeverEndsCopiesAndStartsNothing)
{
    const int pid = (int) ::getpid();
    runScript (pid, 2);

    EXPECT_EQ (log.loadFileAsString(), "timed out waiting for pid " + juce::String (pid) + "\n");
    EXPECT_FALSE (backup.exists());
    EXPECT_EQ (install.getChildFile ("data.txt").loadFileAsString(), "old");
    EXPECT_FALSE (waitForFile (install.getChildFile ("Velmora.marker"), 1500));
}

TEST_F (ApplyScriptTest, WrittenScriptNamesThisProcessAndItsSiblings)
{
    juce::String error;
    ASSERT_TRUE (UpdateManager::writeApplyScript (package, install, install.getChildFile ("Velmora"), script, error)) << error;
    const auto text = script.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("#!/bin/sh\n"));
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.contains ("/proc/" + juce::String ((int) ::getpid()) + "/stat"));
    EXPECT_TRUE (text.contains ("log='" + log.getFullPathName().replace ("'", "'\\''") + "'"));
    EXPECT_TRUE (text.contains ("backup='" + backup.getFullPathName().replace ("'", "'\\''") + "'"));
    EXPECT_TRUE (text.contains ("-ge 120 ]"));

    const auto unwritable = temp.dir.getChildFile ("missing/apply-update.sh");
    EXPECT_FALSE (UpdateManager::writeApplyScript (package, install, install.getChildFile ("Velmora"), unwritable, error));
    EXPECT_EQ (error, "Could not write the update helper script to " + unwritable.getFullPathName());
}

// ---- Relaunch at exit

namespace
{
class RelaunchTest : public ::testing::Test
{
protected:
    RelaunchTest() { reset(); }
    ~RelaunchTest() override { reset(); }

    static void reset()
    {
        auto& state = UpdateManager::relaunchState();
        const juce::ScopedLock guard (state.lock);
        state.stagedScriptPath = {};
        state.relaunchArmed = false;
    }

    static bool armed()
    {
        auto& state = UpdateManager::relaunchState();
        const juce::ScopedLock guard (state.lock);
        return state.relaunchArmed;
    }

    // A staged "script" that appends one line per run.
    juce::File stageCountingScript()
    {
        const auto script = temp.dir.getChildFile ("apply-update.sh");
        script.replaceWithText ("echo ran >> '" + marker.getFullPathName() + "'\n", false, false, "\n");
        const juce::ScopedLock guard (UpdateManager::relaunchState().lock);
        UpdateManager::relaunchState().stagedScriptPath = script.getFullPathName();
        return script;
    }

    TempDir temp { "velmora-relaunch" };
    const juce::File marker = temp.dir.getChildFile ("runs.txt");
    LogCapture logCapture;
};
} // namespace

TEST_F (RelaunchTest, ArmedWithoutAStagedUpdateStartsNothing)
{
    UpdateManager::armRelaunchAndQuit();
    UpdateManager::launchStagedUpdateOnExit();
    EXPECT_EQ (logCapture.count ("UpdateManager: relaunch armed with no staged update"), 1);
    EXPECT_FALSE (armed());

    UpdateManager::launchStagedUpdateOnExit();
    EXPECT_EQ (logCapture.count ("UpdateManager: relaunch armed with no staged update"), 1);
}

TEST_F (RelaunchTest, StagedButNotArmedStartsNothing)
{
    stageCountingScript();
    UpdateManager::launchStagedUpdateOnExit();
    EXPECT_FALSE (waitForFile (marker, 1000));
}

TEST_F (RelaunchTest, CancelledQuitStillStartsTheScriptOnceAtTheLaterExit)
{
    FakeApp app ("1.1.1-alpha");
    stageCountingScript();

    UpdateManager::armRelaunchAndQuit();
    EXPECT_EQ (app.quitRequests, 1); // the user cancels it: the program runs on, armed
    EXPECT_TRUE (armed());

    UpdateManager::launchStagedUpdateOnExit();
    EXPECT_FALSE (armed());
    ASSERT_TRUE (waitForFile (marker, 5000));
    UpdateManager::launchStagedUpdateOnExit();
    juce::Thread::sleep (500);
    EXPECT_EQ (marker.loadFileAsString(), "ran\n");
    EXPECT_TRUE (logCapture.lines().isEmpty());
}
