#pragma once

#include "audio/ThreeBandEq.h"
#include "platform/ZeroedPages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

// K-weighted momentary loudness (ITU-R BS.1770 pre-filter rebuilt at the device rate) over a
// 400 ms sliding window. Channels are summed with weight 1, so stereo reads 3 dB above mono.
// Written by the audio thread only; readers take loudnessLufs without a lock.
class LoudnessMeter final
{
public:
    LoudnessMeter() = default;

    // Message or device thread: allocates the window and the work buffer.
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);
    // While the meter is not processing: gives the window and the work buffer back; the meter
    // measures nothing until the next prepare.
    void release() noexcept;

    // Audio thread: measures the block (the buffer is not changed).
    void process (const juce::AudioBuffer<float>& buffer) noexcept;
    // Audio thread, ahead of process: starts loading the window slots numSamples will write.
    void prefetch (int numSamples) const noexcept;

    // Not for the audio thread: clears the filters and the window; the reading goes back to -100.
    void reset() noexcept;
    // While the meter is not processing: makes the window's pages present, so that the first
    // 400 ms of sound take no page faults on the audio thread (until a reset after sound gives
    // them back).
    void prefault() noexcept { windowPages.touch(); }

    float getLoudnessLufs() const noexcept { return loudnessLufs.load(); }

    // Written by process; read without a lock by the engine and the meters.
    std::atomic<float> loudnessLufs { -100.0f };

private:
    // Both K-weighting stages over every channel in one pass (the filters' arithmetic and state
    // rounding exactly as juce::dsp::IIR::Filter's; independent chains overlap in the CPU).
    void filterBlock (int numChannels, int numSamples) noexcept;

    // Hold the coefficients only; the filter memory is kept below.
    BiquadBank stage1, stage2;
    // Per channel: stage 1 memory, stage 2 memory.
    std::array<std::array<float, 4>, 2> filterState {};
    juce::AudioBuffer<float> work;
    int configuredChannels = 1;
    // The squares of the last 400 ms. Mapped zeroed: a track that stays silent never touches it.
    Platform::ZeroedPages windowPages;
    double* window = nullptr;
    int windowLength = 0;
    int writeIndex = 0;
    int filled = 0;
    double runningSum = 0.0;
    // Consecutive samples measured as exactly 0 in silent blocks. Once it covers the window and
    // the filters' memory, a silent block changes nothing but the filled count and is skipped; a
    // reset meter starts there.
    int silentRun = 0;
    bool windowWritten = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessMeter)
};
