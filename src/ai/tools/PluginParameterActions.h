#pragma once

#include <juce_core/juce_core.h>

class AudioEngine;
class MusicProject;
class HostedPlugin;

// Suggested get/set calls of one plug-in target for the panel's suggested tool actions.
// Message thread (the engine's plug-in access runs there).

// Appends "Read VST settings / " + displayName (get_vst_parameters) and, when the target's plug-in
// is loaded in the engine, its set_vst_parameters suggestions. trackIndex -1 is the master bus,
// slotIndex -1 the track's instrument, else the 0-based insert slot. Without an engine, or when the
// plug-in is not loaded, only the read action is appended.
void addPluginParameterActions (juce::Array<juce::var>& actions, const MusicProject& project, AudioEngine* engine,
                                const juce::Array<double>& promptNumbers, int trackIndex, int slotIndex,
                                const juce::String& displayName);

// The set_vst_parameters suggestions of a loaded plug-in, one or more per writable parameter:
// the current value -0.1 and +0.1, each prompt number within 0..1 (and, with a unit label, as
// display text), and every step of a discrete parameter with 2..32 steps. baseArgs is copied.
void appendPluginParameterSuggestions (juce::Array<juce::var>& actions, const juce::var& baseArgs,
                                       HostedPlugin& plugin, const juce::Array<double>& promptNumbers,
                                       const juce::String& displayName);
