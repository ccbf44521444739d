#pragma once

#include "audio/GainRamp.h"
#include "audio/ThreeBandEq.h"
#include "model/MusicProject.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The engine's built-in master bus: three-band EQ, compressor with make-up gain, master volume,
// applied in that order to the stereo mix. With every stage off and the volume at 1 the samples pass
// unchanged, including those above full scale: the chain never clips on its own.
//
// Threads: setEqSettings and volumeOverride come from the message thread; process runs on the audio
// (or export) thread. pendingLock is the only lock: the message thread waits for it, the audio
// thread only tries it. Coefficient objects are allocated and released on the message thread.
class MasterEffectsChain final
{
public:
    // EQ settings with their coefficient objects, built on the message thread. After a hand-over
    // the same slot carries the objects the audio thread took out of the filters, back to the
    // message thread to be released there.
    struct EqCoefficientSet
    {
        EqSettings settings;
        BiquadBank::CoefficientsPtr low, mid, high;
    };

    // The settings of one block, as the project holds them.
    struct BlockSettings
    {
        float masterVolume = 1.0f;
        EqSettings eq;
        CompressorSettings compressor;
    };

    MasterEffectsChain() = default;

    // While the callback does not run the chain. A rate not above 1000 Hz counts as 44100.
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);
    void reset() noexcept;

    // Message thread (project publish): builds coefficients and hands them over.
    void setEqSettings (const EqSettings& settings);

    // Audio thread, once per block. The buffer must not have more channels than prepared for.
    void process (juce::AudioBuffer<float>& buffer, const MusicProject& project) noexcept;
    void process (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    const EqSettings& getAppliedEq() const noexcept { return appliedEq; }
    const CompressorSettings& getAppliedCompressor() const noexcept { return appliedCompressor; }

    // Compressor gain reduction in dB (0..60): the audio thread writes it once per block, the
    // message thread's meters read it without a lock.
    std::atomic<float> gainReductionDb { 0.0f };

    // Master volume written by the engine on every publish (0..2); negative = use the project's.
    std::atomic<float> volumeOverride { -1.0f };

private:
    void applyEqSettings (const EqSettings& settings) noexcept;
    void applyCompressorSettings (const CompressorSettings& settings) noexcept;
    void takePendingEq() noexcept;
    void runCompressor (juce::AudioBuffer<float>& buffer, int numSamples, const CompressorSettings& settings) noexcept;

    double sampleRate = 44100.0;
    bool prepared = false;
    GainRamp volumeRamp;
    bool volumeRampStarted = false;
    BiquadBank lowBand, midBand, highBand;
    juce::dsp::Compressor<float> compressor;
    EqSettings appliedEq;
    CompressorSettings appliedCompressor;
    juce::SpinLock pendingLock;
    EqCoefficientSet pendingEq;
    bool pendingReady = false;
    EqSettings lastRequestedEq;
    std::atomic<bool> lastRequestedValid { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterEffectsChain)
};
