#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class HostedPlugin;

#include <utility>
#include <vector>

// Typed, checked access to the parameters of one live hosted plug-in, shared by the chat tools,
// the headless parameter commands and the self-tests. The functions read and write no project
// data and keep no state; they run on the thread that holds the instance (in the application the
// message thread, inside AudioEngine::withLoadedPlugin). Every call into the plug-in runs under
// its owner's guard; a plug-in that faulted (now or before) answers with a failure.

// Validated changes: the parameter (owned by the instance, valid while the caller holds it) and
// the normalised value to write.
using PluginParameterChangeList = std::vector<std::pair<juce::AudioProcessorParameter*, float>>;

// One parameter as a JSON entry: parameterId, name, value, text, unit, writable, automatable,
// minimumText, maximumText, and choices for a discrete parameter with 2..32 steps.
juce::var describePluginParameter (const juce::AudioProcessorParameter& parameter, int index);

// A page of the parameters whose name + " " + id contains query (ignoring case; empty keeps all):
// {pluginName, pluginId, parameters, matched, nextOffset}. offset >= 0, limit 1..128. Void when the
// plug-in faulted.
juce::var listPluginParameters (HostedPlugin& plugin, const juce::String& query, int offset, int limit);

// Checks a change request (an array of {parameterId, value | text}) against the plug-in and fills
// changes with one pair per element, in order. Writes nothing to the plug-in; stops at the first
// failure. The parameters are the plug-in's: only writePluginParameterValues with the same plug-in
// touches them.
juce::Result applyPluginParameterChanges (HostedPlugin& plugin, const juce::String& expectedPluginId,
                                          const juce::var& request, PluginParameterChangeList& changes);

// Writes each value with a change gesture, lets an isolated plug-in's worker confirm them, reads
// every value back and appends the entry of each verified parameter to changed, all under the
// plug-in's guard (parameters not owned by a hosted plug-in: plugin null, nothing to confirm). A
// read-back more than 1e-4 away fails naming the parameter; nothing is rolled back.
juce::Result writePluginParameterValues (const PluginParameterChangeList& changes, juce::Array<juce::var>& changed,
                                         HostedPlugin* plugin);
