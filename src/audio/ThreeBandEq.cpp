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
}

void BiquadBank::prepare (double, int, int numChannels)
{
    numPrepared = juce::jlimit (0, maxChannels, numChannels);
    reset();
}

void BiquadBank::reset() noexcept
{
    for (auto& channel : memory)
        channel.fill (0.0f);
}

void BiquadBank::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    BiquadBank* self = this;
    processCascade (&self, 1, buffer, numSamples);
}

template <int Bands>
void BiquadBank::runCascade (BiquadBank* const* banks, float* const* channels, int numChannels, int numSamples) noexcept
{
    // Locals, so that coefficients and memories stay in registers while the samples are written.
    std::array<std::array<float, 5>, Bands> k;
    std::array<std::array<std::array<float, 2>, maxChannels>, Bands> m;
    for (int b = 0; b < Bands; ++b)
    {
        const float* raw = banks[b]->state->getRawCoefficients();
        k[(size_t) b] = { raw[0], raw[1], raw[2], raw[3], raw[4] };
        m[(size_t) b] = banks[b]->memory;
    }

    const auto step = [&k] (size_t b, float input, std::array<float, 2>& s) noexcept
    {
        const auto output = (input * k[b][0]) + s[0];
        s[0] = (input * k[b][1]) - (output * k[b][3]) + s[1];
        s[1] = (input * k[b][2]) - (output * k[b][4]);
        return output;
    };

    if (numChannels == 2)
    {
        float* l = channels[0];
        float* r = channels[1];
        for (int i = 0; i < numSamples; ++i)
        {
            auto x = l[i], y = r[i];
            for (size_t b = 0; b < (size_t) Bands; ++b)
            {
                x = step (b, x, m[b][0]);
                y = step (b, y, m[b][1]);
            }
            l[i] = x;
            r[i] = y;
        }
    }
    else if (numChannels == 1)
    {
        float* l = channels[0];
        for (int i = 0; i < numSamples; ++i)
        {
            auto x = l[i];
            for (size_t b = 0; b < (size_t) Bands; ++b)
                x = step (b, x, m[b][0]);
            l[i] = x;
        }
    }

    for (int b = 0; b < Bands; ++b)
    {
        for (int c = 0; c < numChannels; ++c)
            for (auto& v : m[(size_t) b][(size_t) c])
                juce::dsp::util::snapToZero (v);
        banks[b]->memory = m[(size_t) b];
    }
}

void BiquadBank::processCascade (BiquadBank* const* banks, int count, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    auto channels = buffer.getNumChannels();
    for (int b = 0; b < count; ++b)
        channels = juce::jmin (channels, banks[b]->numPrepared);
    if (numSamples <= 0 || channels <= 0 || count <= 0)
        return;

    auto* const* data = buffer.getArrayOfWritePointers();
    switch (count)
    {
        case 1: runCascade<1> (banks, data, channels, numSamples); break;
        case 2: runCascade<2> (banks, data, channels, numSamples); break;
        case 3: runCascade<3> (banks, data, channels, numSamples); break;
        default:
            runCascade<3> (banks, data, channels, numSamples);
            processCascade (banks + 3, count - 3, buffer, numSamples);
            break;
    }
}

void BiquadBank::assign (const std::array<float, 6>& biquad) noexcept
{
    *state = biquad;
}

void BiquadBank::exchange (CoefficientsPtr& other) noexcept
{
    if (other != nullptr)
        std::swap (state, other);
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
    BiquadBank* banks[3];
    int count = 0;
    if (s.lowEnabled)
        banks[count++] = &low;
    if (s.midEnabled)
        banks[count++] = &mid;
    if (s.highEnabled)
        banks[count++] = &high;
    BiquadBank::processCascade (banks, count, buffer, numSamples);
}

bool differs (const EqSettings& a, const EqSettings& b) noexcept
{
    return a.lowEnabled != b.lowEnabled || a.lowFreq != b.lowFreq || a.lowGainDb != b.lowGainDb || a.lowQ != b.lowQ
        || a.midEnabled != b.midEnabled || a.midFreq != b.midFreq || a.midGainDb != b.midGainDb || a.midQ != b.midQ
        || a.highEnabled != b.highEnabled || a.highFreq != b.highFreq || a.highGainDb != b.highGainDb || a.highQ != b.highQ
        || a.eqEnabled != b.eqEnabled;
}
} // namespace ThreeBandEq
