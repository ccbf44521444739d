#pragma once

#include "ai/service/AIComposeResult.h"

#include <functional>
#include <vector>

// What a caller hands to a request to follow it live and stop it. Every callable may be empty.
// The text callables run on the request's worker thread and get only the new piece each time;
// isCancelled is also polled from the cancellation watcher's thread, so it must be safe to call
// from any thread.
struct AiRequestCallbacks
{
    juce::int32 agentAccess = 1;  // 0 read_only, 1 project, 2 full
    std::function<void (const juce::String&)> onAnswerDelta;
    std::function<void (const juce::String&)> onReasoningDelta;
    std::function<void (const juce::String&)> onStatus;
    std::function<bool()> isCancelled;
};

// The outcome of one completion request on any route. Success: errorText is empty.
struct ChatCompletionResult
{
    juce::String rawResponse;
    juce::String answer;
    juce::String errorText;
    juce::String finishReason;
    juce::int32 promptTokens = 0;
    juce::int32 completionTokens = 0;
    juce::int32 totalTokens = 0;
    juce::int32 httpStatus = 0;     // 0 when no reply came
    bool usedHostedService = false; // set before sending
    ReplyUsage usage;
};

// One function call a model asked for.
struct AiToolCall
{
    juce::String name;
    juce::var arguments;  // parsed JSON, else the text as a string, void when empty
};

struct ToolCompletionResult : ChatCompletionResult
{
    std::vector<AiToolCall> toolCalls;
};
