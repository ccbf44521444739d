#include "AgentFixture.h"

#include "ai/service/AIComposeService.h"
#include "ai/service/CodexModels.h"

using namespace velmora::test::agents;

namespace
{
class CliAgentsTest : public AgentTest {};

bool waitForFile (const juce::File& file, int limitMs = 5000)
{
    for (int waited = 0; waited < limitMs && ! file.existsAsFile(); waited += 20)
        juce::Thread::sleep (20);
    return file.existsAsFile();
}
} // namespace

TEST_F (CliAgentsTest, ExecutableSearchPrefersKnownPlacesThenThePath)
{
    EXPECT_EQ (findCliExecutable ("claude"), "");
    EXPECT_FALSE (isClaudeCliInstalled (false));

    writeFake ("claude", "exit 0");
    EXPECT_FALSE (isClaudeCliInstalled (false)); // the stored answer until a recheck
    EXPECT_TRUE (isClaudeCliInstalled (true));
    EXPECT_EQ (cliAvailabilityCache().claudePath, "claude"); // found on PATH: the bare name

    const auto versions = home.getChildFile (".config/Claude/claude-code");
    for (const auto* version : { "2.0.9", "2.0.10", "2.0.11" })
    {
        const auto exe = versions.getChildFile (version).getChildFile ("claude");
        exe.getParentDirectory().createDirectory();
        if (juce::String (version) != "2.0.11") // a folder without the program is skipped
        {
            exe.replaceWithText ("#!/bin/sh\n", false, false, "\n");
            exe.setExecutePermission (true);
        }
    }
    EXPECT_EQ (findCliExecutable ("claude"), versions.getChildFile ("2.0.10/claude").getFullPathName());

    const auto local = home.getChildFile (".local/bin/cursor-agent");
    local.getParentDirectory().createDirectory();
    local.replaceWithText ("#!/bin/sh\n", false, false, "\n");
    local.setExecutePermission (true);
    EXPECT_EQ (cliExecutableForModel ("local/cursor-cli/gpt-5"), local.getFullPathName());
    EXPECT_EQ (cliAvailabilityCache().cursorPath, local.getFullPathName());
    EXPECT_EQ (cliExecutableForModel ("openai/gpt-5"), "");
}

TEST_F (CliAgentsTest, SignInConsoleKeepsTheExecutableAnArgument)
{
    writeFake ("claude", "exit 0");
    writeFake ("x-terminal-emulator", "", false);
    juce::String message;
    EXPECT_TRUE (launchCliLogin ("local/claude-cli/sonnet", message));
    EXPECT_EQ (message, "A terminal opened with \"claude auth login\". Sign in in the browser, then send your message again.");
    ASSERT_TRUE (waitForFile (root.getChildFile ("logs/x-terminal-emulator.argv")));
    juce::Thread::sleep (100);
    EXPECT_EQ (loggedArguments ("x-terminal-emulator"),
               juce::StringArray ({ "-T", "Velmora - Claude Code login", "-e", "sh", "-c", "\"$@\"; exec \"${SHELL:-/bin/sh}\"",
                                    "sh", "claude", "auth", "login" }));

    bin.getChildFile ("x-terminal-emulator").deleteFile();
    const velmora::test::ScopedEnv onlyFakes ("PATH", bin.getFullPathName().toRawUTF8());
    message = {};
    EXPECT_FALSE (launchCliLogin ("local/codex-app-server", message)); // no codex
    EXPECT_EQ (message, "This CLI is not installed on this PC, so there is nothing to sign in to yet.");
    EXPECT_FALSE (launchCliLogin ("local/claude-cli", message));       // no terminal
    EXPECT_TRUE (message.contains ("x-terminal-emulator or xterm")) << message;
    EXPECT_TRUE (message.contains ("\"claude auth login\"")) << message;
    message = "unchanged";
    EXPECT_FALSE (launchCliLogin ("openai/gpt-5", message));
    EXPECT_EQ (message, "unchanged");
}

