#pragma once

#include <juce_core/juce_core.h>

// Whether a stored plug-in state carries nothing usable of its own, so that the parameter values
// saved beside it are what brings the plug-in's settings back: an empty block, a JUCE binary-XML
// <empty/> element, a VST3 wrapper without a component state (or with an empty one), or a component
// state that holds a binary-XML <empty/> element within its first 256 bytes.
bool pluginStateAllowsParameterFallback (const juce::MemoryBlock& state);

// The AI parameter tools' name for the same rule.
inline bool pluginStateIsEmpty (const juce::MemoryBlock& state) { return pluginStateAllowsParameterFallback (state); }
