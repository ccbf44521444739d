#include "ChatFixtureServer.h"

#include "ai/service/AIComposeService.h"
#include "LogCapture.h"
#include "TestAppData.h"
#include "model/MusicProject.h"

using namespace velmora::test::ai;

namespace
{
class ComposeGateTest : public velmora::test::AppDataTest {};
} // namespace

TEST_F (ComposeGateTest, EmptyCredentialStopsOnlyRequestsThatNeedOne)
{
    ChatFixtureServer server (scenario ({ rule (wholeReply (200, "{}")) }));
    ASSERT_TRUE (server.isRunning());
    // The local agent cases must find no agent installed here: an empty PATH and HOME.
    const auto empty = appData().getChildFile ("no-agents");
    empty.createDirectory();
    const velmora::test::ScopedEnv path ("PATH", empty.getFullPathName().toRawUTF8());
    const velmora::test::ScopedEnv home ("HOME", empty.getFullPathName().toRawUTF8());
    const velmora::test::ScopedEnv config ("XDG_CONFIG_HOME", nullptr);
    const velmora::test::ScopedEnv npm ("NPM_CONFIG_PREFIX", nullptr);
    const velmora::test::ScopedEnv npmLower ("npm_config_prefix", nullptr);
    const MusicProject project;
    const juce::String noKey ("No API key configured. Sign in or add an API key in Settings.");

    struct Case
    {
        const char* name;
        juce::String serverUrl, baseUrl, modelId;
        bool refused;
    };
    const std::vector<Case> cases {
        { "hosted service", server.url(), server.url ("/v1"), "vendor/model", true },
        { "remote API", {}, "https://example.invalid/v1", "vendor/model", true },
        { "loopback API", {}, server.url ("/v1"), "vendor/model", false },
        { "local agent beside a hosted service", server.url(), {}, "local/claude-cli", false },
        { "local agent beside a remote API", {}, "https://example.invalid/v1", " Local/Codex-App-Server/gpt ", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        velmora::test::LogCapture log;
        AIComposeService service;
        service.setServerUrl (c.serverUrl);
        if (c.baseUrl.isNotEmpty())
            service.apiBaseUrl = c.baseUrl;
        const auto result = service.composeMusic ("  ", c.modelId, "write a tune", project, ComposeFormat::midiCsv, {});
        EXPECT_EQ (result.error == noKey, c.refused) << result.error;
        EXPECT_FALSE (result.error.isEmpty());
        EXPECT_TRUE (result.suggestions.empty());
        EXPECT_EQ (result.responseFile, "");
        // A refused request stops before its prompts are built; the others log them once.
        EXPECT_EQ (log.countStarting ("[AI PROMPT]"), c.refused ? 0 : 1);
    }
    // Only the loopback API reached the server.
    ASSERT_EQ (server.requests().size(), 1u);
    EXPECT_EQ (server.requests()[0].path, "/v1/chat/completions");
}