TEST_F (CliAgentsTest, SignInStatusReadsOutputExitAndSignals)
{
    struct Case { const char* agent; const char* modelId; const char* body; int expected; };
    const Case cases[] = {
        { "claude", "local/claude-cli", "echo '{\"loggedIn\": false}'", cliNotSignedIn },
        { "claude", "local/claude-cli", "echo '{\"loggedIn\": true}'; exit 1", cliSignedIn },
        { "claude", "local/claude-cli", "echo whatever; exit 2", cliNotSignedIn },
        { "claude", "local/claude-cli", "kill -KILL $$", cliStatusUnknown },
        { "cursor-agent", "local/cursor-cli", "exit 0", cliStatusUnknown },
        { "cursor-agent", "local/cursor-cli", "echo 'Not logged in'", cliNotSignedIn },
        { "codex", "local/codex-app-server", "exit 0", cliSignedIn },
        { "codex", "local/codex-app-server", "sleep 5", cliStatusUnknown },
    };
    setCliStatusLimitForTesting (1000);
    for (const auto& c : cases)
    {
        writeFake (c.agent, c.body, false);
        EXPECT_EQ (readCliLoginStatus (c.modelId), c.expected) << c.agent << ": " << c.body;
        bin.getChildFile (c.agent).deleteFile();
    }
    setCliStatusLimitForTesting (0);
    EXPECT_EQ (loggedArguments ("codex"), juce::StringArray ({ "login", "status" }));
    EXPECT_EQ (readCliLoginStatus ("local/claude-cli"), cliNotFound);
    EXPECT_EQ (readCliLoginStatus ("openai/gpt-5"), cliStatusUnknown);
}

TEST_F (CliAgentsTest, CursorModelListIsParsedAndCached)
{
    writeFake ("cursor-agent", "printf 'Available models\\n\\ngpt-5 - GPT-5\\r\\nauto - Auto - default\\nbad id - X\\nme@x - Y\\n'", false);
    refreshCursorModelList (nullptr);
    EXPECT_EQ (loggedArguments ("cursor-agent"), juce::StringArray ({ "--list-models" }));

    const auto file = appData().getChildFile ("cursor-models.json");
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    const auto cache = JsonReader::parse (text).value;
    ASSERT_TRUE (cache.isObject());
    EXPECT_EQ (cache.getDynamicObject()->getProperties().getName (0).toString(), "fetchedAt");
    EXPECT_EQ (cache.getDynamicObject()->getProperties().getName (1).toString(), "models");
    const auto stamp = cache["fetchedAt"].toString();
    EXPECT_TRUE (stamp.matchesWildcard ("????" "-??" "-??T??:??:??.???*", false)) << stamp;
    EXPECT_TRUE (stamp.endsWith ("Z") || stamp.fromLastOccurrenceOf (".", false, false).length() == 9) << stamp;
    ASSERT_EQ (cache["models"].size(), 2);
    EXPECT_EQ (cache["models"][0]["id"].toString(), "local/cursor-cli/gpt-5");
    EXPECT_EQ (cache["models"][0]["name"].toString(), "GPT-5");
    EXPECT_EQ (cache["models"][1]["id"].toString(), "local/cursor-cli/auto");
    EXPECT_EQ (cache["models"][1]["name"].toString(), "Auto - default");

    // A listing without usable lines leaves the file alone.
    writeFake ("cursor-agent", "echo 'nothing here'", false);
    refreshCursorModelList (nullptr);
    EXPECT_EQ (file.loadFileAsString(), text);
}

TEST_F (CliAgentsTest, PermissionsAreWrittenOnlyWhenTheyChange)
{
    const auto folder = appData().getChildFile ("work");
    writeCursorCliPermissions (folder, false);
    const auto file = folder.getChildFile (".cursor/cli.json");
    const auto restricted = file.loadFileAsString();
    EXPECT_TRUE (restricted.contains ("\r\n"));
    const auto parsed = JsonReader::parse (restricted).value;
    EXPECT_EQ (parsed["permissions"]["allow"].size(), 0);
    EXPECT_EQ (juce::JSON::toString (parsed["permissions"]["deny"], true), "[\"Shell(*)\", \"Write(**)\", \"WebFetch(*)\", \"Mcp(*)\"]");

    const auto stamp = juce::Time (2020, 0, 1, 0, 0);
    file.setLastModificationTime (stamp);
    writeCursorCliPermissions (folder, false);
    EXPECT_EQ (file.getLastModificationTime(), stamp);

    file.replaceWithText ("{}");
    writeCursorCliPermissions (folder, true);
    EXPECT_EQ (JsonReader::parse (file.loadFileAsString()).value["permissions"]["allow"].size(), 4);
}

