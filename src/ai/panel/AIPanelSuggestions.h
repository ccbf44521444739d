#pragma once

#include <juce_core/juce_core.h>

class AIPanelComponent;

// The suggested tool actions of the song for a prompt: a JSON array of {label, tool, args}, in
// a fixed order, never sorted, deduplicated or cut. Reads the panel's main window (project,
// step-input length, engine and loaded plug-ins) and changes nothing. Message thread only.
juce::var collectDawControlCandidates (AIPanelComponent& panel, const juce::String& prompt);
