#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Writes every sample of a buffer just sized, so that its pages are present before the audio
// thread first writes it. setSize may leave the samples in pages the system has not made present:
// fresh heap, or memory it zeroed by mapping (a buffer that was clear is reallocated zeroed, and
// its clear() then writes nothing). The first write of each such page on the audio thread would be
// a page fault. Leaves the buffer clear. Not on the audio thread.
template <typename Sample>
void makeSamplesPresent (juce::AudioBuffer<Sample>& buffer) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), buffer.getNumSamples());
    buffer.clear();
}
