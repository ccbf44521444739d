#include "AgentFixture.h"

#include "ai/service/AIComposeService.h"
#include "ai/service/agents/CliAgentRoutes.h"
#include "ai/service/agents/StreamingProcess.h"
#include "LogCapture.h"

#include <atomic>
#include <chrono>

using namespace velmora::test::agents;

namespace
{
class CliRouteTest : public AgentTest {};

juce::String claudeEvents (const juce::String& resultText)
{
    return "printf '%s\\n' "
           "'{\"type\":\"system\",\"subtype\":\"init\"}' "
           "'{\"type\":\"stream_event\",\"event\":{\"delta\":{\"type\":\"thinking_delta\",\"thinking\":\"hmm\"}}}' "
           "'{\"type\":\"stream_event\",\"event\":{\"delta\":{\"type\":\"text_delta\",\"text\":\"Do\"}}}' "
           "'{\"type\":\"stream_event\",\"event\":{\"delta\":{\"type\":\"text_delta\",\"text\":\"ne!\"}}}' "
           "'{\"type\":\"result\",\"result\":\"" + resultText + "\"}'";
}
} // namespace

TEST_F (CliRouteTest, ClaudeRunsRestrictedWithThePromptOnItsInputAndTheResultWins)
{
    // The prompt comes from a file only we can read, in a folder only we can use.
    const auto modeLog = root.getChildFile ("logs/claude.mode").getFullPathName();
    writeFake ("claude", "stat -L -c '%a' /proc/$$/fd/0 > '" + modeLog + "'; "
                         "stat -c '%a' \"$(dirname \"$(readlink /proc/$$/fd/0)\")\" >> '" + modeLog + "'\n"
                         + claudeEvents ("Done"));
    AIComposeService service;
    service.reasoningEffort = "XHigh ";
    CallbackLog log;
    const auto result = service.runClaudeCli ("local/claude-cli/sonnet", "System text", "line one\nline two", log.callbacks (1));

    EXPECT_EQ (result.errorText, "");
    EXPECT_EQ (result.answer, "Done");
    EXPECT_EQ (result.rawResponse, "Done");
    EXPECT_EQ (log.answers, juce::StringArray ({ "Do", "ne!" }));
    EXPECT_EQ (log.reasoning, juce::StringArray ({ "hmm" }));
    EXPECT_EQ (log.statuses, juce::StringArray ({ "Running Claude Code CLI..." }));

    const juce::StringArray expected { "-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                                       "--strict-mcp-config", "--setting-sources", "project", "--disallowedTools", "Bash",
                                       "Edit", "Write", "MultiEdit", "NotebookEdit", "WebFetch", "WebSearch", "Task",
                                       "--model", "sonnet", "--effort", "xhigh" };
    EXPECT_EQ (loggedArguments ("claude"), expected);

    const auto workFolder = appData().getChildFile ("ai-cli-workspace/restricted");
    EXPECT_EQ (loggedText ("claude", "cwd").trim(), workFolder.getFullPathName());
    EXPECT_EQ (loggedText ("claude", "stdin"), "System text\r\n\r\n---\r\n\r\nline one\r\nline two");
    EXPECT_EQ (loggedText ("claude", "mode"), "600\n700\n");

    const auto permissions = JsonReader::parse (workFolder.getChildFile (".cursor/cli.json").loadFileAsString()).value;
    ASSERT_TRUE (permissions["permissions"]["allow"].isArray());
    EXPECT_EQ (permissions["permissions"]["allow"].size(), 0);
    EXPECT_EQ (permissions["permissions"]["deny"].size(), 4);
}

