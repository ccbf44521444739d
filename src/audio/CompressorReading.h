#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// The gain-reduction reading shared by the master and the track compressors: a peak estimate over
// at most the first 256 samples before and after compression, shown at once when it rises and
// approached by a quarter per block when it falls. Allocation-free; audio thread.
namespace CompressorReading
{
constexpr int measuredSamples = 256;

inline float peakOfFirst (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.hasBeenCleared())
        return 0.0f;

    const auto k = juce::jmin (numSamples, measuredSamples, buffer.getNumSamples());
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        for (int i = 0; i < k; ++i)
            peak = juce::jmax (peak, std::abs (data[i]));
    }
    return peak;
}

inline float next (float previous, float inPeak, float outPeak) noexcept
{
    if (inPeak <= 0.0001f)
        return juce::jmax (previous * 0.75f, 0.0f);

    const auto dB = [] (float x) { return juce::jmax (-100.0f, 20.0f * std::log10 (x)); };
    float estimate = 0.0f;
    if (outPeak > 0.000001f && inPeak > outPeak)
        estimate = dB (inPeak) - dB (outPeak);
    if (estimate <= previous)
        estimate = previous + (estimate - previous) * 0.25f;
    return juce::jlimit (0.0f, 60.0f, estimate);
}

// Make-up gain: 0 dB leaves the buffer alone, -100 dB or below silences it.
inline void applyMakeup (juce::AudioBuffer<float>& buffer, int numSamples, float makeupGainDb) noexcept
{
    if (makeupGainDb == 0.0f)
        return;

    const auto gain = makeupGainDb <= -100.0f ? 0.0f : std::pow (10.0f, makeupGainDb / 20.0f);
    buffer.applyGain (0, juce::jmin (numSamples, buffer.getNumSamples()), gain);
}
} // namespace CompressorReading
