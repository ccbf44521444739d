#include "ai/service/models/PanelSettingValues.h"
#include "core/AppData.h"

#include "TestAppData.h"

#include <gtest/gtest.h>

namespace
{
TEST (SettingValues, RequestModes)
{
    const std::pair<const char*, int> cases[] = {
        { "CHAT", 3 },      { "Chat_Only", 5 }, { "analysis", 2 }, { " Analysis ", 2 }, { "CHAT-ONLY", 5 },
        { "conversation", 5 }, { "compose", 1 }, { "edit", 4 },    { "arrange", 4 },    { "", 3 },
        { "auto", 3 },      { "unknown", 3 },
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ (parseAIRequestMode (text), mode) << text;
    for (int mode = 1; mode <= 5; ++mode)
        EXPECT_EQ (parseAIRequestMode (storedRequestModeName (mode)), mode);
    EXPECT_EQ (storedRequestModeName (3), "chat");
    EXPECT_EQ (storedRequestModeName (5), "chat_only");
}

TEST (SettingValues, ComposeFormatsAndBoxIds)
{
    const std::pair<const char*, int> cases[] = {
        { "MIDI_CSV", 5 }, { " markdown_kv ", 3 }, { "json", 0 }, { "", 5 }, { "Lanes", 3 },
        { "compact", 4 },  { "blueprint", 2 },      { "whatever", 5 },
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ (composeFormatFromName (name), format) << name;

    EXPECT_EQ (composeFormatBoxId (5), 6);
    EXPECT_EQ (composeFormatBoxId (2), 3);
    EXPECT_EQ (composeFormatBoxId (3), 1);
    EXPECT_EQ (composeFormatNameForBoxId (1), "lane_score");
    EXPECT_EQ (composeFormatNameForBoxId (3), "markdown_blueprint");
    EXPECT_EQ (composeFormatNameForBoxId (6), "midi_csv");
    EXPECT_EQ (composeFormatNameForBoxId (42), "midi_csv");
}

TEST (SettingValues, SafetyAndAccess)
{
    EXPECT_EQ (normalizeApplySafetyMode (" DANGER_FULL_ACCESS "), "direct");
    EXPECT_EQ (normalizeApplySafetyMode ("danger"), "direct");
    EXPECT_EQ (normalizeApplySafetyMode ("yes"), "confirm_destructive");
    EXPECT_TRUE (isDirectApplySafetyMode ("Direct"));
    EXPECT_EQ (parseAgentAccess ("full"), 2);
    EXPECT_EQ (parseAgentAccess ("Full"), 1);
    EXPECT_EQ (parseAgentAccess (" full"), 1);
    EXPECT_EQ (parseAgentAccess ("read_only"), 0);
    EXPECT_EQ (agentAccessName (parseAgentAccess ("Full")), "project");
}

TEST (SettingValues, ComposeFormatIsResetToMidiCsvOnce)
{
    velmora::test::ScopedAppData appData;
    {
        juce::PropertiesFile file (createSettingsFileOptions());
        file.setValue ("ai.composeFormat", "lane_score");
        file.saveIfNeeded();
        EXPECT_EQ (readComposeFormatSetting (file), "midi_csv");
    }
    {
        juce::PropertiesFile file (createSettingsFileOptions());
        EXPECT_EQ (file.getValue ("ai.composeFormat"), "midi_csv");
        EXPECT_TRUE (file.getBoolValue ("ai.midiCsvDefaultRestored"));
        file.setValue ("ai.composeFormat", "lane_score");
        EXPECT_EQ (readComposeFormatSetting (file), "lane_score");
        file.setValue ("ai.composeFormat", " Markdown_Blueprint ");
        EXPECT_EQ (readComposeFormatSetting (file), "markdown_blueprint");
        file.setValue ("ai.composeFormat", "compact_pitch");
        EXPECT_EQ (readComposeFormatSetting (file), "midi_csv");
        EXPECT_EQ (file.getValue ("ai.composeFormat"), "compact_pitch") << "not written back";
    }
}
} // namespace