TEST (CliAgentNames, DisplayNamesAndMigration)
{
    const std::pair<const char*, const char*> names[] = {
        { "local/claude-cli", "Claude Code" },
        { "local/claude-cli/sonnet", "Claude Sonnet" },
        { "local/claude-cli/claude-opus-4-1", "Claude opus-4-1" },
        { "local/claude-cli/claude-", "Claude " },
        { "local/cursor-cli", "Cursor Agent" },
        { "local/cursor-cli/cursor-small", "Cursor small" },
        { "local/cursor-cli/gpt-5", "Cursor gpt-5" },
        { "local/codex-app-server", "Codex App: Codex Default" },
        { "local/codex-app-server/gpt-9", "Codex App: Default" },
        { "local/codex-app-server/gpt-5.5", "Codex App: GPT-5.5" },
        { "openai/gpt-5", "" },
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ (localCliModelDisplayName (id), name) << id;

    const std::pair<const char*, const char*> migrations[] = {
        { " local/cursor-cli/grok ", "local/cursor-cli" },
        { "local/cursor-cli/grok-4.5", "local/cursor-cli" },
        { "local/cursor-cli/cursor-grok-4.5-fast", "local/cursor-cli" },
        { "local/cursor-cli/gpt-5.3-codex-high", "local/cursor-cli" },
        { "local/codex-app-server/gpt-5.4", "local/codex-app-server/gpt-5.5" },
        { "LOCAL/cursor-cli/grok", "LOCAL/cursor-cli/grok" },
        { "local/cursor-cli/grok-4", "local/cursor-cli/grok-4" },
    };
    for (const auto& [id, migrated] : migrations)
        EXPECT_EQ (migrateLegacyModelId (id), migrated) << id;
}

TEST (CliAgentNames, FailureTextsFollowRuleOrder)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Run with --trust. Rate limit hit", ": the workspace is not trusted. This build passes --trust automatically; if it still fails, run the CLI once in that folder and accept the prompt." },
        { "Permission denied for Shell", ": the CLI stopped for a permission prompt it cannot show here. Run it once in a terminal, allow what it asks for, then send the request again." },
        { "429 Too Many Requests", ": rate limited or out of quota. Wait, or switch model." },
        { "Error: Unknown model foo", ": the selected model id is not one this CLI accepts. Pick another model in AI settings." },
        { "segfault", nullptr },
    };
    for (const auto& [text, tail] : cases)
        EXPECT_EQ (describeCliFailure ("Cursor Agent CLI", text), tail == nullptr ? juce::String() : "Cursor Agent CLI" + juce::String (tail)) << text;
    EXPECT_TRUE (describeCliFailure ("Cursor Agent CLI", "You are not logged in").startsWith ("Cursor Agent CLI: not signed in. Use Settings > AI Assist > Sign in (or run  "));
}

// The sign-in status and model-list commands see the allow-list and their own agent's sign-in
// variables, like the agent's runs: no other secret of ours.
TEST_F (CliAgentsTest, StatusAndModelListCommandsGetTheScrubbedEnvironment)
{
    velmora::test::ScopedEnv foreign ("MY_SERVICE_TOKEN", "tok-foreign"), other ("OPENAI_API_KEY", "sk-openai"),
        own ("ANTHROPIC_API_KEY", "sk-ant-own"), cursorOwn ("CURSOR_API_KEY", "cur-own");
    const struct
    {
        const char* agent;
        std::function<void()> run;
        const char* ownEntry;
        const char* foreignEntries[2];
    } cases[] {
        { "claude", [] { readCliLoginStatus ("local/claude-cli"); }, "ANTHROPIC_API_KEY=sk-ant-own",
          { "MY_SERVICE_TOKEN=", "OPENAI_API_KEY=" } },
        { "cursor-agent", [] { readCliLoginStatus ("local/cursor-cli"); }, "CURSOR_API_KEY=cur-own",
          { "MY_SERVICE_TOKEN=", "ANTHROPIC_API_KEY=" } },
        { "cursor-agent", [] { refreshCursorModelList (nullptr); }, "CURSOR_API_KEY=cur-own",
          { "MY_SERVICE_TOKEN=", "ANTHROPIC_API_KEY=" } },
        { "codex", [] { readCliLoginStatus ("local/codex-app-server"); }, "OPENAI_API_KEY=sk-openai",
          { "MY_SERVICE_TOKEN=", "CURSOR_API_KEY=" } },
    };
    const auto envFile = root.getChildFile ("logs/command.env");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.agent);
        envFile.deleteFile();
        writeFake (c.agent, "env > '" + envFile.getFullPathName() + "'", false);
        c.run();
        const auto text = envFile.loadFileAsString();
        EXPECT_TRUE (text.contains ("PATH=")) << text;
        EXPECT_TRUE (text.contains (c.ownEntry)) << text;
        for (const auto* entry : c.foreignEntries)
            EXPECT_FALSE (text.contains (entry)) << entry;
        bin.getChildFile (c.agent).deleteFile();
    }
}
