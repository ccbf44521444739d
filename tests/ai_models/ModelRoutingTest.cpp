#include "ai/service/models/CredentialRoutes.h"
#include "ai/service/models/PanelSettingValues.h"
#include "core/AppData.h"

#include "TestAppData.h"

#include <gtest/gtest.h>

namespace
{
AiModelInfo routeEntry (const char* id, double cost)
{
    AiModelInfo m;
    m.id = id;
    m.inputCostPerMillion = cost;
    m.outputCostPerMillion = cost;
    return m;
}

juce::StringArray routeIds (const std::vector<AiModelInfo>& models)
{
    juce::StringArray ids;
    for (const auto& m : models)
        ids.add (m.id);
    return ids;
}

TEST (ModelRouting, CostOrderAndThePickPerPrompt)
{
    const auto sorted = collectAutoRouteModels ({ routeEntry ("c3", 3), routeEntry ("c1", 1), routeEntry ("c2", 2) }, false, {});
    EXPECT_EQ (routeIds (sorted), juce::StringArray ({ "c1", "c2", "c3" }));
    EXPECT_EQ (routeIds (collectAutoRouteModels ({ routeEntry ("b", 2), routeEntry ("a", 2), routeEntry ("z", 1) }, false, {})),
               juce::StringArray ({ "z", "b", "a" }));

    EXPECT_EQ (chooseAutoModelForPrompt (sorted, "Add Track please"), "c1");
    EXPECT_EQ (chooseAutoModelForPrompt (sorted, "set the tempo\nto 90"), "c2");
    EXPECT_EQ (chooseAutoModelForPrompt (sorted, "Compose a complete song"), "c2");

    for (auto* blank : { "auto", "", "   " })
        EXPECT_TRUE (collectAutoRouteModels (sorted, true, blank).empty()) << blank;
    EXPECT_EQ (routeIds (collectAutoRouteModels (sorted, true, " auto ")), juce::StringArray ({ "auto" }));

    EXPECT_EQ (parseAIRequestMode (" Analysis "), 2);
    EXPECT_EQ (parseAIRequestMode ("CHAT-ONLY"), 5);
    EXPECT_EQ (parseAIRequestMode ("chat"), 3);
}

TEST (ModelRouting, ComposeFormatResetHappensOnce)
{
    velmora::test::ScopedAppData appData;
    juce::PropertiesFile file (createSettingsFileOptions());
    file.setValue ("ai.composeFormat", "markdown_blueprint");
    EXPECT_EQ (readComposeFormatSetting (file), "midi_csv");
    EXPECT_EQ (file.getValue ("ai.composeFormat"), "midi_csv");
    EXPECT_TRUE (file.getBoolValue ("ai.midiCsvDefaultRestored"));

    file.setValue ("ai.composeFormat", "lane_score");
    EXPECT_EQ (readComposeFormatSetting (file), "lane_score");
    EXPECT_EQ (readComposeFormatSetting (file), "lane_score");

    file.setValue ("ai.composeFormat", "compact_pitch");
    EXPECT_EQ (readComposeFormatSetting (file), "midi_csv");
    EXPECT_EQ (file.getValue ("ai.composeFormat"), "compact_pitch");
}
} // namespace
