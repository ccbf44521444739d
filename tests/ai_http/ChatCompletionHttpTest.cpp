#include "ChatFixtureServer.h"

#include "ai/service/AIComposeService.h"
#include "ai/service/ChatCompletionHttp.h"
#include "LogCapture.h"
#include "TestAppData.h"

#include <atomic>
#include <chrono>
#include <mutex>

using namespace velmora::test::ai;

namespace
{
// Collects what a request reports through its callbacks (any thread).
struct Recorder
{
    std::mutex mutex;
    juce::StringArray answers, reasoning, statuses;
    std::function<void()> onFirstAnswer;

    AiRequestCallbacks callbacks()
    {
        AiRequestCallbacks c;
        c.onAnswerDelta = [this] (const juce::String& t)
        {
            std::function<void()> first;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                answers.add (t);
                if (answers.size() == 1)
                    first = onFirstAnswer;
            }
            if (first)
                first();
        };
        c.onReasoningDelta = [this] (const juce::String& t) { const std::lock_guard<std::mutex> lock (mutex); reasoning.add (t); };
        c.onStatus = [this] (const juce::String& t) { const std::lock_guard<std::mutex> lock (mutex); statuses.add (t); };
        return c;
    }
};

juce::StringArray memberNames (const juce::String& json)
{
    juce::StringArray names;
    const auto parsed = JsonReader::read (json.toRawUTF8(), json.getNumBytesAsUTF8());
    for (const auto& member : parsed.document.root().members())
        names.add (juce::String::fromUTF8 (member.key.data(), (int) member.key.size()));
    return names;
}

juce::var parse (const juce::String& json)
{
    return JsonReader::parse (json).value;
}

class ChatHttpTest : public velmora::test::AppDataTest
{
protected:
    void TearDown() override { setChatHttpTimingForTesting ({}); }

    AIComposeService apiService (const ChatFixtureServer& server) const
    {
        AIComposeService service;
        service.apiBaseUrl = server.url ("/v1/");
        return service;
    }

    AIComposeService hostedService (const ChatFixtureServer& server) const
    {
        AIComposeService service;
        service.setServerUrl (server.url ("/"));
        return service;
    }
};
} // namespace

