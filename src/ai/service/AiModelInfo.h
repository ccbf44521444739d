#pragma once

#include <juce_core/juce_core.h>

// One model of the AI model catalogue (hosted models and the local command-line agents).
struct AiModelInfo
{
    juce::String id;
    juce::String displayName;
    juce::String tier;
    double inputCostPerMillion = 0.0;   // US dollars per million tokens
    double outputCostPerMillion = 0.0;
    bool supportsReasoning = false;
    juce::String reasoningMode;         // "optional", "mandatory" or empty
    int contextWindow = 0;              // tokens; 0 when not given
    juce::String apiModelId;            // sent to the service when not empty, else id
    juce::String defaultReasoningEffort;
    bool reasoningEffortLocked = false;
};
