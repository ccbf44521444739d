#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace IsolatedPlugin
{
// The plug-in format name of the built-in test instrument: a worker whose description names it
// runs the fixture instead of loading a plug-in.
extern const char* const fixtureFormatName;

// The built-in test instrument "Bridge fixture" of the isolation self-test: a constant level of
// Gain x 0.25, MIDI passed through, a read-only Meter parameter, and three programs: "Safe",
// then two that misbehave on purpose (1 ends its process 20 ms later with exit code 98, 2 makes
// the next audio block take 250 ms).
std::unique_ptr<juce::AudioPluginInstance> createFixtureInstrument();

// The description that makes a worker run the fixture.
juce::PluginDescription fixtureDescription();
} // namespace IsolatedPlugin
