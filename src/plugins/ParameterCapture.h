#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

// A hosted plug-in's parameter values as normalised floats (0 .. 1), keyed by the parameter's ID
// for hosted parameters (VST3 and the isolated worker's remote parameters) and by "index:<n>"
// for any other parameter; ordered by the keys' code points. Shared by the engine, export, the
// headless commands and the AI tools.
using ParameterValueMap = std::map<juce::String, float>;

// The key under which a parameter's value is stored.
juce::String parameterValueKey (const juce::AudioProcessorParameter& parameter, int index);

// Parameters that fail isCapturablePluginParameter (meters, read-only hosted parameters) are
// neither captured nor applied.
bool isParameterSkippedForValueMap (const juce::AudioProcessorParameter& parameter);

// Every capturable parameter's finite value in 0 .. 1; a later parameter with the same key wins.
ParameterValueMap capturePluginParameterValues (juce::AudioProcessor& processor);

// Writes the stored values with the plain setter (no host notification, no gesture) where they
// differ from the current value by more than 1e-6, then lets an isolated plug-in's worker apply
// them. Keys the processor does not have are ignored, and so are stored values that are not
// finite numbers in 0 .. 1 (a damaged project must not feed NaN into a plug-in).
void applyPluginParameterValues (juce::AudioProcessor& processor, const ParameterValueMap& values);
