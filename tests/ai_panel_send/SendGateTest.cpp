#include "SendTestSupport.h"

#include "ai/service/models/SendGateRules.h"
#include "ai/service/prompts/RequestIntent.h"

using namespace velmora::test;

namespace
{
class SendGateTest : public SendPanelTest
{
protected:
    // Sends "hello" with one pending attachment; the refusal must leave both.
    void expectRefusal (const juce::String& message)
    {
        const auto before = transcript().length();
        const auto attachment = appData.folder().getChildFile ("notes.txt");
        attachment.replaceWithText ("notes");
        panel->pendingAttachments = { attachment };
        send ("hello");
        EXPECT_TRUE (transcript().substring (before).contains (message)) << transcript().substring (before);
        EXPECT_EQ (panel->promptEditor.getText(), "hello");
        EXPECT_EQ (panel->pendingAttachments.size(), 1u);
        EXPECT_FALSE (panel->generating.load());
        EXPECT_EQ (AIPanelComponent::getLiveRequestWorkerCount(), 0);
    }
};
} // namespace

TEST_F (SendGateTest, RefusalsNameTheirCauseAndKeepThePromptAndAttachments)
{
    fakeCli ("claude", "echo '{\"loggedIn\": true}'; exit 0");
    fakeCli ("codex", "exit 0");

    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        const char* message;
    };
    const std::vector<Case> cases {
        // The personal-key route without a configured model leaves Auto nothing to choose,
        // whatever the account's catalogue holds.
        { "auto without candidates", [this]
          {
              store ("ai.credentialMode", "personal_api_key");
              store ("ai.apiKey", "k");
              panel->modelId = "auto";
          },
          "Auto needs an available account model or a configured API model." },
        { "signed out, no key", [this]
          {
              store ("ai.credentialMode", "account");
              store ("ai.apiKey", "");
              panel->modelId = "openai/gpt-4o";
          },
          "AI is unavailable. Login or an API key configured in Settings is required. Your prompt has been retained." },
        { "Quor model, no key", [this] { panel->modelId = "quor/quor-latest"; },
          "A Arvale Quor API key is required. Add it in Settings > AI Assist." },
        { "no cursor-agent", [this] { panel->modelId = "local/cursor-cli"; },
          "Cursor Agent CLI (cursor-agent) is not installed, so the prompt was not sent. Install it or choose another model." },
        { "keyless remote base", [this]
          {
              store ("ai.credentialMode", "personal_api_key");
              store ("ai.directBaseUrl", "https://api.example.com/v1");
              panel->modelId = "openai/gpt-4o";
          },
          "AI is unavailable. Login or an API key configured in Settings is required. Your prompt has been retained." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.setUp();
        expectRefusal (c.message);
    }
}

TEST_F (SendGateTest, KeylessPersonalRoutePassesOnlyForALoopbackBase)
{
    store ("ai.credentialMode", "personal_api_key");
    store ("ai.directBaseUrl", "http://localhost:8123/v1");
    panel->modelId = "fixture-model";
    AiCredentials credentials;
    EXPECT_TRUE (panel->checkReadyToSend ("hello", credentials));
    EXPECT_EQ (credentials.kind, 2);
    EXPECT_EQ (credentials.baseUrl, "http://localhost:8123/v1");

    struct Case { int kind; const char* key; const char* baseUrl; bool usable; };
    for (const auto& c : { Case { 0, "k", "", false }, Case { 1, "token", "", true }, Case { 2, " key ", "https://api.example.com/v1", true },
                           Case { 2, "  ", "https://api.example.com/v1", false }, Case { 2, "", "http://127.0.0.1:9/v1", true },
                           Case { 2, "", "http://localhost.example.com/v1", false }, Case { 1, "", "http://127.0.0.1:9/v1", false } })
    {
        AiCredentials credentialsCase;
        credentialsCase.kind = c.kind;
        credentialsCase.key = c.key;
        credentialsCase.baseUrl = c.baseUrl;
        EXPECT_EQ (hasUsableCredentials (credentialsCase), c.usable) << c.kind << " '" << c.key << "' " << c.baseUrl;
    }
}

