#pragma once

#include <juce_core/juce_core.h>

class MainComponent;

// The agent-access control of the AI Assist settings page against the editor's AI panel and the
// settings file: choosing a level there applies and saves it at once, a change made from the panel
// shows in an open page, the local agents' permission files follow the level, and the control
// and its explanation sit near the top of the page. Writes "ai-access-settings-report.txt" and
// two pictures into outputFolder and prints nothing. False without VELMORA_APPDATA or an AI panel
// (no report then), or when a check failed. Message thread.
bool runAiAccessSettingsSmoke (MainComponent& main, juce::File outputFolder);
