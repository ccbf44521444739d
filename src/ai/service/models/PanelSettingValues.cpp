#include "PanelSettingValues.h"

#include <juce_data_structures/juce_data_structures.h>

int parseAIRequestMode (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "compose")
        return 1;
    if (t == "arrange" || t == "edit")
        return 4;
    if (t == "analyze" || t == "analysis")
        return 2;
    if (t == "chat_only" || t == "chat-only" || t == "conversation")
        return 5;
    return 3;
}

juce::String storedRequestModeName (int mode)
{
    switch (mode)
    {
        case 1: return "compose";
        case 4: return "arrange";
        case 2: return "analyze";
        case 5: return "chat_only";
        default: return "chat";
    }
}

juce::String readComposeFormatSetting (juce::PropertiesFile& settings)
{
    auto value = settings.getValue ("ai.composeFormat", "midi_csv").trim().toLowerCase();
    if (! settings.getBoolValue ("ai.midiCsvDefaultRestored", false))
    {
        value = "midi_csv";
        settings.setValue ("ai.composeFormat", "midi_csv");
        settings.setValue ("ai.midiCsvDefaultRestored", true);
        settings.saveIfNeeded();
    }
    if (value == "markdown_blueprint" || value == "lane_score" || value == "midi_csv")
        return value;
    return "midi_csv";
}

int composeFormatFromName (const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.equalsIgnoreCase ("midi_csv"))
        return 5;
    const auto t = trimmed.toLowerCase();
    if (t == "lane_score" || t == "lanes" || t == "vlmx_lanes")
        return 3;
    if (t == "compact_pitch" || t == "compactpitch" || t == "compact")
        return 4;
    if (t == "markdown_blueprint" || t == "blueprint" || t == "markdown_blueprint_kv")
        return 2;
    if (t == "markdown_kv" || t == "markdown" || t == "legacy_markdown_kv")
        return 3;
    if (t == "json")
        return 0;
    return 5;
}

int composeFormatBoxId (int format)
{
    switch (format)
    {
        case 5: return 6;
        case 2: return 3;
        case 4: return 2;
        case 0: return 5;
        default: return 1;
    }
}

juce::String composeFormatNameForBoxId (int boxId)
{
    switch (boxId)
    {
        case 1: return "lane_score";
        case 2: return "compact_pitch";
        case 3: return "markdown_blueprint";
        case 5: return "json";
        default: return "midi_csv";
    }
}

bool isDirectApplySafetyMode (const juce::String& text)
{
    return normalizeApplySafetyMode (text) == "direct";
}

int parseAgentAccess (const juce::String& text)
{
    return text == "full" ? 2 : text == "read_only" ? 0 : 1;
}

juce::String agentAccessName (int level)
{
    return level == 2 ? "full" : level == 0 ? "read_only" : "project";
}
