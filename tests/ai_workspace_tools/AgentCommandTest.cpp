#include "WorkspaceToolTestSupport.h"

#include "platform/ContainedCommand.h"

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <thread>

using namespace velmora::test;

namespace
{
juce::var commandArgs (const juce::String& command, int timeoutSeconds = 0, const juce::String& folder = {})
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("command", command);
    if (timeoutSeconds > 0)
        object->setProperty ("timeoutSeconds", timeoutSeconds);
    if (folder.isNotEmpty())
        object->setProperty ("workingDirectory", folder);
    return juce::var (object);
}

long residentKilobytes()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}

// Processes whose command line is exactly the given words.
int countProcesses (const juce::StringArray& words)
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        if (! entry.getFile().getFileName().containsOnly ("0123456789"))
            continue;
        juce::MemoryBlock data;
        if (! entry.getFile().getChildFile ("cmdline").loadFileAsData (data) || data.getSize() == 0)
            continue;
        juce::StringArray parts;
        parts.addTokens (juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize()).replaceCharacter (0, ' ').trim(), " ", {});
        if (parts == words)
            ++count;
    }
    return count;
}

int countScripts (const juce::File& workspace)
{
    return workspace.getNumberOfChildFiles (juce::File::findFiles, "command-*.sh");
}
} // namespace

class AgentCommand : public WorkspaceToolTest
{
};

TEST_F (AgentCommand, ReportsOutputExitCodesAndTheCap)
{
    ASSERT_TRUE (run ("agent_command", commandArgs ("printf 'hello\\n'; pwd")).wasOk()) << result["output"].toString();
    EXPECT_EQ (result["output"].toString(), "hello\n" + workspace.getFullPathName() + "\n");
    EXPECT_FALSE (static_cast<bool> (result["truncated"]));
    EXPECT_EQ ((int) result["exitCode"], 0);

    ASSERT_TRUE (run ("agent_command", commandArgs ("head -c 100000 /dev/zero | tr '\\0' a")).wasOk());
    EXPECT_EQ (result["output"].toString().length(), 65536);
    EXPECT_TRUE (static_cast<bool> (result["truncated"]));

    EXPECT_EQ (run ("agent_command", commandArgs ("echo before; exit 3")).getErrorMessage(), "Command failed with exit code 3");
    EXPECT_EQ ((int) result["exitCode"], 3);
    EXPECT_EQ (result["output"].toString(), "before\n");

    // set -e: the first failing command ends the script.
    EXPECT_EQ (run ("agent_command", commandArgs ("false\necho never")).getErrorMessage(), "Command failed with exit code 1");
    EXPECT_EQ (result["output"].toString(), "");

    // Standard error joins standard output; input is empty.
    ASSERT_TRUE (run ("agent_command", commandArgs ("echo err >&2; cat")).wasOk());
    EXPECT_EQ (result["output"].toString(), "err\n");
    EXPECT_EQ (countScripts (workspace), 0);
}

TEST_F (AgentCommand, PassesOnlyTheAllowListedEnvironment)
{
    ScopedEnv arvale ("ARVALE_API_KEY", "sk-secret");
    ScopedEnv other ("OTHER_API_KEY", "sk-other");
    ScopedEnv token ("GITHUB_TOKEN", "ghp-secret");
    // Secrets under names a suffix rule misses.
    ScopedEnv lower ("openai_api_key", "sk-lower");
    ScopedEnv joined ("SOME_APIKEY", "sk-joined");
    ScopedEnv password ("MY_PASSWORD", "hunter2");
    ScopedEnv xtoken ("X_TOKEN", "x-secret");
    ScopedEnv unlisted ("VELMORA_UNLISTED_VALUE", "hidden");
    ScopedEnv locale ("LC_TIME", "C");
    ScopedEnv zone ("TZ", "UTC");
    ASSERT_TRUE (run ("agent_command", commandArgs ("env")).wasOk());
    const auto output = result["output"].toString();
    juce::StringArray names;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.containsChar ('='))
            names.add (line.upToFirstOccurrenceOf ("=", false, false));
    // The shell's own, and the mark of the tree the keeper holds.
    const juce::StringArray setByTheShell { "PWD", "OLDPWD", "SHLVL", "_", "VELMORA_CONTAINED_TREE" };
    for (const auto& name : names)
        EXPECT_TRUE (setByTheShell.contains (name) || velmora::platform::isAllowedEnvironmentName (name.toStdString())) << name;
    for (const char* secret : { "sk-secret", "sk-other", "ghp-secret", "sk-lower", "sk-joined", "hunter2", "x-secret", "hidden" })
        EXPECT_FALSE (output.contains (secret)) << secret;
    EXPECT_TRUE (names.contains ("LC_TIME") && names.contains ("TZ") && names.contains ("PATH")) << output;
}

