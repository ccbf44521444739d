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
    // An agent that leaves a descendant in a session of its own and then kills its keeper (its
    // parent), so that nothing of ours is left above the two. With leaveGroup it first writes itself
    // into the control group above its own (where it may), so that everything it starts after is
    // outside the group too; the escaped descendant starts one more of its own.
    bool startKeeperKiller (StreamingProcess& process, bool leaveGroup = false)
    {
        const juce::String leave = "group=$(sed -n 's/^0:://p' /proc/self/cgroup)\n"
                                   "mount=$(grep ' - cgroup2 ' /proc/self/mountinfo | head -n 1 | cut -d ' ' -f 5)\n"
                                   "procs=\"$mount$(dirname \"$group\")/cgroup.procs\"\n"
                                   "echo \"group $group\"\n"
                                   "if [ -n \"$mount\" ] && [ -w \"$procs\" ] && echo $$ > \"$procs\"; then echo 'left'; fi\n";
        writeFake ("claude", (leaveGroup ? leave : juce::String())
                                 + "(setsid sh -c 'sleep 6132 & exec sleep 6131' & echo \"escaped $!\")\n"
                                   "echo \"agent $$\"\n"
                                   "kill -KILL $PPID\n"
                                   "echo 'keeper killed'\n"
                                   "sleep 6130\n");
        return startWritten (process);
    }

    // Processes of the keeper killer's run that are still running (zombies have no command line).
    static juce::StringArray leftOfTheRun()
    {
        juce::StringArray left;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto pid = entry.getFile().getFileName();
            if (! pid.containsOnly ("0123456789"))
                continue;
            juce::MemoryBlock bytes;
            entry.getFile().getChildFile ("cmdline").loadFileAsData (bytes);
            const auto command = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize()).replaceCharacter (0, ' ');
            for (const auto* token : { "sleep 6130", "sleep 6131", "sleep 6132" })
                if (command.startsWith (token))
                    left.add (pid + ": " + command);
        }
        return left;
    }

    juce::File fakeAgent()
    {
        return writeFake ("claude", "env > '" + root.getChildFile ("logs/claude.env").getFullPathName() + "'\n"
                                    "setsid sh -c 'echo \"escaped $$\"; exec sleep 600' &\n"
                                    "sleep 600\n");
    }

    bool start (StreamingProcess& process)
    {
        fakeAgent();
        return startWritten (process);
    }

    bool startWritten (StreamingProcess& process)
    {
        const auto prompt = root.getChildFile ("prompt.txt");
        prompt.replaceWithText ("compose");
        const auto work = root.getChildFile ("work");
        work.createDirectory();
        return buildCliAgentCommandLine (process, work, bin.getChildFile ("claude").getFullPathName(), {}, prompt, {}, -1, true,
                                         { "ANTHROPIC_API_KEY", "CLAUDE_CONFIG_DIR" });
    }

    // The escaped pid from the output so far, or 0.
    static pid_t escapedPid (const juce::String& output)
    {
        const auto line = output.fromFirstOccurrenceOf ("escaped ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        return output.contains ("escaped ") && output.contains ("\n") ? (pid_t) line.getIntValue() : 0;
    }

    // Ended within 10 s, a limit only for a hang (an unreaped zombie counts: whoever adopted it
    // may not reap at once).
    static bool gone (pid_t pid)
    {
        for (int waited = 0; waited < 500; ++waited)
        {
            if (::kill (pid, 0) != 0)
                return true;
            const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
            if (stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('Z'))
                return true;
            juce::Thread::sleep (20);
        }
        return false;
    }

    // The number after "<label> " in the output, or 0.
    static pid_t numberAfter (const juce::String& output, const juce::String& label)
    {
        if (! output.contains (label + " "))
            return 0;
        const auto rest = output.fromFirstOccurrenceOf (label + " ", false, false);
        return rest.contains ("\n") ? (pid_t) rest.upToFirstOccurrenceOf ("\n", false, false).getIntValue() : 0;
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

// A run limit that ends the agent only after it has shown what it started: the time-out cases must
// reach that point, which takes longer on a busy machine. The Stop case measures it in the same run.
int timeOutAfter (double msToShow)
{
    return juce::jmax (1500, (int) (4.0 * msToShow));
}
} // namespace

TEST_F (AgentKeeper, StopTimeOutAndQuittingEndTheEscapedDescendant)
{
    double msToShow = 0.0;
    {
        StreamingProcess process;
        ASSERT_TRUE (start (process));
        CliRunResult run;
        const auto startedAt = juce::Time::getMillisecondCounterHiRes();
        const auto pid = runUntil (*this, process, 20000, true, run);
        msToShow = juce::Time::getMillisecondCounterHiRes() - startedAt;
        EXPECT_TRUE (run.cancelled);
        ASSERT_GT (pid, 0);
        EXPECT_TRUE (gone (pid)) << "after Stop";
    }
    {
        StreamingProcess process;
        ASSERT_TRUE (start (process));
        CliRunResult run;
        const auto pid = runUntil (*this, process, timeOutAfter (msToShow), false, run);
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
            for (int waited = 0; waited < 2000 && pid == 0; ++waited)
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

// The agent kills its keeper, first moving itself out of its control group into the one above or
// not: the tree is still held (by us as the subreaper and by its mark, besides its group) and ends
// on Stop, at the time-out, when the route's process is destroyed and when the program quits
// without destroying it. Nothing of the run is left, in any group.
TEST_F (AgentKeeper, AnAgentThatKillsItsKeeperLeavesNothingBehind)
{
    enum class End { stop, timeOut, destruction, quit };
    double msToShow = 0.0;
    for (const bool leaveGroup : { false, true })
    for (const auto end : { End::stop, End::timeOut, End::destruction, End::quit })
    {
        SCOPED_TRACE ((leaveGroup ? "leaving its group, end " : "end ") + std::to_string ((int) end));
        pid_t escaped = 0, agent = 0;
        juce::String seen; // the agent's output
        auto process = std::make_unique<StreamingProcess>();
        ASSERT_TRUE (startKeeperKiller (*process, leaveGroup));
        if (end == End::stop || end == End::timeOut)
        {
            auto delta = std::make_shared<juce::String>();
            AiRequestCallbacks callbacks;
            callbacks.onAnswerDelta = [delta] (const juce::String& text) { *delta += text; };
            if (end == End::stop)
                callbacks.isCancelled = [delta] { return delta->contains ("keeper killed"); };
            const auto startedAt = juce::Time::getMillisecondCounterHiRes();
            const auto run = runCliAgentStream (*process, callbacks, end == End::stop ? 20000 : timeOutAfter (msToShow), false);
            if (end == End::stop)
                msToShow = juce::Time::getMillisecondCounterHiRes() - startedAt;
            EXPECT_TRUE (end == End::stop ? run.cancelled : run.timedOut);
            EXPECT_TRUE (delta->contains ("keeper killed")) << *delta;
            seen = *delta + run.text;
            escaped = numberAfter (seen, "escaped");
            agent = numberAfter (seen, "agent");
        }
        else
        {
            juce::String output;
            for (int waited = 0; waited < 2000 && ! output.contains ("keeper killed"); ++waited)
            {
                output += process->takeOutput().toString();
                juce::Thread::sleep (10);
            }
            ASSERT_TRUE (output.contains ("keeper killed")) << output;
            escaped = numberAfter (output, "escaped");
            agent = numberAfter (output, "agent");
            ASSERT_GT (escaped, 0);
            EXPECT_EQ (::kill (escaped, 0), 0) << "the escaped descendant outlived its keeper so far";
            if (end == End::quit)
            {
                velmora::platform::endAllContainedCommands();
                EXPECT_TRUE (gone (escaped)) << "after quitting";
                EXPECT_TRUE (gone (agent)) << "after quitting";
                EXPECT_EQ (leftOfTheRun().joinIntoString ("; "), "") << "after quitting";
            }
            seen = output;
        }
        if (leaveGroup)
        {
            // Where the run had a group of its own (one below ours), the agent left it.
            const auto group = seen.fromFirstOccurrenceOf ("group ", false, false).upToFirstOccurrenceOf ("\n", false, false);
            const auto own = juce::File ("/proc/self/cgroup").loadFileAsString().fromFirstOccurrenceOf ("\n0::", false, false)
                                 .upToFirstOccurrenceOf ("\n", false, false);
            ASSERT_TRUE (seen.contains ("group ")) << seen;
            if (group != own)
                EXPECT_TRUE (seen.contains ("\nleft\n")) << seen;
        }
        process.reset();
        ASSERT_GT (escaped, 0);
        ASSERT_GT (agent, 0);
        EXPECT_TRUE (gone (escaped));
        EXPECT_TRUE (gone (agent));
        EXPECT_EQ (leftOfTheRun().joinIntoString ("; "), "");
    }
}

// Both holds, on the command itself: the control group and, where none can be made, adoption by
// this process. Each ends a tree whose keeper was killed, once the keeper's end is seen.
TEST_F (AgentKeeper, BothHoldsEndATreeWhoseKeeperWasKilled)
{
    using velmora::platform::ContainedCommand;
    const auto script = root.getChildFile ("killer.sh");
    ASSERT_TRUE (script.replaceWithText ("(setsid sleep 612 & echo \"escaped $!\")\nkill -KILL $PPID\nexec sleep 600\n", false, false, "\n"));
    for (const bool useGroup : { true, false })
    {
        SCOPED_TRACE (useGroup ? "control group" : "adoption");
        ContainedCommand command;
        ContainedCommand::Options options;
        options.arguments = { "/bin/sh", script.getFullPathName().toStdString() };
        options.environment = velmora::platform::allowListedEnvironment();
        options.useControlGroup = useGroup;
        std::string error;
        ASSERT_TRUE (command.start (options, error)) << error;
        if (useGroup && command.hold() != ContainedCommand::Hold::controlGroup)
        {
            ADD_FAILURE() << "no control group could be made here";
            continue;
        }
        EXPECT_EQ (command.hold(), useGroup ? ContainedCommand::Hold::controlGroup : ContainedCommand::Hold::adoption);
        std::string output;
        char buffer[256];
        for (int waited = 0; waited < 2000 && ! command.hasExited(); ++waited)
        {
            if (const auto got = command.read (buffer, sizeof (buffer)); got > 0)
                output.append (buffer, (size_t) got);
            command.waitForOutput (10);
        }
        ASSERT_TRUE (command.hasExited()) << "the killed keeper was not seen";
        EXPECT_EQ (command.exitCode(), 128 + SIGKILL);
        // The pipe's last writers are gone with the tree: the output ends.
        for (int waited = 0; waited < 1000 && ! command.outputEnded(); ++waited)
        {
            if (const auto got = command.read (buffer, sizeof (buffer)); got > 0)
                output.append (buffer, (size_t) got);
            command.waitForOutput (10);
        }
        EXPECT_TRUE (command.outputEnded());
        const auto escaped = numberAfter (juce::String (output), "escaped");
        ASSERT_GT (escaped, 0) << output;
        EXPECT_TRUE (gone (escaped)) << "seeing the keeper's end ends the tree";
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
    const velmora::test::ScopedChildTemp childTemp (appData()); // the helper ends with _exit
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
    for (int waited = 0; waited < 2000 && ! envFile.loadFileAsString().contains ("PATH="); ++waited)
        juce::Thread::sleep (10);
    process.terminate();

    const auto text = envFile.loadFileAsString();
    // The shell's own, and the mark of the tree the keeper holds.
    const juce::StringArray setByTheShell { "PWD", "OLDPWD", "SHLVL", "_", "VELMORA_CONTAINED_TREE" };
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
