#include "ChatFixtureServer.h"

#include "../ai/PromptFixtures.h"
#include "LogCapture.h"

using namespace velmora::test::ai;
using namespace velmora::test::prompts;

namespace
{
class ComposeRequestTest : public velmora::test::AppDataTest {};
} // namespace

TEST_F (ComposeRequestTest, ComposeSendsTheGoldenPromptsAfterTheHistory)
{
    ChatFixtureServer server (scenario ({ rule (streamedReply ({ deltaEvent ("0, 0, Header, 1, 1, 480\n"), "data: [DONE]\n\n" })) }));
    ASSERT_TRUE (server.isRunning());
    velmora::test::LogCapture log;

    AIComposeService service;
    configureGoldenService (service);
    service.apiBaseUrl = server.url ("/v1");
    service.conversationHistory = { { "user", "earlier question" }, { "system", "not sent" }, { "assistant", "earlier answer" } };
    const auto project = goldenProject (true);
    service.composeMusic ({}, "vendor/model", "ab", project, ComposeFormat::midiCsv, {});

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_FALSE (requests[0].hasHeader ("Authorization"));
    const auto body = JsonReader::parse (requests[0].body).value;
    const auto* messages = body["messages"].getArray();
    ASSERT_NE (messages, nullptr);
    ASSERT_EQ (messages->size(), 4);
    EXPECT_EQ ((*messages)[0]["role"].toString(), "system");
    EXPECT_EQ ((*messages)[1]["content"].toString(), "earlier question");
    EXPECT_EQ ((*messages)[2]["role"].toString(), "assistant");
    EXPECT_EQ ((*messages)[3]["role"].toString(), "user");

    const auto system = (*messages)[0]["content"].toString();
    const auto user = (*messages)[3]["content"].toString();
    expectMatchesGolden (system, "compose-midiCsv-ab-system.txt");
    expectMatchesGolden (user, "compose-midiCsv-ab-user.txt");
    EXPECT_EQ (system, buildComposeSystemPrompt (service, project, ComposeFormat::midiCsv, "ab"));
    EXPECT_TRUE (user.startsWith ("User request:\nab\n\nMIDI timing resolution: PPQ 480. Use this PPQ in the Header.\n"));

    EXPECT_TRUE (log.contains ("[AI PROMPT] model=vendor/model format=midiCsv route=direct systemChars=" + juce::String (system.length())
                               + " userChars=" + juce::String (user.length()) + " requestHash=26a7"));
}

TEST_F (ComposeRequestTest, ImageAttachmentTravelsAsAContentPart)
{
    ChatFixtureServer server (scenario ({ rule (streamedReply ({ deltaEvent ("seen"), "data: [DONE]\n\n" })) }));
    ASSERT_TRUE (server.isRunning());

    AIComposeService service;
    service.apiBaseUrl = server.url ("/v1");
    ChatAttachment png { "cover.png", {}, "image/png", {} };
    png.data.setSize (1024);
    for (size_t i = 0; i < png.data.getSize(); ++i)
        png.data[i] = (char) (i * 7);
    service.attachments = { png };
    const auto result = service.sendChat ({}, "vendor/model", "system", "What is in the picture?", {});
    EXPECT_EQ (result.errorText, "");
    EXPECT_EQ (result.answer, "seen");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto content = JsonReader::parse (requests[0].body).value["messages"][1]["content"];
    ASSERT_TRUE (content.isArray());
    ASSERT_EQ (content.size(), 2);
    EXPECT_EQ (juce::JSON::toString (content[0], true), R"({"type": "text", "text": "What is in the picture?"})");
    EXPECT_EQ (content[1]["type"].toString(), "image_url");
    EXPECT_EQ (content[1]["image_url"]["url"].toString(),
               "data:image/png;base64," + juce::Base64::toBase64 (png.data.getData(), png.data.getSize()));
    // The body keeps the keys in the order they were set.
    EXPECT_TRUE (requests[0].body.contains ("\"type\": \"image_url\","));
}
