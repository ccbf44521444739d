#include "ai/service/ToolCallJson.h"

#include <gtest/gtest.h>

namespace
{
juce::var parsed (const char* json)
{
    return juce::JSON::fromString (json);
}

struct Case
{
    const char* json;
    bool isCall;
};

TEST (ToolCallJson, RecognisesTheCallShapes)
{
    const Case cases[] = {
        { "[]", false },
        { "{}", false },
        { "\"s\"", false },
        { "5", false },
        { "null", false },
        { "true", false },
        { R"({"tool":"x"})", false },
        { R"({"tool":5,"args":{}})", false },
        { R"({"name":"x"})", false },
        { R"({"arguments":{}})", false },
        { R"({"tool_calls":[]})", false },
        { R"({"function":"f"})", false },
        { R"({"function":{"name":"f"}})", false },
        { R"([{"name":"a","args":{}},{"name":"b"}])", false },
        { R"([{"name":"a","args":{}},5])", false },
        { R"({"Name":"x","Args":{}})", false },

        { R"({"tool":"x","args":{}})", true },
        { R"({"name":"x","args":null})", true },
        { R"({"name":"x","arguments":"{}"})", true },
        { R"({"tool_calls":{"name":"f","arguments":"{}"}})", true },
        { R"({"tool_calls":[{"function":{"name":"f","arguments":"{}"}}]})", true },
        { R"({"function":{"name":"f","arguments":"{}"}})", true },
        { R"({"function":{"name":null,"arguments":null}})", true },
        { R"([[{"name":"a","args":{}}]])", true },
        { R"([{"tool":"a","args":1},{"name":"b","arguments":2}])", true },
        // Earlier forms win over a "tool_calls" that would not be recognised.
        { R"({"name":"x","args":{},"tool_calls":[]})", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isToolCallJson (parsed (c.json)), c.isCall) << c.json;
}

TEST (ToolCallJson, NullArgsKeyIsPresentEvenWhenBuiltByHand)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", "x");
    object->setProperty ("args", juce::var());
    EXPECT_TRUE (isToolCallJson (juce::var (object)));
}
} // namespace
