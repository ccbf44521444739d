#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Whether the host must treat a hosted plug-in parameter as read-only: a parameter that answers
// for itself (IsolatedPlugin::ReadOnlyQuery: an isolated plug-in's parameter reports the worker's
// "readOnly") does so; a VST3 parameter answers from its recorded flags (kIsReadOnly or kIsHidden,
// flags & 0x12); every other parameter is writable. The isolated worker fills "readOnly" with it.
bool isHostReadOnly (const juce::HostedAudioProcessorParameter& parameter);

// Whether the host may read and write the parameter as an ordinary setting: never a meter (category
// group 2 or above), nor a hosted parameter that is read-only. Parameter capture and the AI tools'
// "writable" field both use it.
bool isCapturablePluginParameter (const juce::AudioProcessorParameter& parameter);

// Whether two value texts of a parameter mean the same value: spaces and tabs removed and lower
// case, then equal texts, or equal units and numbers within 0.00001 x max(|first|, 1). Numbers are
// read with a decimal point whatever the process locale; a text without a unit takes defaultUnit
// (trimmed, lower case). The tolerance follows the first text, so the order matters.
bool parameterTextsMatch (juce::String requested, juce::String produced, juce::String defaultUnit);
