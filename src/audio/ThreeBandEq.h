#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

struct EqSettings;

// One biquad per channel sharing one reference-counted coefficient object. Unlike
// juce::dsp::ProcessorDuplicator, exchanging the shared object takes effect at once for every
// channel, so a coefficient hand-over between threads needs nothing else. The filtering is
// juce::dsp::IIR::Filter's arithmetic, sample for sample, with its memory rounded towards 0 once per
// block as that filter does; banks in a cascade run in one pass over both channels, so their
// independent recurrences overlap in the CPU instead of running one after another.
class BiquadBank final
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    using CoefficientsPtr = Coefficients::Ptr;

    static constexpr int maxChannels = 2;

    BiquadBank();

    // Message or device thread. Channels beyond maxChannels are not filtered.
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);
    void reset() noexcept;

    // Filters the first numSamples of every prepared channel in place.
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    // The same as running each of the first count banks in turn over the buffer.
    static void processCascade (BiquadBank* const* banks, int count, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // Writes new values into the shared coefficient object (the filters keep their state).
    void assign (const std::array<float, 6>& biquad) noexcept;

    // Swaps the shared object with `other` and points every channel's filter at the new one.
    // Only reference counts change: the old object leaves through `other`, nothing is freed here.
    void exchange (CoefficientsPtr& other) noexcept;

    const CoefficientsPtr& coefficients() const noexcept { return state; }

private:
    template <int Bands>
    static void runCascade (BiquadBank* const* banks, float* const* channels, int numChannels, int numSamples) noexcept;

    CoefficientsPtr state;
    // Per channel: the two state values of the transposed direct form II.
    std::array<std::array<float, 2>, maxChannels> memory {};
    int numPrepared = 0;
};

// The three-band EQ rule shared by the master chain and the track EQ: frequency 20..20000 Hz,
// Q 0.1..10, gain -18..+18 dB; low shelf, peak and high shelf. Computed for all bands whatever their
// enabled flags. Allocation-free.
namespace ThreeBandEq
{
std::array<float, 6> lowShelf (const EqSettings&, double sampleRate) noexcept;
std::array<float, 6> peak (const EqSettings&, double sampleRate) noexcept;
std::array<float, 6> highShelf (const EqSettings&, double sampleRate) noexcept;

// Writes the rule's coefficients into the three banks' shared objects.
void assign (const EqSettings&, double sampleRate, BiquadBank& low, BiquadBank& mid, BiquadBank& high) noexcept;

// Runs the enabled bands in order (low, mid, high). The caller checks the EQ switch.
void process (const EqSettings&, juce::AudioBuffer<float>& buffer, int numSamples,
              BiquadBank& low, BiquadBank& mid, BiquadBank& high) noexcept;

// True when any band flag, frequency, gain or Q, or the switch differs (floats compared exactly).
bool differs (const EqSettings& a, const EqSettings& b) noexcept;
} // namespace ThreeBandEq
