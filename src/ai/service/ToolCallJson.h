#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// True when a parsed JSON value written inside a model's reply is a tool call or a list of tool
// calls (such blocks are left out of the text shown to the user). Reads only the keys that name a
// call, never the arguments' values. A key counts as present whatever its value, JSON null included.
bool isToolCallJson (const juce::var& value);

struct AiToolCall;

// Reading tool calls out of a local agent's answer text: every JSON object or array in the text,
// in order, and the calls they describe ({"tool", "args"}, {"name", "arguments"}, {"function":
// {...}} or a "tool_calls" list of those). True when any call was added.
bool extractToolCallsFromText (const juce::String& text, std::vector<AiToolCall>& toolCalls);
juce::Array<juce::var> findJsonValuesInText (const juce::String& text);
bool collectToolCallsFromObject (const juce::var& object, std::vector<AiToolCall>& toolCalls);
juce::var normaliseToolArguments (const juce::var& arguments, const juce::var& callObject);

// The system prompt of a local agent asked to call tools: the prompt and a block describing the
// tool-call JSON, then the tools.
juce::String buildLocalToolsPrompt (const juce::String& systemPrompt, const juce::var& tools);
