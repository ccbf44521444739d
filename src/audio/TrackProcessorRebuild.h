#pragma once

#include "audio/PluginRuntime.h"

#include <juce_core/juce_core.h>

struct MusicInstrument;

// The runtime of the processors the rebuild creates: isolated proxies report their worker's
// failure, every plug-in gets the stereo layout of the plug-in host.
const PluginRuntime& hostedPluginRuntime() noexcept;

// "index:name" of the sound an instrument names (its pluginProgramIndex and pluginProgramName).
juce::String instrumentSoundKey (const MusicInstrument& instrument);

// An instrument id given as an absolute file path (a drive letter, a leading backslash or slash)
// rather than a scanned identifier string.
bool isPathPluginId (const juce::String& id);

// The status text of a track whose instrument faulted earlier in this run and is not loaded again.
juce::String instrumentBlockedInThisRunText();