TEST_F (AgentCommand, ConfinesTheWorkingFolderAndQuotesIt)
{
    EXPECT_EQ (run ("agent_command", commandArgs ("pwd", 0, "/")).getErrorMessage(), juce::String (WorkspaceTools::outsideWorkspaceText));
    EXPECT_EQ (run ("agent_command", commandArgs ("pwd", 0, "../")).getErrorMessage(), juce::String (WorkspaceTools::outsideWorkspaceText));
    EXPECT_EQ (run ("agent_command", commandArgs ("pwd", 0, "missing")).getErrorMessage(), "Working directory does not exist.");
    EXPECT_FALSE (result.getDynamicObject()->hasProperty ("exitCode"));

    ASSERT_TRUE (workspace.getChildFile ("it's").createDirectory());
    ASSERT_TRUE (run ("agent_command", commandArgs ("pwd", 0, "it's")).wasOk()) << result["output"].toString();
    EXPECT_EQ (result["output"].toString(), workspace.getChildFile ("it's").getFullPathName() + "\n");
}

TEST_F (AgentCommand, FloodKeepsMemoryFlat)
{
    const auto before = residentKilobytes();
    const auto outcome = run ("agent_command", commandArgs ("head -c 10G /dev/zero | tr '\\0' a", 5));
    const auto after = residentKilobytes();
    EXPECT_TRUE (outcome.wasOk() || outcome.getErrorMessage() == "Command timed out; process tree stopped.") << outcome.getErrorMessage();
    EXPECT_EQ (result["output"].toString().length(), 65536);
    EXPECT_TRUE (static_cast<bool> (result["truncated"]));
    EXPECT_LT (after - before, 32 * 1024);
}

TEST_F (AgentCommand, TimeOutAndStopEndTheWholeTree)
{
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ (run ("agent_command", commandArgs ("echo started; sleep 300 & setsid sleep 301 & sleep 302", 1)).getErrorMessage(),
               "Command timed out; process tree stopped.");
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (3));
    EXPECT_EQ (result["output"].toString(), "started\n");
    EXPECT_EQ ((int) result["exitCode"], 1);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    for (const auto* seconds : { "300", "301", "302" })
        EXPECT_EQ (countProcesses ({ "sleep", seconds }), 0) << seconds;

    std::atomic<bool> stop { false };
    std::thread stopper ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        stop = true;
    });
    const auto outcome = run ("agent_command", commandArgs ("sleep 303"), [&] { return stop.load(); });
    const auto stoppedAt = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_EQ (outcome.getErrorMessage(), "Command cancelled; process tree stopped.");
    EXPECT_LT (stoppedAt - started, std::chrono::seconds (10));
    EXPECT_EQ (countProcesses ({ "sleep", "303" }), 0);
    EXPECT_EQ (countScripts (workspace), 0);
}

