#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>

// True when the first numSamples of the first numChannels channels are all exactly zero (either
// sign). Any other value, NaN included, counts as sound. Branch-free per sample, so it vectorises.
inline bool isSilentBlock (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    if (buffer.hasBeenCleared())
        return true;

    numChannels = juce::jmin (numChannels, buffer.getNumChannels());
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    // Runs of a fixed length: the compiler's baseline cost model vectorises only loops whose
    // length needs no remainder, so a runtime-length loop would test one sample at a time.
    constexpr int run = 16;
    std::uint32_t bits = 0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        int i = 0;
        for (; i + run <= numSamples; i += run)
        {
            std::uint32_t words[run];
            std::memcpy (words, data + i, sizeof (words));
            std::uint32_t any = 0;
            for (int j = 0; j < run; ++j)
                any |= words[j];
            bits |= any & 0x7fffffffu;
        }
        for (; i < numSamples; ++i)
        {
            std::uint32_t word;
            std::memcpy (&word, data + i, sizeof (word));
            bits |= word & 0x7fffffffu;
        }
    }
    return bits == 0;
}
