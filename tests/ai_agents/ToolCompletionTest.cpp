#include "AgentFixture.h"
#include "ChatFixtureServer.h"

#include "ai/service/AIComposeService.h"
#include "ai/service/ToolCallJson.h"
#include "ai/service/ToolSchemaBuilders.h"
#include "LogCapture.h"

using namespace velmora::test::agents;
namespace fixture = velmora::test::ai;

namespace
{
juce::String toolFragment (const juce::String& fragmentJson)
{
    return "data: {\"choices\":[{\"delta\":{\"tool_calls\":[" + fragmentJson + "]}}]}\n\n";
}

juce::var tempoTools()
{
    auto* properties = new juce::DynamicObject();
    properties->setProperty ("bpm", numberProperty ("Tempo"));
    juce::Array<juce::var> tools;
    tools.add (functionTool ("set_tempo", "Set the tempo", objectSchema (juce::var (properties)), { "bpm" }));
    return tools;
}

juce::String json (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

class ToolHttpTest : public velmora::test::AppDataTest
{
protected:
    ToolCompletionResult run (fixture::ChatFixtureServer& server, CallbackLog& log, const juce::String& effort = {})
    {
        AIComposeService service;
        service.apiBaseUrl = server.url ("/v1");
        service.reasoningEffort = effort;
        return service.sendChatWithTools ("", "test/model", "System", "Set tempo", tempoTools(), log.callbacks());
    }
};

class AgentToolTest : public AgentTest {};
} // namespace

TEST_F (ToolHttpTest, FragmentsAreJoinedPerIndexAndComeOutInIndexOrder)
{
    {
        fixture::ChatFixtureServer server (fixture::scenario ({ fixture::rule (fixture::streamedReply ({
            toolFragment ("{\"index\":0,\"id\":\"c1\",\"function\":{\"name\":\"set_tempo\",\"arguments\":\"\"}}"),
            toolFragment ("{\"index\":0,\"function\":{\"arguments\":\"{\\\"bpm\\\":\"}}"),
            toolFragment ("{\"index\":0,\"function\":{\"name\":\"other\",\"arguments\":\"120}\"}}"),
            "data: [DONE]\n\n" })) }));
        ASSERT_TRUE (server.isRunning());
        CallbackLog log;
        const auto result = run (server, log);
        EXPECT_EQ (result.errorText, "");
        ASSERT_EQ (result.toolCalls.size(), 1u);
        EXPECT_EQ (result.toolCalls[0].name, "set_tempo");
        EXPECT_EQ (json (result.toolCalls[0].arguments), "{\"bpm\": 120}");
        int preparing = 0;
        for (const auto& s : log.statuses)
            preparing += s.contains ("tool.preparing") ? 1 : 0;
        EXPECT_EQ (preparing, 1);
        EXPECT_TRUE (log.statuses.contains ("{\"type\":\"tool.preparing\",\"item\":\"set_tempo\"}"));

        const auto body = JsonReader::parse (server.requests().at (0).body).value;
        EXPECT_EQ ((bool) body["stream"], true);
        EXPECT_EQ ((bool) body["parallel_tool_calls"], false);
        EXPECT_EQ (body["tools"].size(), 1);
        EXPECT_TRUE (server.requests().at (0).header ("Accept").contains ("text/event-stream"));
    }
    {
        fixture::ChatFixtureServer server (fixture::scenario ({ fixture::rule (fixture::streamedReply ({
            toolFragment ("{\"index\":1,\"function\":{\"name\":\"rename_track\",\"arguments\":\"{\\\"track\\\":\\\"Bass\\\"}\"}}"),
            toolFragment ("{\"index\":0,\"function\":{\"name\":\"set_tempo\\\"}\",\"arguments\":\"not json\"}}"),
            "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"},\"finish_reason\":\"tool_calls\"}]}\r\n\r\n" })) }));
        CallbackLog log;
        const auto result = run (server, log);
        EXPECT_EQ (result.errorText, "");
        EXPECT_EQ (result.answer, "ok");
        EXPECT_EQ (result.finishReason, "tool_calls");
        ASSERT_EQ (result.toolCalls.size(), 2u);
        EXPECT_EQ (result.toolCalls[0].name, "set_tempo\"}");
        EXPECT_EQ (result.toolCalls[0].arguments.toString(), "not json");
        EXPECT_EQ (result.toolCalls[1].name, "rename_track");
        // A quote in a tool name stays inside the notice's string.
        EXPECT_TRUE (log.statuses.contains ("{\"type\":\"tool.preparing\",\"item\":\"set_tempo\\\"}\"}"));
    }
}

