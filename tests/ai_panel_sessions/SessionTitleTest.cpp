#include "SessionsTestSupport.h"

#include "ChatFixtureServer.h"

#include "core/AppData.h"

using namespace velmora::test;
using namespace velmora::test::ai;

namespace
{
// Title requests against the chat fixture on the keyless local-server route.
class SessionTitleTest : public SessionsTest
{
protected:
    SessionTitleTest()
        : server (scenario ({ rule (streamedReply ({ "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n\n" }, 0, 500), "FAILCASE"),
                              rule (streamedReply ({ deltaEvent ("Title: Midnight"), deltaEvent (" Rain"), "data: [DONE]\n\n" })) }))
    {
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("ai.credentialMode", "personal_api_key");
        settings.setValue ("ai.directBaseUrl", server.url ("/v1"));
        settings.setValue ("ai.directModel", "fixture-model");
        settings.saveIfNeeded();
        panel->modelId = "fixture-model";
    }

    juce::String chat (const juce::String& user, const juce::String& assistant)
    {
        const auto id = store().createSession ({});
        store().appendTurn (id, "user", user);
        store().appendTurn (id, "assistant", assistant);
        return id;
    }

    bool waitForResults (int count)
    {
        return pumpUntil ([&] { return panel->titleResultsReceived >= count; }, 10000);
    }

    ChatFixtureServer server;
};
} // namespace

TEST_F (SessionTitleTest, ModelTitleReplacesTheAutomaticOne)
{
    ASSERT_TRUE (server.isRunning());
    const auto user = juce::String::repeatedString ("u", 2000);
    const auto id = chat (user, "A calm answer");
    ASSERT_TRUE (store().findSession (id)->autoTitle);
    panel->activeSessionId = id;

    panel->requestAutoTitle (id);
    ASSERT_TRUE (waitForResults (1));
    EXPECT_EQ (store().findSession (id)->title, "Midnight Rain");
    EXPECT_FALSE (store().findSession (id)->autoTitle);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto body = JsonReader::parse (requests[0].body).value;
    const auto messages = body["messages"];
    ASSERT_TRUE (messages.isArray());
    EXPECT_EQ (messages[0]["content"].toString(),
               "You name chat conversations in a music production app. Reply with ONLY a short title for the conversation: "
               "no quotes, no punctuation at the end, no explanation. Use the same language as the user's message. "
               "Japanese: at most 20 characters. Other languages: at most 6 words. Describe the musical task or topic "
               "(for example the genre, piece or edit), not the wording of the request.");
    EXPECT_EQ (messages[messages.size() - 1]["content"].toString(),
               "User message:\n" + juce::String::repeatedString ("u", 1500) + "\n\nAssistant reply:\nA calm answer\n\nTitle:");

    // One request per session and panel: a later call asks nothing.
    store().findSession (id)->autoTitle = true;
    panel->requestAutoTitle (id);
    pump (200);
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (SessionTitleTest, FailureIsNotRetried)
{
    const auto id = chat ("FAILCASE song please", "ok");
    const auto before = store().findSession (id)->title;
    panel->requestAutoTitle (id);
    ASSERT_TRUE (waitForResults (1));
    EXPECT_EQ (store().findSession (id)->title, before);
    EXPECT_TRUE (store().findSession (id)->autoTitle);
    panel->requestAutoTitle (id);
    pump (200);
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (SessionTitleTest, NoRequestWithoutTextOrForLocalModels)
{
    const auto blank = chat ("Write a waltz", "  \n ");
    panel->requestAutoTitle (blank);

    const auto named = chat ("Write a march", "Here it is");
    store().findSession (named)->autoTitle = false;
    panel->requestAutoTitle (named);

    for (const char* local : { "local/codex-app-server", "local/claude-cli", "quor-latest" })
    {
        panel->modelId = local;
        panel->requestAutoTitle (chat ("Write a tango", "Here it is"));
    }
    pump (300);
    EXPECT_EQ (server.requests().size(), 0u);
    EXPECT_TRUE (panel->pendingTitleSessions.isEmpty());
}