// Stop is noticed within 100 ms of being asked for, beyond what ending the tree costs: a command
// stopped at once after it started measures that cost in the same run, so a busy machine (slow starts,
// kills and reaps) is not taken for a late stop. A late stop is late in every try; load is not.
TEST_F (AgentCommand, StopsWithinOneHundredMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    juce::String tries;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // Not cancelled before it runs (the first ask), cancelled at the first look while it runs.
        std::atomic<int> asked { 0 };
        const auto baselineStart = Clock::now();
        EXPECT_EQ (run ("agent_command", commandArgs ("sleep 305"), [&] { return ++asked > 1; }).getErrorMessage(),
                   "Command cancelled; process tree stopped.");
        const auto endingCost = Clock::now() - baselineStart;

        std::atomic<bool> stop { false };
        std::atomic<Clock::rep> stopRequested { 0 };
        std::thread stopper ([&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            stopRequested = Clock::now().time_since_epoch().count();
            stop = true;
        });
        const auto outcome = run ("agent_command", commandArgs ("sleep 304"), [&] { return stop.load(); });
        const auto ended = Clock::now().time_since_epoch().count();
        stopper.join();
        EXPECT_EQ (outcome.getErrorMessage(), "Command cancelled; process tree stopped.");
        EXPECT_EQ (countProcesses ({ "sleep", "304" }), 0);

        const auto took = Clock::duration (ended - stopRequested.load());
        const auto ms = [] (Clock::duration d) { return juce::String (std::chrono::duration<double, std::milli> (d).count(), 1); };
        tries << "stopped in " << ms (took) << " ms, ending the tree alone took " << ms (endingCost) << " ms; ";
        if (took < std::chrono::milliseconds (100) + endingCost)
            return;
    }
    ADD_FAILURE() << "Stop was late in every try: " << tries;
}

TEST_F (AgentCommand, ConcurrentCommandsUseTheirOwnScripts)
{
    juce::var first, second;
    juce::Result firstOutcome = juce::Result::ok(), secondOutcome = juce::Result::ok();
    std::thread a ([&] { firstOutcome = WorkspaceTools::execute ("agent_command", commandArgs ("sleep 1; echo a"), workspace, {}, first); });
    std::thread b ([&] { secondOutcome = WorkspaceTools::execute ("agent_command", commandArgs ("sleep 1; echo b"), workspace, {}, second); });
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_TRUE (workspace.getChildFile ("command-.sh").existsAsFile());
    EXPECT_TRUE (workspace.getChildFile ("command-2.sh").existsAsFile());
    a.join();
    b.join();
    EXPECT_TRUE (firstOutcome.wasOk());
    EXPECT_TRUE (secondOutcome.wasOk());
    EXPECT_EQ (first["output"].toString(), "a\n");
    EXPECT_EQ (second["output"].toString(), "b\n");
    EXPECT_EQ (countScripts (workspace), 0);
}

// Whichever road made the workspace first (an older build, the panel, an agent route), the
// workspace and its folder are private once a tool runs, and a command's files are the user's.
TEST_F (AgentCommand, TheWorkspaceIsPrivateAndCommandFilesAreTheUsers)
{
    const auto parent = workspace.getParentDirectory();
    auto modeOf = [] (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    };
    ASSERT_EQ (::chmod (parent.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (workspace.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_TRUE (run ("agent_command", commandArgs ("echo x > private.txt; mkdir own")).wasOk());
    EXPECT_EQ (modeOf (workspace), 0700);
    EXPECT_EQ (modeOf (parent), 0700);
    EXPECT_EQ (modeOf (workspace.getChildFile ("private.txt")), 0600);
    EXPECT_EQ (modeOf (workspace.getChildFile ("own")), 0700);

    // A workspace made from scratch by any road.
    ASSERT_TRUE (parent.deleteRecursively());
    ASSERT_TRUE (WorkspaceTools::makeAgentWorkspace (workspace).wasOk());
    EXPECT_EQ (modeOf (workspace), 0700);
    EXPECT_EQ (modeOf (parent), 0700);

    // A link in place of the workspace is not narrowed or used.
    ASSERT_TRUE (workspace.deleteRecursively());
    const auto elsewhere = juce::File::createTempFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), workspace.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (WorkspaceTools::makeAgentWorkspace (workspace).failed());
    ::unlink (workspace.getFullPathName().toRawUTF8());
    elsewhere.deleteRecursively();
    ASSERT_TRUE (workspace.createDirectory());
}