TEST_F (CliRouteTest, ModelAndEffortThatFailTheirChecksNeverBecomeArguments)
{
    struct Case { const char* model; const char* effort; bool modelKept; const char* keptEffort; };
    const Case cases[] = {
        { "sonnet", "XHigh ", true, "xhigh" },
        { "a b", "minimal", false, nullptr },
        { "-p", "", false, nullptr },
        { "--dangerously-skip-permissions", "high", false, "high" },
        { "x\"y", "low", false, "low" },
        { "opus@2025:x/y.z_1-2", "max", true, "max" },
    };
    for (const auto& c : cases)
    {
        const auto arguments = buildCliAgentArguments ("claude", c.model, c.effort, false);
        EXPECT_EQ (arguments.contains ("--model"), c.modelKept) << c.model;
        if (c.modelKept)
            EXPECT_EQ (arguments[arguments.indexOf ("--model") + 1], c.model);
        EXPECT_EQ (arguments.contains ("--effort"), c.keptEffort != nullptr) << c.effort;
        if (c.keptEffort != nullptr)
            EXPECT_EQ (arguments[arguments.indexOf ("--effort") + 1], c.keptEffort);
    }
    EXPECT_FALSE (isSafeCliModelArgument (juce::String::repeatedString ("a", 129)));
    EXPECT_TRUE (isSafeCliModelArgument (juce::String::repeatedString ("a", 128)));

    // Full access switches only for access 2; Cursor Agent gets --trust while the folder is trusted.
    EXPECT_TRUE (buildCliAgentArguments ("claude", {}, {}, true).contains ("bypassPermissions"));
    EXPECT_FALSE (buildCliAgentArguments ("claude", {}, {}, false).contains ("bypassPermissions"));
    setCliWorkspaceTrusted (true);
    EXPECT_EQ (buildCliAgentArguments ("/x/cursor-agent", "gpt-5", "high", false),
               juce::StringArray ({ "/x/cursor-agent", "-p", "--output-format", "text", "--trust", "--model", "gpt-5", "--effort", "high" }));
    EXPECT_FALSE (buildCliAgentArguments ("claude", {}, {}, false).contains ("--trust"));
    setCliWorkspaceTrusted (false);
    EXPECT_FALSE (buildCliAgentArguments ("cursor-agent", {}, {}, false).contains ("--trust"));
}

TEST_F (CliRouteTest, FailedRunsExplainThemselves)
{
    AIComposeService service;
    {
        writeFake ("claude", "echo \"Invalid API key · please run 'claude auth login'\" >&2; exit 1");
        velmora::test::LogCapture logs;
        const auto result = service.runClaudeCli ("local/claude-cli", "", "hi", {});
        EXPECT_EQ (result.errorText, "Claude Code CLI: not signed in. Use Settings > AI Assist > Sign in (or start  claude auth login), then send the request again.");
        EXPECT_EQ (result.answer, "");
        EXPECT_EQ (logs.startingWith ("[AI] claude CLI exit=1 stdoutChars=0 stderr=Invalid API key").size(), 1);
    }
    {
        writeFake ("claude", "echo boom >&2; exit 3");
        EXPECT_EQ (service.runClaudeCli ("local/claude-cli", "", "hi", {}).errorText, "Claude Code CLI failed (exit code 3): boom");
    }
    {
        writeFake ("claude", "echo '   '; exit 0");
        EXPECT_EQ (service.runClaudeCli ("local/claude-cli", "", "hi", {}).errorText, "Claude Code CLI returned no output (exit code 0)");
    }
    {
        // The last event never got its line feed: not read.
        writeFake ("claude", "printf '%s' '{\"type\":\"result\",\"result\":\"late\"}'");
        EXPECT_EQ (service.runClaudeCli ("local/claude-cli", "", "hi", {}).errorText, "Claude Code CLI returned no output (exit code 0)");
    }
    {
        writeFake ("cursor-agent", "echo 'rate limit reached'; exit 2");
        EXPECT_EQ (service.runCursorAgentCli ("local/cursor-cli", "", "hi", {}).errorText,
                   "Cursor Agent CLI: rate limited or out of quota. Wait, or switch model.");
    }
    {
        bin.getChildFile ("cursor-agent").deleteFile();
        EXPECT_EQ (service.runCursorAgentCli ("local/cursor-cli", "", "hi", {}).errorText,
                   "Could not launch the Cursor Agent CLI. Is `cursor-agent` installed and on PATH?");
    }
    // Nothing is left in the shared temporary folder.
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::tempDirectory).findChildFiles (juce::File::findFiles, false, "velmora-claude-*").size(), 0);
}

