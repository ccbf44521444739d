#include "ai/service/models/ModelCatalogueRules.h"

#include "TestAppData.h"

#include <gtest/gtest.h>

namespace
{
using Keys = std::vector<int>;

TEST (ModelIds, QuorIdsAreTrimmedAndCaseBlind)
{
    EXPECT_TRUE (isQuorModelId (" QUOR-LATEST "));
    EXPECT_TRUE (isQuorModelId ("quor/quor-latest"));
    EXPECT_TRUE (isQuorModelId ("Quorthoven"));
    EXPECT_FALSE (isQuorModelId ("quor/quor-latestx"));
    EXPECT_FALSE (isQuorModelId ("quor"));
    EXPECT_FALSE (isQuorModelId ("auto"));
}

TEST (ModelIds, VersionKeysOfLabels)
{
    const std::pair<const char*, Keys> cases[] = {
        { "GPT-5.5 Codex", { 5, 5 } }, { "Claude Opus 5", { 5 } }, { "o4-mini", { 4 } },
        { "GPT-6 Sol", { 6 } },        { "GPT-6.1 Sol", { 6, 1 } }, { "Claude Haiku", {} },
        { "v1.2.3", { 1, 2, 3 } },     { "v1. 2", { 1 } },          { "2025-04", { 2025 } },
    };
    for (const auto& [label, keys] : cases)
        EXPECT_EQ (extractNumberRuns (label), keys) << label;

    // A long digit run is capped instead of overflowing.
    const auto huge = extractNumberRuns ("x" + juce::String::repeatedString ("9", 40));
    ASSERT_EQ (huge.size(), 1u);
    EXPECT_EQ (huge[0], 1000009);
}

std::vector<juce::String> sortedIds (std::vector<AIModelPickerEntry> entries)
{
    sortModelsForPicker (entries);
    std::vector<juce::String> ids;
    for (const auto& e : entries)
        ids.push_back (e.id);
    return ids;
}

TEST (ModelIds, PickerOrder)
{
    // Rule 4: newer versions first; a label without digits after those with.
    EXPECT_EQ (sortedIds ({ { "luna", "GPT-5.6 Luna", "openai" }, { "sol", "GPT-6 Sol", "openai" },
                            { "sol61", "GPT-6.1 Sol", "openai" } }),
               (std::vector<juce::String> { "sol61", "sol", "luna" }));
    EXPECT_EQ (sortedIds ({ { "haiku", "Claude Haiku", "anthropic" }, { "opus", "Claude Opus 5", "anthropic" } }),
               (std::vector<juce::String> { "opus", "haiku" }));

    // Rule 3: the Astra Codex model leads its group whatever its label.
    EXPECT_EQ (sortedIds ({ { "local/codex-app-server/gpt-9", "GPT-9", "Codex" },
                            { "local/codex-app-server/gpt-6-astra", "Astra", "Codex" } }),
               (std::vector<juce::String> { "local/codex-app-server/gpt-6-astra", "local/codex-app-server/gpt-9" }));

    // Rules 1 and 2: rank, then group name ignoring case ("Codex" and "openai" share rank 0).
    EXPECT_EQ (sortedIds ({ { "other", "A 1", "mistral" }, { "x", "Grok 4", "xAI" }, { "o", "GPT-6", "openai" },
                            { "g", "Gemini 3", "google" }, { "c", "GPT-6", "Codex" }, { "a", "Claude 5", "Anthropic" } }),
               (std::vector<juce::String> { "c", "o", "a", "g", "x", "other" }));

    // Rule 5: natural order ignoring case; equal entries keep their order.
    EXPECT_EQ (sortedIds ({ { "b", "beta", "g" }, { "a2", "Alpha", "g" }, { "a1", "alpha", "g" } }),
               (std::vector<juce::String> { "a2", "a1", "b" }));
}

TEST (ModelIds, EffortLabelsAndDefaults)
{
    EXPECT_EQ (effortLabel (""), "Auto (default)");
    EXPECT_EQ (effortLabel ("xhigh"), "Extra High");
    EXPECT_EQ (effortButtonLabel ("medium"), "Med");
    EXPECT_EQ (effortButtonLabel ("minimal"), "Min");
    EXPECT_EQ (effortLabel ("turbo"), "turbo");
    EXPECT_EQ (defaultReasoningEffortFor ("openai/gpt-6-astra"), "low");
    EXPECT_EQ (defaultReasoningEffortFor ("local/codex-app-server/gpt-6-astra"), "low");
    EXPECT_EQ (defaultReasoningEffortFor ("openai/gpt-6-astra-pro"), "");
}

TEST (ModelIds, CursorModelList)
{
    velmora::test::ScopedAppData appData;
    EXPECT_TRUE (readCursorModelList (appData.folder()).empty());
    appData.folder().getChildFile ("cursor-models.json")
        .replaceWithText (R"({"fetchedAt": 5, "models": [{"id": "auto", "name": "Auto"}, {"id": "gpt-5"}]})");
    const auto models = readCursorModelList (appData.folder());
    ASSERT_EQ (models.size(), 2u);
    EXPECT_EQ (models[0].id, "auto");
    EXPECT_EQ (models[0].name, "Auto");
    EXPECT_EQ (models[1].id, "gpt-5");
    EXPECT_EQ (models[1].name, "");
    appData.folder().getChildFile ("cursor-models.json").replaceWithText ("{not json");
    EXPECT_TRUE (readCursorModelList (appData.folder()).empty());
}
} // namespace
