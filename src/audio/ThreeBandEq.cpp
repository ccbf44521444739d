#include "audio/ThreeBandEq.h"

#include "model/MusicProject.h"

#include <cmath>

namespace
{
using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;

constexpr std::array<float, 6> unityBiquad { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

struct BandValues
{
    float frequency;
    float q;
    float gainFactor;
};

BandValues bandValues (float frequency, float q, float gainDb) noexcept
{
    // NaN falls to the lower limit rather than reaching the coefficient maker.
    const auto clampOrLow = [] (float v, float lo, float hi) { return std::isnan (v) ? lo : juce::jlimit (lo, hi, v); };
    const auto dB = clampOrLow (gainDb, -18.0f, 18.0f);
    return { clampOrLow (frequency, 20.0f, 20000.0f), clampOrLow (q, 0.1f, 10.0f), std::pow (10.0f, dB / 20.0f) };
}

// A band above the Nyquist frequency (20 kHz at a low device rate) would make unstable
// coefficients; it is kept just below Nyquist.
float belowNyquist (float frequency, double sampleRate) noexcept
{
    return juce::jmin (frequency, (float) (sampleRate * 0.499));
}
} // namespace

BiquadBank::BiquadBank()
    : state (new Coefficients (unityBiquad))
{
    for (auto& filter : filters)
        filter.coefficients = state;
}

void BiquadBank::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    numPrepared = juce::jlimit (0, maxChannels, numChannels);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 1 };
    for (auto& filter : filters)
    {
        filter.coefficients = state;
        filter.prepare (spec);
    }
}

void BiquadBank::reset() noexcept
{
    for (auto& filter : filters)
        filter.reset();
}

void BiquadBank::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto channels = juce::jmin (numPrepared, buffer.getNumChannels());
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (numSamples <= 0)
        return;

    for (int ch = 0; ch < channels; ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        juce::dsp::AudioBlock<float> block (&data, 1, (size_t) numSamples);
        filters[(size_t) ch].process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

void BiquadBank::assign (const std::array<float, 6>& biquad) noexcept
{
    *state = biquad;
}

void BiquadBank::exchange (CoefficientsPtr& other) noexcept
{
    if (other == nullptr)
        return;

    std::swap (state, other);
    for (auto& filter : filters)
        filter.coefficients = state;
}

namespace ThreeBandEq
{
std::array<float, 6> lowShelf (const EqSettings& s, double rate) noexcept
{
    const auto b = bandValues (s.lowFreq, s.lowQ, s.lowGainDb);
    return ArrayCoefficients::makeLowShelf (rate, belowNyquist (b.frequency, rate), b.q, b.gainFactor);
}

std::array<float, 6> peak (const EqSettings& s, double rate) noexcept
{
    const auto b = bandValues (s.midFreq, s.midQ, s.midGainDb);
    return ArrayCoefficients::makePeakFilter (rate, belowNyquist (b.frequency, rate), b.q, b.gainFactor);
}

std::array<float, 6> highShelf (const EqSettings& s, double rate) noexcept
{
    const auto b = bandValues (s.highFreq, s.highQ, s.highGainDb);
    return ArrayCoefficients::makeHighShelf (rate, belowNyquist (b.frequency, rate), b.q, b.gainFactor);
}

void assign (const EqSettings& s, double rate, BiquadBank& low, BiquadBank& mid, BiquadBank& high) noexcept
{
    low.assign (lowShelf (s, rate));
    mid.assign (peak (s, rate));
    high.assign (highShelf (s, rate));
}

void process (const EqSettings& s, juce::AudioBuffer<float>& buffer, int numSamples,
              BiquadBank& low, BiquadBank& mid, BiquadBank& high) noexcept
{
    if (s.lowEnabled)
        low.process (buffer, numSamples);
    if (s.midEnabled)
        mid.process (buffer, numSamples);
    if (s.highEnabled)
        high.process (buffer, numSamples);
}

bool differs (const EqSettings& a, const EqSettings& b) noexcept
{
    return a.lowEnabled != b.lowEnabled || a.lowFreq != b.lowFreq || a.lowGainDb != b.lowGainDb || a.lowQ != b.lowQ
        || a.midEnabled != b.midEnabled || a.midFreq != b.midFreq || a.midGainDb != b.midGainDb || a.midQ != b.midQ
        || a.highEnabled != b.highEnabled || a.highFreq != b.highFreq || a.highGainDb != b.highGainDb || a.highQ != b.highQ
        || a.eqEnabled != b.eqEnabled;
}
} // namespace ThreeBandEq