TEST_F (ToolHttpTest, RejectedOptionalParametersAreRetriedOnceAndFailureStatusIsNeverSuccess)
{
    {
        fixture::ChatFixtureServer server (fixture::scenario ({
            fixture::rule (fixture::wholeReply (400, "{\"error\":{\"message\":\"unsupported parameter\"}}"), "parallel_tool_calls"),
            fixture::rule (fixture::streamedReply ({ fixture::deltaEvent ("fine") })) }));
        CallbackLog log;
        const auto result = run (server, log, "high");
        EXPECT_EQ (result.errorText, "");
        EXPECT_EQ (result.answer, "fine");
        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), 2u);
        EXPECT_TRUE (requests[0].body.contains ("reasoning_effort"));
        EXPECT_FALSE (requests[1].body.contains ("parallel_tool_calls"));
        EXPECT_FALSE (requests[1].body.contains ("reasoning_effort"));
        EXPECT_TRUE (requests[1].body.contains ("temperature"));
        EXPECT_TRUE (requests[1].body.contains ("\"tools\""));
        EXPECT_TRUE (log.statuses.contains ("Retrying without optional parameters..."));
    }
    {
        fixture::ChatFixtureServer server (fixture::scenario ({
            fixture::rule (fixture::streamedReply ({ "data: {\"choices\":[]}\n\n" }, 0, 422)) }));
        CallbackLog log;
        velmora::test::LogCapture logs;
        const auto result = run (server, log);
        EXPECT_EQ (result.errorText, "AI request failed with HTTP status 422.");
        EXPECT_EQ (result.httpStatus, 422);
        EXPECT_EQ (server.requests().size(), 2u);
        EXPECT_EQ (logs.countStarting ("[AI] request failed: HTTP 422 host=127.0.0.1 model=test/model attempt="), 2);
    }
}

TEST_F (AgentToolTest, AgentAnswersCarryToolCallsInTheirText)
{
    writeFake ("cursor-agent",
               "printf '%s' 'Sure. {\"tool_calls\":[{\"tool\":\"set_tempo\",\"args\":{\"bpm\":90}},"
               "{\"tool\":\"rename_track\",\"track\":\"Bass\",\"name\":\"Low\"}]}'");
    AIComposeService service;
    CallbackLog log;
    const auto result = service.sendChatWithTools ("", "local/cursor-cli", "Be brief.", "Tempo 90", tempoTools(), log.callbacks());
    EXPECT_EQ (result.errorText, "");
    EXPECT_TRUE (result.answer.startsWith ("Sure. {"));
    ASSERT_EQ (result.toolCalls.size(), 2u);
    EXPECT_EQ (result.toolCalls[0].name, "set_tempo");
    EXPECT_EQ (json (result.toolCalls[0].arguments), "{\"bpm\": 90}");
    EXPECT_EQ (result.toolCalls[1].name, "rename_track");
    EXPECT_EQ (json (result.toolCalls[1].arguments), "{\"track\": \"Bass\"}");

    const auto prompt = loggedText ("cursor-agent", "stdin");
    EXPECT_TRUE (prompt.startsWith ("Be brief.\r\n\r\nLOCAL DAW ASSISTANT TOOLS\r\n"));
    EXPECT_TRUE (prompt.contains ("Available OpenAI-compatible tool definitions:\r\n["));
    EXPECT_TRUE (prompt.contains ("\"set_tempo\""));
}