TEST_F (CliRouteTest, CursorStreamsPlainTextAndFullAccessUsesTheFullFolder)
{
    writeFake ("cursor-agent", "printf 'Hello '; sleep 0.1; printf 'there \\342\\231'; sleep 0.1; printf '\\253'");
    AIComposeService service;
    CallbackLog log;
    const auto result = service.runCursorAgentCli ("local/cursor-cli/gpt-5", "", "hi", log.callbacks (2));
    EXPECT_EQ (result.errorText, "");
    EXPECT_EQ (result.answer, juce::String::fromUTF8 ("Hello there \xe2\x99\xab"));
    EXPECT_EQ (log.answers.joinIntoString (""), result.answer);
    for (const auto& piece : log.answers)
        EXPECT_FALSE (piece.containsChar (0xfffd));
    EXPECT_EQ (loggedText ("cursor-agent", "cwd").trim(), appData().getChildFile ("ai-cli-workspace/full").getFullPathName());
    EXPECT_EQ (loggedArguments ("cursor-agent"),
               juce::StringArray ({ "-p", "--output-format", "text", "--force", "--sandbox", "disabled", "--model", "gpt-5" }));
    const auto permissions = JsonReader::parse (appData().getChildFile ("ai-cli-workspace/full/.cursor/cli.json").loadFileAsString()).value;
    EXPECT_EQ (permissions["permissions"]["allow"].size(), 4);
}

TEST_F (CliRouteTest, CancelStopsTheAgentAndEverythingItStarted)
{
    const auto marker = "93." + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    writeFake ("cursor-agent", "printf 'partial'; sleep " + marker + " & wait");
    AIComposeService service;
    CallbackLog log;
    auto callbacks = log.callbacks();
    const auto started = std::chrono::steady_clock::now();
    callbacks.isCancelled = [started] { return std::chrono::steady_clock::now() - started > std::chrono::milliseconds (300); };

    const auto result = service.runCursorAgentCli ("local/cursor-cli", "", "hi", callbacks);
    EXPECT_EQ (result.errorText, "Generation was stopped.");
    EXPECT_EQ (result.answer, "");

    bool gone = false;
    for (int i = 0; i < 150 && ! gone; ++i)
    {
        gone = ! processWithArgumentRuns (marker);
        if (! gone)
            juce::Thread::sleep (20);
    }
    EXPECT_TRUE (gone);
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (4));
}

// The 240 s limit of the Claude Code and Cursor Agent CLIs, at a hundredth of the time (2.4 s): a
// run that ends before it answers, one that does not is stopped with the route's text.
TEST_F (CliRouteTest, AgentsStopAtTheTwoHundredFortySecondLimit)
{
    struct Case { const char* executable; const char* fake; bool claude; const char* answer; const char* error; };
    const Case cases[] = {
        { "claude", "sleep 1; printf '%s\\n' '{\"type\":\"result\",\"result\":\"late but in time\"}'", true, "late but in time", "" },
        { "claude", "sleep 30", true, "", "Claude Code CLI did not finish within 240 seconds, so the request was stopped." },
        { "cursor-agent", "sleep 1; printf 'in time'", false, "in time", "" },
        { "cursor-agent", "printf 'partial'; sleep 30", false, "", "Cursor Agent CLI did not finish within 240 seconds, so the request was stopped." },
    };
    setLocalAgentTimeScale (0.01);
    AIComposeService service;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.executable) + ": " + c.fake);
        writeFake (c.executable, c.fake);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = c.claude ? service.runClaudeCli ("local/claude-cli", "", "hi", {})
                                     : service.runCursorAgentCli ("local/cursor-cli", "", "hi", {});
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
        EXPECT_EQ (result.errorText, c.error);
        EXPECT_EQ (result.answer, c.answer);
        if (juce::String (c.error).isNotEmpty())
        {
            EXPECT_GE (elapsed, 2400.0) << "not before the limit";
            EXPECT_LT (elapsed, 15000.0) << "stopped, not waited for";
        }
    }
    setLocalAgentTimeScale (1.0);
}

TEST (CliStreamJson, EventsAreReadLineByLine)
{
    CliStreamJsonParser parser;
    juce::StringArray answers;
    AiRequestCallbacks callbacks;
    callbacks.onAnswerDelta = [&] (const juce::String& t) { answers.add (t); };
    parser.feed ("{\"type\":\"stream_event\",\"event\":{\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}}\nnot json\n\n", callbacks);
    parser.feed ("{\"type\":\"stream_event\",\"event\":{\"delta\":{\"type\":\"text_del", callbacks);
    parser.feed ("ta\",\"text\":\"b\"}}}\n{\"type\":\"stream_event\"}\n[1,2]\n{\"type\":\"result\",\"result\":\"\"}\n", callbacks);
    EXPECT_EQ (answers, juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (parser.answerText, "ab");
    EXPECT_TRUE (parser.hasResult);
    EXPECT_EQ (parser.resultText, "");
}
