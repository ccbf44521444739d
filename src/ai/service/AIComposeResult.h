#pragma once

#include "ai/service/AISuggestion.h"

#include <vector>

// Usage figures of a reply. requestCredential never holds a credential itself, only
// "sha256:" + the hex digest of the one a hosted request was sent with.
struct ReplyUsage
{
    double costUnits = -1.0;  // -1: unknown
    bool reported = false;    // a "_usage" object came with the reply
    juce::String requestCredential;
};

// The result of one compose request.
struct AIComposeResult
{
    std::vector<AISuggestion> suggestions;
    juce::String intent;
    juce::String summary;        // short description of what was generated
    juce::String rawResponse;
    juce::String assistantContent;
    juce::String error;          // empty on success
    juce::String warning;
    juce::String finishReason;
    juce::String responseFile;   // bare file name in "ai-responses", empty when none was written
    bool incomplete = false;
    juce::int32 promptTokens = 0, completionTokens = 0, totalTokens = 0;
    juce::int32 httpStatus = 0;
    bool viaHostedService = false;
    ReplyUsage usage;
};

// A model of a local command-line agent, as the model picker lists it.
struct LocalCliModel
{
    juce::String id;
    juce::String name;
    juce::StringArray reasoningLevels;
};

// True when an agent's output says that it needs the user to sign in. No side effects.
bool isCliLoginRequiredText (const juce::String& text);
inline bool isLoginRequiredText (const juce::String& text) { return isCliLoginRequiredText (text); }
