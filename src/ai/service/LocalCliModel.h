#pragma once

#include <juce_core/juce_core.h>

// A model offered by a local command-line agent.
struct LocalCliModel
{
    juce::String id;                    // full model id, e.g. "local/codex-app-server/gpt-5.5"
    juce::String name;                  // display name
    juce::StringArray reasoningLevels;  // recognised effort levels, possibly empty
};
