#include "ai/service/ToolCallJson.h"

#include "ai/service/AiRequestRecords.h"
#include "core/JsonReader.h"

bool isToolCallJson (const juce::var& value)
{
    if (const auto* elements = value.getArray())
    {
        if (elements->isEmpty())
            return false;
        for (const auto& element : *elements)
            if (! isToolCallJson (element))
                return false;
        return true;
    }

    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return false;

    const auto& properties = object->getProperties();
    const auto has = [&properties] (const char* key) { return properties.contains (juce::Identifier (key)); };

    if (properties[juce::Identifier ("tool")].isString() && has ("args"))
        return true;

    if (has ("name") && (has ("args") || has ("arguments")))
        return true;

    if (has ("tool_calls"))
        return isToolCallJson (properties[juce::Identifier ("tool_calls")]);

    if (auto* function = properties[juce::Identifier ("function")].getDynamicObject())
        return function->hasProperty ("name") && function->hasProperty ("arguments");

    return false;
}

//==============================================================================
juce::Array<juce::var> findJsonValuesInText (const juce::String& text)
{
    juce::Array<juce::var> values;
    auto start = text.getCharPointer();
    bool inSpan = false, inString = false, escaped = false;
    int depth = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (! inSpan)
        {
            if (c == '{' || c == '[')
            {
                start = p;
                inSpan = true;
                depth = 1;
                inString = escaped = false;
            }
            continue;
        }
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
        {
            if (--depth == 0)
            {
                auto end = p;
                ++end;
                auto parsed = JsonReader::parse (juce::String (start, end));
                if (parsed.ok())
                    values.add (parsed.value);
                inSpan = false;
            }
        }
    }
    return values;
}

juce::var normaliseToolArguments (const juce::var& arguments, const juce::var& callObject)
{
    auto value = arguments;
    if (value.isString())
        if (auto parsed = JsonReader::parse (value.toString()).value; parsed.isObject())
            value = parsed;
    if (value.isObject())
        return value;

    auto* result = new juce::DynamicObject();
    if (const auto* call = callObject.getDynamicObject())
        for (const auto* key : { "scope", "trackId", "clipId", "startTick", "endTick", "grid", "gridTicks", "amount",
                                 "quantizeLengths", "meterNumerator", "meterDenominator", "quick", "prompt", "track",
                                 "trackName", "volume", "pan", "tempo", "bpm" })
            if (call->hasProperty (key))
                result->setProperty (key, call->getProperty (key));
    return juce::var (result);
}

bool collectToolCallsFromObject (const juce::var& object, std::vector<AiToolCall>& toolCalls)
{
    const auto* call = object.getDynamicObject();
    if (call == nullptr)
        return false;

    if (const auto* list = call->getProperty ("tool_calls").getArray())
    {
        bool added = false;
        for (const auto& element : *list)
            if (element.isObject())
                added = collectToolCallsFromObject (element, toolCalls) || added;
        return added;
    }

    auto name = call->getProperty ("tool").toString().trim();
    auto arguments = call->getProperty ("args");
    if (name.isEmpty())
    {
        name = call->getProperty ("name").toString().trim();
        if (arguments.isVoid())
            arguments = call->getProperty ("arguments");
    }
    if (const auto function = call->getProperty ("function"); function.isObject())
    {
        name = function["name"].toString().trim();
        arguments = function["arguments"];
    }
    if (name.isEmpty())
        return false;
    toolCalls.push_back ({ name, normaliseToolArguments (arguments, object) });
    return true;
}

bool extractToolCallsFromText (const juce::String& text, std::vector<AiToolCall>& toolCalls)
{
    bool added = false;
    for (const auto& value : findJsonValuesInText (text))
    {
        if (const auto* elements = value.getArray())
        {
            for (const auto& element : *elements)
                if (element.isObject())
                    added = collectToolCallsFromObject (element, toolCalls) || added;
        }
        else if (value.isObject())
        {
            added = collectToolCallsFromObject (value, toolCalls) || added;
        }
    }
    return added;
}

juce::String buildLocalToolsPrompt (const juce::String& systemPrompt, const juce::var& tools)
{
    juce::String prompt;
    prompt << systemPrompt.trim() << "\n\nLOCAL DAW ASSISTANT TOOLS\n"
           << "For conversation, questions, explanations, or song ideas, answer directly in natural language.\n"
           << "Do not wrap ordinary answers in JSON or call a tool just to provide an answer.\n"
           << "Only when the user's request needs a DAW action, return all matching tool calls as compact JSON, in execution order.\n"
           << "Tool-call format: {\"tool\":\"tool_name\",\"args\":{...}}.\n"
           << "For multiple actions use {\"tool_calls\":[{\"tool\":\"tool_name\",\"args\":{...}}, ...]}. Include every requested operation; never stop after just the first.\n"
           << "Put all tool arguments inside args. Do not put argument fields at the top level.\n"
           << "For quantize_notes, amount must be an integer from 0 to 100; use amount=100 for normal full quantize.\n"
           << "For 'starts only' quantize, use quantizeLengths=false.\n"
           << "Available OpenAI-compatible tool definitions:\n"
           << juce::JSON::toString (tools, false, 15);
    return prompt;
}
