#pragma once

#include "ai/service/AIComposeResult.h" // LocalCliModel

#include <juce_core/juce_core.h>

#include <vector>

class AuthManager;
namespace juce { class PropertiesFile; }

// Model ids, the order in which the model picker offers them, the local agents' model lists and
// the reasoning-effort levels of a model. Window-free; message thread unless noted.

// One row offered by the model picker (AIModelPicker::Entry).
struct AIModelPickerEntry
{
    juce::String id;        // model id or menu token reported when the row is chosen
    juce::String label;
    juce::String group;     // provider group: shown at the right, used for ordering
    bool external = false;  // "Other connections" (false: "Subscription")
    bool selectable = true;
};

// True for "quor/quor-latest", "quor-latest" and "quorthoven", trimmed, any case.
bool isQuorModelId (const juce::String& modelId);

// 0 codex/openai, 1 claude code/anthropic, 2 cursor/google, 3 x-ai/xai, 4 any other group.
int providerRank (const juce::String& group);

// Version key of a label: the digit runs from the first digit on, joined by "." ("GPT-5.5 Codex"
// gives 5, 5). Each run's value is capped so that long runs cannot overflow.
std::vector<int> extractNumberRuns (const juce::String& label);

// Strict picker order (true when a goes before b); sort with std::stable_sort.
bool compareModelsForPicker (const AIModelPickerEntry& a, const AIModelPickerEntry& b);
void sortModelsForPicker (std::vector<AIModelPickerEntry>& entries);

// The Cursor models of "cursor-models.json" in a folder, in file order; empty when the file is
// missing or unreadable. Not cached.
std::vector<LocalCliModel> readCursorModelList (const juce::File& folder);

// Effort menu label ("Auto (default)" for the empty level) and the short button label ("Auto").
// Unknown levels are shown unchanged.
juce::String effortLabel (const juce::String& level);
juce::String effortButtonLabel (const juce::String& level);

// "low" for the two GPT-6 Astra ids, empty for every other id.
juce::String defaultReasoningEffortFor (const juce::String& modelId);

// Effort levels a model accepts (without the default, "auto"). Codex levels come from the Codex
// cache; hosted models from the account catalogue, none on the personal-key route. auth and
// settings may be null (signed out, no settings file).
juce::StringArray supportedEffortLevelsFor (const juce::String& modelId, const AuthManager* auth,
                                            juce::PropertiesFile* settings);
