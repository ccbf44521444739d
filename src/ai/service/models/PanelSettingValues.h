#pragma once

#include "ai/tools/ToolCallPolicy.h"

#include <juce_core/juce_core.h>

namespace juce { class PropertiesFile; }

// Value rules of the AI panel's settings, shared with the settings window. Window-free.

// Mode of a stored `ai.mode` text: 1 compose, 2 analyze, 3 auto, 4 arrange, 5 chat. "chat" is Auto.
int parseAIRequestMode (const juce::String& text);
// The `ai.mode` text written for a mode: "compose", "analyze", "arrange", "chat_only", else "chat".
juce::String storedRequestModeName (int mode);

// "midi_csv", "lane_score" or "markdown_blueprint" from `ai.composeFormat`. The first read of a
// file without `ai.midiCsvDefaultRestored` resets the format to "midi_csv" once and sets the flag.
juce::String readComposeFormatSetting (juce::PropertiesFile& settings);

// Compose format number of a name: 0 json, 2 markdownBlueprint, 3 laneScore, 4 compactPitch,
// 5 midiCsv (also for unknown names); never 1.
int composeFormatFromName (const juce::String& name);
// The settings page's box id of a format number (6 midiCsv, 3 blueprint, 2 compactPitch, 5 json,
// else 1) and the `ai.composeFormat` text a box id writes.
int composeFormatBoxId (int format);
juce::String composeFormatNameForBoxId (int boxId);

// Whether normalizeApplySafetyMode gives "direct".
bool isDirectApplySafetyMode (const juce::String& text);

// Agent access: exactly "full" 2, exactly "read_only" 0, anything else 1; and back.
int parseAgentAccess (const juce::String& text);
juce::String agentAccessName (int level);
