#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginHost;

// Rebuild self-tests against installed VST3 instruments named on the command line. Both print plain
// lines on standard output and own their host, engine and song for the length of the run. Message
// thread; the churn test also runs the engine's audio callback on a thread of its own.

// The first description the host resolves for text in the VST3 format whose instrument flag is set.
bool resolveInstrumentDescription (PluginHost& host, const juce::String& text, juce::PluginDescription& description);

// Six regenerations of three tracks (new ids each time) must adopt the three instances loaded first;
// a displaced instance lives while the transport plays and is destroyed after the stop; the audio
// thread renders throughout. Five check lines and "Plugin churn smoke: PASS" or "FAIL".
bool runPluginChurnSmoke (const juce::String& pluginText);

// "<first>|<second>": a track's instrument switched from the first plug-in to the second goes through
// an incremental rebuild that stages the track and keeps none of the first plug-in's state.
// Returns the exit code: 0 after "vst-switch-smoke: PASS <first> -> <second>", else 1.
int runVstSwitchSmoke (const juce::String& pluginPair);
