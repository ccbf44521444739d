#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

// Typed, checked access to the parameters of one live hosted plug-in, shared by the chat tools,
// the headless parameter commands and the self-tests. The functions read and write no project
// data and keep no state; they run on the thread that holds the instance (in the application the
// message thread, inside AudioEngine::withLoadedPlugin).

// Validated changes: the parameter (owned by the instance, valid while the caller holds it) and
// the normalised value to write.
using PluginParameterChangeList = std::vector<std::pair<juce::AudioProcessorParameter*, float>>;

// One parameter as a JSON entry: parameterId, name, value, text, unit, writable, automatable,
// minimumText, maximumText, and choices for a discrete parameter with 2..32 steps.
juce::var describePluginParameter (const juce::AudioProcessorParameter& parameter, int index);

// A page of the parameters whose name + " " + id contains query (ignoring case; empty keeps all):
// {pluginName, pluginId, parameters, matched, nextOffset}. offset >= 0, limit 1..128.
juce::var listPluginParameters (juce::AudioPluginInstance& plugin, const juce::String& query, int offset, int limit);

// Checks a change request (an array of {parameterId, value | text}) against the plug-in and fills
// changes with one pair per element, in order. Writes nothing to the plug-in; stops at the first
// failure.
juce::Result applyPluginParameterChanges (juce::AudioPluginInstance& plugin, const juce::String& expectedPluginId,
                                          const juce::var& request, PluginParameterChangeList& changes);

// Writes each value with a change gesture, lets an isolated plug-in's worker confirm them (skipped
// when plugin is null), reads every value back and appends the entry of each verified parameter to
// changed. A read-back more than 1e-4 away fails naming the parameter; nothing is rolled back.
juce::Result writePluginParameterValues (const PluginParameterChangeList& changes, juce::Array<juce::var>& changed,
                                         juce::AudioPluginInstance* plugin);