TEST (ToolCallText, CallsAreFoundInTextOrderWhateverTheirForm)
{
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        { "Prose {\"tool\":\"a\",\"args\":{\"x\":1}} more [{\"name\":\"b\",\"arguments\":\"{\\\"y\\\":2}\"}]", "a{\"x\": 1};b{\"y\": 2}" },
        { "{\"function\":{\"name\":\" c \",\"arguments\":{\"z\":3}},\"tool\":\"ignored\"}", "c{\"z\": 3}" },
        { "{\"note\":\"{\\\"tool\\\":\\\"hidden\\\",\\\"args\\\":{}}\"}", "" },
        { "{\"tool\":\"q\",\"amount\":100,\"quick\":true,\"other\":1}", "q{\"amount\": 100, \"quick\": true}" },
        { "{\"tool\":\"\"} {\"name\":\"n\"} {{broken} {\"tool\":\"after\",\"args\":{}}", "n{}" }, // the broken span swallows the rest
        { "[1, {\"tool\":\"in_array\",\"args\":{}}] {\"tool_calls\":[\"x\",{\"tool\":\"t\"}]}", "in_array{};t{}" },
        { "never closed {\"tool\":\"x\"", "" },
    };
    for (const auto& c : cases)
    {
        std::vector<AiToolCall> calls;
        const bool any = extractToolCallsFromText (juce::String::fromUTF8 (c.text), calls);
        juce::StringArray found;
        for (const auto& call : calls)
            found.add (call.name + juce::JSON::toString (call.arguments, true));
        EXPECT_EQ (found.joinIntoString (";"), c.expected) << c.text;
        EXPECT_EQ (any, ! calls.empty());
    }
}

TEST (ToolSchema, BuildersKeepMemberOrderAndShareTheParameters)
{
    auto* properties = new juce::DynamicObject();
    properties->setProperty ("on", booleanProperty (""));
    auto parameters = objectSchema (juce::var (properties));
    const auto first = functionTool ("t", "d", parameters, { "on" });
    const auto second = functionTool ("t2", "d2", parameters, {});
    EXPECT_EQ (juce::JSON::toString (first, true),
               "{\"type\": \"function\", \"function\": {\"name\": \"t\", \"description\": \"d\", \"parameters\": "
               "{\"type\": \"object\", \"properties\": {\"on\": {\"type\": \"boolean\", \"description\": \"\"}}, "
               "\"required\": [\"on\"], \"additionalProperties\": false}}}");
    EXPECT_EQ (second["function"]["parameters"].getDynamicObject(), parameters.getDynamicObject());
    EXPECT_EQ (parameters.getDynamicObject()->getProperties().size(), 4);
}

TEST_F (ToolHttpTest, HostedServiceAnswersWholeAndIsNeverRetried)
{
    {
        fixture::ChatFixtureServer server (fixture::scenario ({ fixture::rule (fixture::wholeReply (200,
            "{\"choices\":[{\"message\":{\"content\":\"Setting it.\",\"tool_calls\":["
            "\"skipped\",{\"function\":{\"name\":\"set_tempo\",\"arguments\":\"{\\\"bpm\\\":100}\"}},"
            "{\"function\":{\"name\":\"\",\"arguments\":\"{}\"}}]}}],"
            "\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":4,\"total_tokens\":7}}")) }));
        AIComposeService service;
        service.setServerUrl (server.url());
        CallbackLog log;
        const auto result = service.sendChatWithTools ("token", "vendor/model", "S", "U", tempoTools(), log.callbacks());
        EXPECT_EQ (result.errorText, "");
        EXPECT_TRUE (result.usedHostedService);
        EXPECT_EQ (result.answer, "Setting it.");
        EXPECT_EQ (log.answers, juce::StringArray ({ "Setting it." }));
        EXPECT_EQ (result.totalTokens, 7);
        ASSERT_EQ (result.toolCalls.size(), 1u);
        EXPECT_EQ (result.toolCalls[0].name, "set_tempo");
        EXPECT_EQ (json (result.toolCalls[0].arguments), "{\"bpm\": 100}");
        const auto request = server.requests().at (0);
        EXPECT_EQ (request.path, "/api/ai-proxy/chat");
        EXPECT_EQ ((bool) JsonReader::parse (request.body).value["stream"], false);
        EXPECT_TRUE (log.statuses.contains ("Connecting to server (tools)..."));
    }
    {
        fixture::ChatFixtureServer server (fixture::scenario ({ fixture::rule (fixture::wholeReply (400, "{\"error\":{\"message\":\"bad\"}}")) }));
        AIComposeService service;
        service.setServerUrl (server.url());
        const auto result = service.sendChatWithTools ("token", "vendor/model", "S", "U", tempoTools(), {});
        EXPECT_NE (result.errorText, "");
        EXPECT_EQ (server.requests().size(), 1u);
    }
    {
        AIComposeService service;
        service.apiBaseUrl = "https://example.invalid/v1";
        EXPECT_EQ (service.sendChatWithTools ("", "vendor/model", "S", "U", tempoTools(), {}).errorText,
                   "No login session or API key is configured.");
    }
}