TEST_F (ChatHttpTest, StreamedAnswerArrivesLineByLineWithTheRequestAsSent)
{
    ChatFixtureServer server (scenario ({ rule (streamedReply ({
        "data: {\"choices\":[{\"delta\":{\"content\":\"Hello\"}}]}\r\n\r\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\" world\"}}]}\r\n\r\n",
        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}" }, 200)) }));
    ASSERT_TRUE (server.isRunning());

    Recorder recorder;
    std::atomic<int> chunksAtFirstAnswer { -1 };
    recorder.onFirstAnswer = [&] { chunksAtFirstAnswer = server.chunksStarted(); };

    const auto result = apiService (server).sendChat ({}, "vendor/model-a", "system text", "user text", recorder.callbacks());

    EXPECT_EQ (result.errorText, "");
    EXPECT_EQ (result.answer, "Hello world");
    EXPECT_EQ (result.finishReason, "stop");
    EXPECT_EQ (result.httpStatus, 200);
    EXPECT_FALSE (result.usedHostedService);
    EXPECT_EQ (recorder.answers, juce::StringArray ({ "Hello", " world" }));
    // The first piece was handed on while the server had not yet begun the last one.
    EXPECT_GE (chunksAtFirstAnswer.load(), 1);
    EXPECT_LT (chunksAtFirstAnswer.load(), 3);
    ASSERT_FALSE (recorder.statuses.isEmpty());
    EXPECT_EQ (recorder.statuses[0], "Connecting to model...");
    EXPECT_EQ (recorder.statuses[recorder.statuses.size() - 1], "Receiving response...");
    // The sending stages come once each, in order, between the two.
    auto sending = recorder.statuses;
    sending.removeString ("Sending request...");
    EXPECT_EQ (sending, juce::StringArray ({ "Connecting to model...", "Waiting for model response...", "Receiving response..." }))
        << recorder.statuses.joinIntoString (" | ");
    EXPECT_LE (recorder.statuses.size() - sending.size(), 1);
    EXPECT_TRUE (result.rawResponse.contains ("finish_reason"));

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/v1/chat/completions");
    EXPECT_FALSE (requests[0].hasHeader ("Authorization"));
    EXPECT_EQ (requests[0].header ("User-Agent"), "Velmora");
    EXPECT_EQ (requests[0].header ("Content-Type"), "application/json");
    EXPECT_FALSE (requests[0].hasHeader ("Idempotency-Key"));
    EXPECT_TRUE (requests[0].body.contains ("\n")) << "multi-line JSON";
    EXPECT_EQ (memberNames (requests[0].body), juce::StringArray ({ "model", "messages", "temperature", "stream" }));
    const auto body = parse (requests[0].body);
    EXPECT_EQ (body["model"].toString(), "vendor/model-a");
    EXPECT_DOUBLE_EQ ((double) body["temperature"], 0.7);
    EXPECT_TRUE (body["stream"].isBool() && (bool) body["stream"]);
    ASSERT_EQ (body["messages"].size(), 2);
    EXPECT_EQ (body["messages"][0]["role"].toString(), "system");
    EXPECT_EQ (body["messages"][0]["content"].toString(), "system text");
    EXPECT_EQ (body["messages"][1]["role"].toString(), "user");
    EXPECT_EQ (body["messages"][1]["content"].toString(), "user text");
}

TEST_F (ChatHttpTest, ReplyContentDecidesAnswerErrorAndUsage)
{
    struct Case
    {
        const char* name;
        bool hosted;
        juce::var response;
        juce::String answer;
        const char* error;
        juce::StringArray deltas;
        bool usageReported;
        double costUnits;
    };
    const std::vector<Case> cases {
        { "only [DONE]", false, streamedReply ({ "data: [DONE]\n\n" }), "",
          "Model returned an empty response. Try again or rephrase your prompt.", {}, false, -1.0 },
        { "[DONE] without a blank", false, streamedReply ({ deltaEvent ("A"), "data:[DONE]\n\n" }), "A", "", { "A" }, false, -1.0 },
        { "_usage chunk adds no text", false,
          streamedReply ({ deltaEvent ("A"), "data: {\"_usage\":{\"costUnits\":1},\"choices\":[{\"delta\":{\"content\":\"B\"}}]}\n\n" }),
          "A", "", { "A" }, true, 1.0 },
        { "error chunk with status 200", false,
          streamedReply ({ deltaEvent ("A"), "data: {\"error\":{\"message\":\"quota gone\"}}\n\n", deltaEvent ("C") }),
          "A", "quota gone", { "A" }, false, -1.0 },
        { "lines longer than a read, multi-byte text", false,
          streamedReply ({ deltaEvent (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 300))
                           + deltaEvent (juce::String::repeatedString ("b", 700)) }),
          (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 300) + juce::String::repeatedString ("b", 700)),
          "", { juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 300), juce::String::repeatedString ("b", 700) },
          false, -1.0 },
        { "200 body that is not JSON", false, wholeReply (200, "<html>busy</html>"), "", "Failed to parse API response", {}, false, -1.0 },
        { "401 that is not JSON", false, wholeReply (401, "denied"), "",
          "API authentication failed. Check the key for the selected provider.", {}, false, -1.0 },
        { "reasoning part then output_text", false,
          wholeReply (200, "{\"choices\":[{\"message\":{\"content\":[{\"type\":\"reasoning\",\"text\":\"think\"},"
                           "{\"type\":\"output_text\",\"text\":\"said\"}]}}]}"),
          "said", "", {}, false, -1.0 },
        { "hosted negative costUnits", true,
          wholeReply (200, "{\"choices\":[{\"message\":{\"content\":\"hi\"}}],\"_usage\":{\"costUnits\":-3}}"), "hi", "", {}, true, -1.0 },
        { "hosted text costUnits", true,
          wholeReply (200, "{\"choices\":[{\"message\":{\"content\":\"hi\"}}],\"_usage\":{\"costUnits\":\"2\"}}"), "hi", "", {}, true, -1.0 },
        { "hosted 429", true, wholeReply (429, "{\"error\":{\"message\":\"slow down\"}}"), "",
          "The hosted AI usage limit has been reached. Try again after it resets or use your own API key.", {}, false, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChatFixtureServer server (scenario ({ rule (c.response) }));
        ASSERT_TRUE (server.isRunning());
        Recorder recorder;
        const auto service = c.hosted ? hostedService (server) : apiService (server);
        const auto result = service.sendChat (c.hosted ? "token" : "", "m", "s", "u", recorder.callbacks());
        EXPECT_EQ (result.answer, c.answer);
        EXPECT_EQ (result.errorText, c.error);
        EXPECT_EQ (recorder.answers, c.deltas);
        EXPECT_EQ (result.usage.reported, c.usageReported);
        EXPECT_DOUBLE_EQ (result.usage.costUnits, c.costUnits);
    }
}

TEST_F (ChatHttpTest, ReasoningPiecesGoToTheirOwnCallback)
{
    ChatFixtureServer server (scenario ({ rule (streamedReply ({
        "data: {\"choices\":[{\"delta\":{\"reasoning_details\":[{\"text\":\"a\"},{\"text\":\"b\"}]}}]}\n",
        "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"c\",\"content\":\"done\"}}],"
        "\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":4,\"total_tokens\":7}}\n" })) }));
    ASSERT_TRUE (server.isRunning());
    Recorder recorder;
    const auto result = apiService (server).sendChat ({}, "m", "s", "u", recorder.callbacks());
    EXPECT_EQ (result.errorText, "");
    EXPECT_EQ (recorder.reasoning, juce::StringArray ({ "ab", "c" }));
    EXPECT_EQ (result.answer, "done");
    EXPECT_EQ (result.promptTokens, 3);
    EXPECT_EQ (result.completionTokens, 4);
    EXPECT_EQ (result.totalTokens, 7);
}

TEST_F (ChatHttpTest, OnlyAnApiRejectingTheOptionalParameterIsAskedOnceMore)
{
    const auto okStream = streamedReply ({ deltaEvent ("fine") });
    const auto rejected = wholeReply (400, "{\"error\":{\"message\":\"unknown parameter\"}}");

    struct Case
    {
        const char* name;
        bool hosted;
        const char* effort;
        size_t posts;
        const char* error;
    };
    const std::vector<Case> cases {
        { "API with effort", false, "high", 2, "" },
        { "API without effort", false, "", 1, "unknown parameter" },
        { "hosted with effort", true, "high", 1, "unknown parameter" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A 400 for every body that names the optional parameter; the API case without it gets
        // a 400 for every request.
        ChatFixtureServer server (scenario ({ rule (rejected, "reasoning_effort"),
                                              rule (c.effort[0] != 0 ? okStream : rejected) }));
        ASSERT_TRUE (server.isRunning());
        velmora::test::LogCapture log;
        Recorder recorder;
        auto service = c.hosted ? hostedService (server) : apiService (server);
        service.reasoningEffort = c.effort;
        const auto result = service.sendChat ("key", "m", "s", "u", recorder.callbacks());

        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), c.posts);
        EXPECT_EQ (result.errorText, c.error);
        EXPECT_EQ (log.countStarting ("[AI] completion failed: HTTP 400 model=m error="), 1);
        EXPECT_EQ (recorder.statuses.contains ("Retrying without optional parameters..."), c.posts == 2);
        if (c.posts == 2)
        {
            EXPECT_TRUE (requests[0].body.contains ("\"reasoning_effort\": \"high\""));
            EXPECT_FALSE (requests[1].body.contains ("reasoning_effort"));
            EXPECT_EQ (result.answer, "fine");
        }
    }
}

TEST_F (ChatHttpTest, RedirectIsNotFollowed)
{
    auto redirect = wholeReply (302, "");
    redirect.getDynamicObject()->setProperty ("headers", object ({ { "Location", "/v1/chat/completions" } }));
    ChatFixtureServer server (scenario ({ rule (redirect) }));
    ASSERT_TRUE (server.isRunning());
    const auto result = apiService (server).sendChat ({}, "m", "s", "u", {});
    EXPECT_EQ (result.httpStatus, 302);
    EXPECT_EQ (result.errorText, "Failed to parse API response");
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (ChatHttpTest, HostedNotFoundWithoutErrorMemberNamesTheStatus)
{
    ChatFixtureServer server (scenario ({ rule (wholeReply (404, "{}")) }));
    ASSERT_TRUE (server.isRunning());
    const auto result = hostedService (server).sendChat ("token", "m", "s", "u", {});
    EXPECT_EQ (result.errorText, "AI request failed with HTTP status 404.");
    EXPECT_EQ (result.httpStatus, 404);
    EXPECT_TRUE (result.usedHostedService);
}

TEST_F (ChatHttpTest, HostedReplyCarriesUsageAndKeepsTheTokenOutOfEverythingWritten)
{
    const juce::String token ("secret-token-4711");
    ChatFixtureServer server (scenario ({ rule (wholeReply (200,
        "{\"choices\":[{\"message\":{\"content\":\"hosted answer\"},\"finish_reason\":\"stop\"}],\"_usage\":{\"costUnits\":2.5}}")) }));
    ASSERT_TRUE (server.isRunning());
    velmora::test::LogCapture log;

    Recorder recorder;
    const auto service = hostedService (server);
    const auto first = service.sendChat (token, "vendor/model", "s", "u", recorder.callbacks());
    const auto second = service.sendChat (token, "vendor/model", "s", "u", {});

    EXPECT_EQ (first.errorText, "");
    EXPECT_EQ (first.answer, "hosted answer");
    EXPECT_TRUE (first.usedHostedService);
    EXPECT_DOUBLE_EQ (first.usage.costUnits, 2.5);
    EXPECT_TRUE (first.usage.reported);
    EXPECT_EQ (first.usage.requestCredential, "sha256:" + juce::SHA256 (token.toRawUTF8(), token.getNumBytesAsUTF8()).toHexString());
    EXPECT_TRUE (recorder.answers.isEmpty()) << "a whole reply is not streamed";
    EXPECT_EQ (recorder.statuses[0], "Connecting to server...");
    EXPECT_EQ (second.errorText, "");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 2u);
    juce::StringArray keys;
    for (const auto& request : requests)
    {
        EXPECT_EQ (request.path, "/api/ai-proxy/chat");
        EXPECT_EQ (request.header ("Authorization"), "Bearer " + token);
        const auto key = request.header ("Idempotency-Key");
        EXPECT_EQ (key.length(), 32);
        EXPECT_TRUE (key.containsOnly ("0123456789abcdef")) << key;
        keys.add (key);
        const auto body = parse (request.body);
        EXPECT_TRUE (body["stream"].isBool() && ! (bool) body["stream"]);
    }
    EXPECT_NE (keys[0], keys[1]);

    for (const auto& line : log.lines())
        EXPECT_FALSE (line.contains (token)) << line;
    for (const auto& file : appData().findChildFiles (juce::File::findFiles, true))
        EXPECT_FALSE (file.loadFileAsString().contains (token)) << file.getFullPathName();
}

TEST_F (ChatHttpTest, UnsafeCredentialOrServerIsRefusedBeforeAnythingIsSent)
{
    ChatFixtureServer server (scenario ({ rule (wholeReply (200, "{}")) }));
    ASSERT_TRUE (server.isRunning());

    struct Case
    {
        const char* name;
        juce::String serverUrl, baseUrl, credential;
        const char* error;
    };
    const std::vector<Case> cases {
        { "token with a line break", server.url(), {}, "tok\r\nX: y",
          "The API key or sign-in token contains a line break or control character. Enter it again in Settings." },
        { "key with a line break", {}, server.url ("/v1"), "key\nX: y",
          "The API key or sign-in token contains a line break or control character. Enter it again in Settings." },
        { "token with NEL", server.url(), {}, "tok" + juce::String::charToString (0x85) + "X: y",
          "The API key or sign-in token contains a line break or control character. Enter it again in Settings." },
        { "key with a line separator", {}, server.url ("/v1"), "key" + juce::String::charToString (0x2028) + "X: y",
          "The API key or sign-in token contains a line break or control character. Enter it again in Settings." },
        { "plain http to a remote hosted server", "http://example.invalid", {}, "tok",
          "Use https:// for a remote server. Plain http:// is allowed only for localhost." },
        { "plain http to a remote hosted server, upper case", "HTTP://example.invalid", {}, "tok",
          "Use https:// for a remote server. Plain http:// is allowed only for localhost." },
        { "plain http to a remote API", {}, "http://example.invalid/v1", "key",
          "Use https:// for a remote server. Plain http:// is allowed only for localhost." },
        { "hosted without a token", server.url(), {}, "  ", "No login session or API key is configured." },
        { "remote API without a key", {}, "https://example.invalid/v1", "", "No login session or API key is configured." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AIComposeService service;
        service.setServerUrl (c.serverUrl);
        if (c.baseUrl.isNotEmpty())
            service.apiBaseUrl = c.baseUrl;
        const auto result = service.sendChat (c.credential, "m", "s", "u", {});
        EXPECT_EQ (result.errorText, c.error);
        EXPECT_EQ (result.httpStatus, 0);
        EXPECT_TRUE (result.usage.requestCredential.isEmpty() || result.usage.requestCredential.startsWith ("sha256:"));
    }
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (ChatHttpTest, TransportFailuresEndInTheirOwnTexts)
{
    using Clock = std::chrono::steady_clock;
    const auto elapsedMs = [] (Clock::time_point start)
    { return (int) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count(); };

    {
        SCOPED_TRACE ("cancel while the server holds the request");
        ChatFixtureServer server (scenario ({ rule (object ({ { "hang", true } })) }));
        ASSERT_TRUE (server.isRunning());
        const auto start = Clock::now();
        AiRequestCallbacks callbacks;
        callbacks.isCancelled = [start] { return Clock::now() - start > std::chrono::milliseconds (200); };
        const auto result = apiService (server).sendChat ({}, "m", "s", "u", callbacks);
        EXPECT_EQ (result.errorText, "Request cancelled.");
        EXPECT_LT (elapsedMs (start), 1000);
    }
    {
        SCOPED_TRACE ("no answer within the time-out");
        setChatHttpTimingForTesting ({ 3000, 0 });
        ChatFixtureServer server (scenario ({ rule (object ({ { "hang", true } })) }));
        ASSERT_TRUE (server.isRunning());
        const auto start = Clock::now();
        const auto result = apiService (server).sendChat ({}, "m", "s", "u", {});
        EXPECT_EQ (result.errorText, describeRequestTimeout (false, 3000));
        EXPECT_GE (elapsedMs (start), 2900);
        EXPECT_LT (elapsedMs (start), 6000);
        setChatHttpTimingForTesting ({});
    }
    {
        SCOPED_TRACE ("closed port");
        int port = 0;
        {
            juce::StreamingSocket probe;
            ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
            port = probe.getBoundPort();
        }
        AIComposeService service;
        service.apiBaseUrl = "http://127.0.0.1:" + juce::String (port) + "/v1";
        EXPECT_EQ (service.sendChat ({}, "m", "s", "u", {}).errorText, "Failed to connect to API");
        service.setServerUrl ("http://127.0.0.1:" + juce::String (port));
        EXPECT_EQ (service.sendChat ("tok", "m", "s", "u", {}).errorText, "Failed to connect to server");
    }
    {
        SCOPED_TRACE ("connection reset in the middle of the body");
        auto reply = streamedReply ({ deltaEvent ("partial") });
        reply.getDynamicObject()->setProperty ("contentLength", 5000);
        reply.getDynamicObject()->setProperty ("drop", true);
        ChatFixtureServer server (scenario ({ rule (reply) }));
        ASSERT_TRUE (server.isRunning());
        Recorder recorder;
        const auto result = apiService (server).sendChat ({}, "m", "s", "u", recorder.callbacks());
        EXPECT_TRUE (result.errorText.startsWith ("Stream read error: ")) << result.errorText;
        EXPECT_GT (result.errorText.length(), juce::String ("Stream read error: ").length());
        EXPECT_EQ (recorder.answers, juce::StringArray ({ "partial" }));
    }
    {
        SCOPED_TRACE ("silence in the middle of the body");
        setChatHttpTimingForTesting ({ 3000, 0 });
        auto reply = streamedReply ({ deltaEvent ("partial") });
        reply.getDynamicObject()->setProperty ("hangAfter", true);
        ChatFixtureServer server (scenario ({ rule (reply) }));
        ASSERT_TRUE (server.isRunning());
        const auto result = apiService (server).sendChat ({}, "m", "s", "u", {});
        EXPECT_TRUE (result.errorText.startsWith ("Stream read error: ")) << result.errorText;
        setChatHttpTimingForTesting ({});
    }
    {
        SCOPED_TRACE ("cancel while the body streams");
        auto reply = streamedReply ({ deltaEvent ("first") });
        reply.getDynamicObject()->setProperty ("hangAfter", true);
        ChatFixtureServer server (scenario ({ rule (reply) }));
        ASSERT_TRUE (server.isRunning());
        std::atomic<bool> stop { false };
        Recorder recorder;
        recorder.onFirstAnswer = [&] { stop = true; };
        auto callbacks = recorder.callbacks();
        callbacks.isCancelled = [&] { return stop.load(); };
        const auto start = Clock::now();
        const auto result = apiService (server).sendChat ({}, "m", "s", "u", callbacks);
        EXPECT_EQ (result.errorText, "Request cancelled.");
        EXPECT_EQ (result.answer, "");
        EXPECT_LT (elapsedMs (start), 2000);
    }
}
