#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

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

// The text a plug-in is asked to read for a requested parameter text: a leading number is read here
// and written again in its shortest "C" form ("+2.50e0 dB" becomes "2.5 dB"), the rest kept, after a
// space where it would otherwise continue the shorter number ("0e1e99" becomes "0 e99"); a text
// without one is unchanged. Nothing when that number lies outside double's range or is not finite.
// Plug-ins read numbers with code of their own (JUCE's getDoubleValue among it), which must never
// see an exponent of many digits.
std::optional<juce::String> parameterTextForPlugin (const juce::String& text);
