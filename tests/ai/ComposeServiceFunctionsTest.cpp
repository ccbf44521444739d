#include "ai/service/AIComposeService.h"
#include "ai/service/ProviderUrls.h"
#include "core/JsonReader.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST (AiModelIds, RouteTestsAndModelParts)
{
    struct Case
    {
        const char* id;
        bool codex, claude, cursor;
        const char* codexPart;
        const char* claudePart;
    };
    const Case cases[] {
        { " LOCAL/CLAUDE-CLI/Opus ", false, true, false, "", "opus" },
        { "claude-cli", false, true, false, "", "" },
        { "local/claude-cli", false, true, false, "", "" },
        { "local/claude-clix", false, false, false, "", "" },
        { "local/codex-app-server", true, false, false, "", "" },
        { "local/codex-app-serverx", false, false, false, "", "" },
        { "Local/Codex-App-Server/GPT-5 ", true, false, false, "gpt-5", "" },
        { "codex/app-server", true, false, false, "", "" },
        { "codex-app-server", true, false, false, "", "" },
        { "local/cursor-cli/auto", false, false, true, "", "" },
        { "cursor-cli", false, false, true, "", "" },
        { "local/cursor-clix", false, false, false, "", "" },
        { "vendor/model", false, false, false, "", "" },
        { "", false, false, false, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (isCodexAppServerModelId (c.id), c.codex);
        EXPECT_EQ (isClaudeCliModelId (c.id), c.claude);
        EXPECT_EQ (isCursorCliModelId (c.id), c.cursor);
        EXPECT_EQ (codexAppServerModelFromId (c.id), c.codexPart);
        EXPECT_EQ (claudeCliModelFromId (c.id), c.claudePart);
    }
}

TEST (AiIdeasText, IdeasBecomeNumberedLinesAndOtherTextStays)
{
    struct Case
    {
        const char* name;
        const char* input;
        const char* expected;  // nullptr: the parsed value written back as JSON
    };
    const Case cases[] {
        { "json fence", "```json\n{\"ideas\": [\"  A \", \"B\"]}\n```", "1. A\n\n2. B" },
        { "bare fence with CR LF", "```\r\n{\"ideas\":[\"x\"]}\r\n```", "1. x" },
        { "no fence", "  {\"ideas\":[\"one\"]}  ", "1. one" },
        { "a number among the ideas", "```json\n{\"ideas\": [\"A\", 3]}\n```", nullptr },
        { "an empty idea", "{\"ideas\": [\"A\", \"  \"]}", nullptr },
        { "no ideas", "{\"ideas\": []}", nullptr },
        { "another member", "{\"ideas\": [\"A\"], \"more\": 1}", nullptr },
        { "an array", "[1, 2]", nullptr },
        { "prose", "Try a slower tempo.", "Try a slower tempo." },
        { "broken JSON", "{\"ideas\": [", "{\"ideas\": [" },
        { "upper-case fence word", "```JSON\n{\"ideas\":[\"x\"]}\n```", "```JSON\n{\"ideas\":[\"x\"]}\n```" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto rendered = renderIdeasJsonAsText (c.input);
        if (c.expected != nullptr)
        {
            EXPECT_EQ (rendered, juce::String::fromUTF8 (c.expected));
            continue;
        }
        // Written back whole: the same value, as multi-line JSON.
        auto source = juce::String (c.input).replace ("```json\n", "").replace ("\n```", "");
        EXPECT_TRUE (rendered.contains ("\n")) << rendered;
        EXPECT_EQ (juce::JSON::toString (JsonReader::parse (rendered).value, true),
                   juce::JSON::toString (JsonReader::parse (source).value, true));
    }
}

TEST (AiProviderUrls, LoopbackNormaliseAndValidate)
{
    const std::pair<const char*, bool> loopback[] {
        { "http://localhost:8080/v1", true },   { "HTTP://LocalHost", true },
        { "https://127.0.0.1/x", true },        { "http://[::1]:11434/v1", true },
        { "http://127.0.0.1@evil.example", false }, { "http://localhost.evil.example/v1", false },
        { "http://10.0.0.1/v1", false },        { "localhost", false },
    };
    for (const auto& [url, expected] : loopback)
        EXPECT_EQ (isLoopbackUrl (url), expected) << url;

    const std::pair<const char*, const char*> normalised[] {
        { " https://a.example/v1/chat/completions/ ", "https://a.example/v1" },
        { "https://a.example/v1///", "https://a.example/v1" },
        { "https://a.example/chat/completions/chat/completions", "https://a.example/chat/completions" },
        { "https://a.example/v1/Chat/Completions", "https://a.example/v1/Chat/Completions" },
    };
    for (const auto& [url, expected] : normalised)
        EXPECT_EQ (normalizeChatCompletionsBaseUrl (url), expected) << url;

    const juce::String bad ("Enter an HTTP(S) base URL without credentials, query or fragment.");
    const juce::String remote ("Use https:// for a remote server. Plain http:// is allowed only for localhost.");
    const juce::String otherApi ("This connection supports Chat Completions, not Responses or Messages.");
    const std::pair<const char*, juce::String> validated[] {
        { "https://a.example/v1", {} },          { "http://localhost:1234/v1", {} },
        { "http://[::1]:1234/v1", {} },          { "ftp://a.example", bad },
        { "HTTPS://a.example/v1", bad },         { "https://", bad },
        { "https://a.example/v1?x=1", bad },
        { "https://a.example/v1#top", bad },     { "https://user@a.example/v1", bad },
        { "https://a.example/v1\nX: y", bad },   { "http://a.example/v1", remote },
        { "http://127.0.0.1.evil.example/v1", remote },
        { "https://a.example/v1/responses", otherApi }, { "https://a.example/v1/messages", otherApi },
    };
    for (const auto& [url, expected] : validated)
        EXPECT_EQ (validateChatCompletionsBaseUrl (url), expected) << url;
}

TEST (AiLoginText, SignInPhrasesInAnyCase)
{
    const std::pair<const char*, bool> cases[] {
        { "Error: Not logged in", true },        { "401 UNAUTHORIZED", true },
        { "Please run 'claude auth login'", true }, { "please run 'agent login' first", true },
        { "Invalid API key provided", true },    { "ログインしていません。", true },
        { "まだログインしていないようです", true }, { "All done", false },
        { "logged in as someone", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (isCliLoginRequiredText (juce::String::fromUTF8 (text)), expected) << text;
}

class AiServiceFilesTest : public velmora::test::AppDataTest {};

TEST_F (AiServiceFilesTest, RawReplyKeepsItsBytes)
{
    const auto name = saveRawAiReply ("x\r\ny");
    ASSERT_EQ (name.length(), 36);
    EXPECT_TRUE (name.endsWith (".txt"));
    EXPECT_TRUE (name.dropLastCharacters (4).containsOnly ("0123456789abcdef")) << name;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (appData().getChildFile ("ai-responses").getChildFile (name).loadFileAsData (bytes));
    EXPECT_EQ (bytes, juce::MemoryBlock ("x\r\ny", 4));
    struct stat info {};
    ASSERT_EQ (::stat (appData().getChildFile ("ai-responses").getChildFile (name).getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_NE (saveRawAiReply ("x\r\ny"), name) << "every reply gets its own file";
}

TEST_F (AiServiceFilesTest, EmptyReplyWritesNothing)
{
    EXPECT_EQ (saveRawAiReply ({}), "");
    EXPECT_FALSE (appData().getChildFile ("ai-responses").exists());
}

TEST_F (AiServiceFilesTest, InstrumentTemplatesLoadAtConstruction)
{
    const auto file = appData().getChildFile ("instrument-templates.json");
    ASSERT_TRUE (file.replaceWithText (R"({"Piano": "GM Grand", "Strings": 5, "piano": "Upright", "Empty": ""})"));

    AIComposeService service;
    EXPECT_EQ (service.roleTemplates.size(), 2);
    EXPECT_EQ (service.roleTemplates.getAllKeys(), juce::StringArray ({ "Piano", "Strings" }));
    EXPECT_EQ (service.roleTemplates["PIANO"], "Upright");
    EXPECT_EQ (service.roleTemplates["Strings"], "5");

    ASSERT_TRUE (file.replaceWithText ("[\"not\", \"an object\"]"));
    EXPECT_FALSE (service.loadInstrumentTemplates());
    EXPECT_EQ (service.roleTemplates.size(), 2) << "a file that is not an object changes nothing";
}

TEST_F (AiServiceFilesTest, FreshServiceDefaults)
{
    AIComposeService service;
    EXPECT_EQ (service.sessionId.length(), 32);
    EXPECT_TRUE (service.sessionId.containsOnly ("0123456789abcdef"));
    EXPECT_NE (AIComposeService().sessionId, service.sessionId);
    EXPECT_TRUE (service.apiBaseUrl.startsWith ("https://"));
    EXPECT_EQ (validateChatCompletionsBaseUrl (normalizeChatCompletionsBaseUrl (service.apiBaseUrl)), "");
    EXPECT_TRUE (service.roleTemplates.size() == 0);

    service.setServerUrl ("https://h.example///");
    EXPECT_EQ (service.serverUrl, "https://h.example");
}
