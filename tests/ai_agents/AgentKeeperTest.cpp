#include "AgentFixture.h"

#include "ai/service/agents/CliAgentRoutes.h"
#include "ai/service/agents/StreamingProcess.h"
#include "platform/ContainedCommand.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora::test::agents;

namespace
{
// A fake agent that leaves its session (setsid), prints the escaped process's pid, records its
// environment and then works until stopped.
class AgentKeeper : public AgentTest
{
public:
    juce::File fakeAgent()
    {
        return writeFake ("claude", "env > '" + root.getChildFile ("logs/claude.env").getFullPathName() + "'\n"
                                    "setsid sh -c 'echo \"escaped $$\"; exec sleep 600' &\n"
                                    "sleep 600\n");
    }

    bool start (StreamingProcess& process)
    {
        const auto prompt = root.getChildFile ("prompt.txt");
        prompt.replaceWithText ("compose");
        const auto work = root.getChildFile ("work");
        work.createDirectory();
        return buildCliAgentCommandLine (process, work, fakeAgent().getFullPathName(), {}, prompt, {}, -1, true,
                                         { "ANTHROPIC_API_KEY", "CLAUDE_CONFIG_DIR" });
    }

    // The escaped pid from the output so far, or 0.
    static pid_t escapedPid (const juce::String& output)
    {
        const auto line = output.fromFirstOccurrenceOf ("escaped ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        return output.contains ("escaped ") && output.contains ("\n") ? (pid_t) line.getIntValue() : 0;
    }

    static bool gone (pid_t pid)
    {
        for (int waited = 0; waited < 100; ++waited)
        {
            if (::kill (pid, 0) != 0)
                return true;
            juce::Thread::sleep (20);
        }
        return false;
    }
};

// Runs the agent as a route does until the escaped pid is printed or the run ends.
pid_t runUntil (AgentKeeper& test, StreamingProcess& process, int limitMs, bool stopOnPid, CliRunResult& run)
{
    auto seen = std::make_shared<juce::String>();
    AiRequestCallbacks callbacks;
    callbacks.onAnswerDelta = [seen] (const juce::String& text) { *seen += text; };
    if (stopOnPid)
        callbacks.isCancelled = [seen] { return seen->contains ("escaped ") && seen->contains ("\n"); };
    run = runCliAgentStream (process, callbacks, limitMs, false);
    juce::ignoreUnused (test);
    return AgentKeeper::escapedPid (*seen + run.text);
}
} // namespace

TEST_F (AgentKeeper, StopTimeOutAndQuittingEndTheEscapedDescendant)
{
    {
        StreamingProcess process;
        ASSERT_TRUE (start (process));
        CliRunResult run;
        const auto pid = runUntil (*this, process, 20000, true, run);
        EXPECT_TRUE (run.cancelled);
        ASSERT_GT (pid, 0);
        EXPECT_TRUE (gone (pid)) << "after Stop";
    }
    {
        StreamingProcess process;
        ASSERT_TRUE (start (process));
        CliRunResult run;
        const auto pid = runUntil (*this, process, 1500, false, run);
        EXPECT_TRUE (run.timedOut);
        ASSERT_GT (pid, 0);
        EXPECT_TRUE (gone (pid)) << "after the time-out";
    }
    {
        pid_t pid = 0;
        {
            StreamingProcess process;
            ASSERT_TRUE (start (process));
            juce::String output;
            for (int waited = 0; waited < 500 && pid == 0; ++waited)
            {
                output += process.takeOutput().toString();
                pid = escapedPid (output);
                juce::Thread::sleep (10);
            }
            ASSERT_GT (pid, 0);
            EXPECT_EQ (::kill (pid, 0), 0);
        }  // quitting destroys the running route's process
        EXPECT_TRUE (gone (pid)) << "after quitting";
    }
}

// The program itself dies without running any destructor: the keeper still ends the tree.
TEST_F (AgentKeeper, DyingWithoutCleanUpEndsTheEscapedDescendant)
{
    const auto pidFile = root.getChildFile ("escaped.pid");
    if (const char* helper = std::getenv ("VELMORA_KEEPER_HELPER"))
    {
        // The helper run: start, report the pid, die at once.
        StreamingProcess* process = new StreamingProcess();
        if (! start (*process))
            ::_exit (2);
        juce::String output;
        for (int waited = 0; waited < 500; ++waited)
        {
            output += process->takeOutput().toString();
            if (const auto pid = escapedPid (output); pid > 0)
            {
                juce::File (helper).replaceWithText (juce::String (pid));
                ::_exit (0);
            }
            juce::Thread::sleep (10);
        }
        ::_exit (3);
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto helperEnv = "VELMORA_KEEPER_HELPER=" + pidFile.getFullPathName();
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::putenv (const_cast<char*> (helperEnv.toRawUTF8()));
        ::execl (self.toRawUTF8(), self.toRawUTF8(), "--gtest_filter=AgentKeeper.DyingWithoutCleanUpEndsTheEscapedDescendant",
                 (char*) nullptr);
        ::_exit (127);
    }
    ASSERT_GT (child, 0);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    const auto pid = (pid_t) pidFile.loadFileAsString().getIntValue();
    ASSERT_GT (pid, 0);
    EXPECT_TRUE (gone (pid)) << "after the program died";
}

// At Full access the agent sees the allow-list and its own sign-in variables, nothing else.
TEST_F (AgentKeeper, EnvironmentIsTheAllowListAndTheRoutesSignInVariables)
{
    const std::pair<const char*, const char*> secrets[] {
        { "openai_api_key", "sk-lower" }, { "SOME_APIKEY", "sk-joined" }, { "MY_PASSWORD", "hunter2" }, { "X_TOKEN", "x-secret" },
        { "OPENAI_API_KEY", "sk-other-provider" },
    };
    std::vector<std::unique_ptr<velmora::test::ScopedEnv>> set;
    for (const auto& [name, value] : secrets)
        set.push_back (std::make_unique<velmora::test::ScopedEnv> (name, value));
    velmora::test::ScopedEnv own ("ANTHROPIC_API_KEY", "sk-ant-own");

    StreamingProcess process;
    ASSERT_TRUE (start (process));
    const auto envFile = root.getChildFile ("logs/claude.env");
    for (int waited = 0; waited < 500 && ! envFile.loadFileAsString().contains ("PATH="); ++waited)
        juce::Thread::sleep (10);
    process.terminate();

    const auto text = envFile.loadFileAsString();
    const juce::StringArray setByTheShell { "PWD", "OLDPWD", "SHLVL", "_" };
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (! line.containsChar ('='))
            continue;
        const auto name = line.upToFirstOccurrenceOf ("=", false, false);
        EXPECT_TRUE (setByTheShell.contains (name)
                     || velmora::platform::isAllowedEnvironmentName (name.toStdString(), { "ANTHROPIC_API_KEY", "CLAUDE_CONFIG_DIR" }))
            << name;
    }
    for (const auto& [name, value] : secrets)
        EXPECT_FALSE (text.contains (value)) << name;
    EXPECT_TRUE (text.contains ("ANTHROPIC_API_KEY=sk-ant-own"));
    EXPECT_TRUE (text.contains ("HOME=" + home.getFullPathName()));
}