TEST_F (SendGateTest, ClaudeSignInRequiredShowsTheNoticeUntilACleanRun)
{
    fakeCli ("claude", "echo 'Not logged in'; exit 1");
    panel->modelId = "local/claude-cli";
    send ("hello");
    EXPECT_EQ (panel->pendingSignInModelId, "local/claude-cli");
    EXPECT_EQ (panel->cliSignInNotice.getText(), "Claude Code sign-in required.\nSign in, then send again.");
    EXPECT_EQ (panel->cliSignInButton.getTooltip(), "Claude Code sign-in");
    EXPECT_EQ (panel->promptEditor.getText(), "hello");
    EXPECT_TRUE (alertTitles.isEmpty());
    EXPECT_TRUE (cliRuns ("claude").isEmpty());

    // A run that failed for sign-in removes the name again; an error-free run hides the notice.
    panel->noteCliRunOutcome ("local/claude-cli", "Error: please run 'claude auth login'", "again");
    EXPECT_EQ (panel->pendingSignInModelId, "local/claude-cli");
    EXPECT_FALSE (panel->signedInClis.contains ("claude"));
    panel->noteCliRunOutcome ("local/cursor-cli", "", "p");
    EXPECT_EQ (panel->pendingSignInModelId, "local/claude-cli");
    panel->noteCliRunOutcome ("local/claude-cli/sonnet", "", "p");
    EXPECT_TRUE (panel->pendingSignInModelId.isEmpty());
    EXPECT_TRUE (panel->signedInClis.contains ("claude"));
}

TEST_F (SendGateTest, HangingStatusCommandDoesNotHoldTheGate)
{
    fakeCli ("claude", "sleep 30");
    panel->modelId = "local/claude-cli";
    AiCredentials credentials;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (panel->checkReadyToSend ("hello", credentials)); // then asks about the work folder
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 6000.0);
    EXPECT_FALSE (panel->signedInClis.contains ("claude"));
}

TEST_F (SendGateTest, WorkFolderAllowTrustsAndSendsOnceCancelSendsNothing)
{
    fakeCli ("claude", "echo '{\"loggedIn\": true}'; exit 0", "echo '{\"type\":\"result\",\"result\":\"done\"}'");
    panel->modelId = "local/claude-cli";

    alertResult = 0;
    send ("hello");
    pump (100);
    EXPECT_EQ (alertTitles, juce::StringArray ("Allow the local AI agent to use its work folder?"));
    EXPECT_TRUE (transcript().contains ("Not allowed, so nothing was sent. Pick a cloud model, or allow the folder to use the local CLI."));
    EXPECT_EQ (panel->promptEditor.getText(), "hello");
    EXPECT_FALSE (isCliWorkspaceTrusted());
    EXPECT_EQ (stored ("ai.cliWorkspaceTrusted"), "<absent>");

    alertResult = 1;
    send ("hello");
    pump (100);
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_TRUE (isCliWorkspaceTrusted());
    EXPECT_EQ (stored ("ai.cliWorkspaceTrusted"), "1");
    EXPECT_EQ (cliRuns ("claude").size(), 1) << cliRuns ("claude").joinIntoString ("\n");
    EXPECT_EQ (alertTitles.size(), 2);
    EXPECT_TRUE (panel->promptEditor.getText().isEmpty());
}

TEST (SendGateRulesTest, SheetMusicWordsAndStatusTexts)
{
    for (const auto* text : { "write sheet music for flute", "Show the SCORE", "notation please", "export MusicXML",
                              "この曲の楽譜", "譜面にして", "スコアを見せて" })
        EXPECT_TRUE (isSheetMusicRequest (juce::String::fromUTF8 (text))) << text;
    for (const auto* text : { "write a song for flute", "", "sheet of paper" })
        EXPECT_FALSE (isSheetMusicRequest (text)) << text;

    AiCredentials none, account, personal;
    account.kind = 1;
    account.key = "t";
    account.serverUrl = "https://service";
    personal.kind = 2;
    personal.key = "k";
    EXPECT_EQ (firstRequestStatusText ("local/cursor-cli", account), "Running Cursor Agent CLI...");
    EXPECT_EQ (firstRequestStatusText ("local/claude-cli/opus", none), "Running Claude Code CLI...");
    EXPECT_EQ (firstRequestStatusText ("local/codex-app-server", none), "Running local Codex composer...");
    EXPECT_EQ (firstRequestStatusText ("openai/x", account), "Connecting to server...");
    EXPECT_EQ (firstRequestStatusText ("openai/x", personal), "Connecting to model...");
    EXPECT_EQ (firstRequestStatusText ("openai/x", none), "Connecting to server...");
}
