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
    const MusicProject project;
    const juce::String promptsMissing ("buildComposeSystemPrompt: not available in this build.");

    struct Case
    {
        const char* name;
        juce::String serverUrl, baseUrl, modelId;
        juce::String error;
    };
    const std::vector<Case> cases {
        { "hosted service", server.url(), server.url ("/v1"), "vendor/model",
          "No API key configured. Sign in or add an API key in Settings." },
        { "remote API", {}, "https://example.invalid/v1", "vendor/model",
          "No API key configured. Sign in or add an API key in Settings." },
        { "loopback API", {}, server.url ("/v1"), "vendor/model", promptsMissing },
        { "local agent beside a hosted service", server.url(), {}, "local/claude-cli", promptsMissing },
        { "local agent beside a remote API", {}, "https://example.invalid/v1", " Local/Codex-App-Server/gpt ", promptsMissing },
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
        EXPECT_EQ (result.error, c.error);
        EXPECT_TRUE (result.suggestions.empty());
        EXPECT_EQ (result.responseFile, "");
        EXPECT_EQ (log.countStarting ("[AI PROMPT]"), 0);
    }
    EXPECT_TRUE (server.requests().empty());
}
