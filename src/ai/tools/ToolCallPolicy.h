#pragma once

#include <juce_core/juce_core.h>

// Which tool calls a request may run: the read-only tool set, the tools that stay usable in the
// Analyze and Chat modes, the apply-safety setting and the names of the tool tables the dispatcher
// routes by. Window-free; any thread.

// get_daw_state, get_vst_parameters, get_vst_sounds, recommend_vst and get_plugin_status.
bool isReadOnlyAgentTool (const juce::String& toolName);

// "direct" for direct, danger, danger_fullaccess or danger_full_access (trimmed, any case), else
// "confirm_destructive".
juce::String normalizeApplySafetyMode (const juce::String& text);

// Whether a call may run in the Analyze and Chat modes: the read-only tools, the editor windows,
// the exports, the score tools and the transport; open_score only without importAsMidi true.
bool isAllowedInInspectModes (const juce::String& toolName, const juce::var& arguments);

// The workspace tools (files, commands, web, VST3 installation and the plug-in status).
bool isWorkspaceToolName (const juce::String& toolName);

// The DAW-operation tools, get_daw_state first.
bool isDawOperationToolName (const juce::String& toolName);
