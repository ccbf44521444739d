#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class AudioProcessor;
}
class TrackProcessor;

// Name of a retired object in the plug-in activity log: the plug-in's name, "track processor " +
// the processor's instrument id, or "empty".
juce::String retiredObjectName (const juce::AudioProcessor* plugin, const TrackProcessor* processor);

// Overs (finite samples above full scale) and the largest finite magnitude of a block.
struct BlockOvers
{
    int overs = 0;
    float peak = 0.0f;
};
BlockOvers measureOvers (const float* const* channels, int numChannels, int numSamples) noexcept;
