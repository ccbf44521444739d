#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Runs one processBlock of a hosted plug-in with hardware faults and exceptions contained.
// faulted is cleared first and set when the call faulted or threw; the plug-in must then never be
// called again (its state, and whatever the call was building, is lost). Allocation-free: audio or
// offline render thread.
void processPluginBlockGuarded (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                                juce::MidiBuffer& midi, bool& faulted) noexcept;
