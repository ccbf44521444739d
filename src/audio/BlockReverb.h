#pragma once

#include "platform/ZeroedPages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// The track reverb: juce::Reverb's comb and all-pass network, tunings, parameter smoothing and
// float arithmetic, sample for sample, but run a stretch of samples at a time. Within a stretch
// no longer than the shortest comb or all-pass, no filter reads what the same stretch writes, so
// only each comb's one-pole memory stays a per-sample recurrence (a channel's eight run side by
// side) and everything else is a vectorised loop over the stretch; ring positions wrap by
// comparison instead of a division per filter and sample.
class BlockReverb final
{
public:
    using Parameters = juce::Reverb::Parameters;

    BlockReverb();

    // Message or device thread: sizes and clears the filters for the rate. The filters' rings are
    // mapped zeroed and cost nothing until the reverb runs (see prefault).
    void prepare (double sampleRate);
    void setParameters (const Parameters&);
    const Parameters& getParameters() const noexcept { return parameters; }
    // Clears every filter's memory. On the audio thread only once prefaulted.
    void reset() noexcept;
    // While the reverb is not processing: makes the rings' pages present, so the audio thread
    // takes no page faults in them.
    void prefault() noexcept;
    // While the reverb is not processing: gives the rings back; it must not process again before
    // the next prepare, which maps new ones.
    void release() noexcept;

    // The largest magnitude held in the combs' one-pole memories.
    float getMemoryPeak() const noexcept;

    // Audio thread, in place.
    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;
    // Audio thread: starts loading the spans of every comb and all-pass the next numSamples use.
    void prefetch (int numSamples) const noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4, numChannels = 2;
    static constexpr int stretch = 128;

    struct Ring
    {
        float* samples = nullptr; // within the reverb's one block of rings
        int length = 0;
        int position = 0;

        int size() const noexcept { return length; }
        // The next n samples, in place where they do not wrap, otherwise copied into scratch; what
        // was done to them goes back with commit, which moves on.
        float* span (float* scratch, int n) noexcept;
        void commit (const float* values, int n) noexcept;
    };

    void process (float* const* channels, int channelCount, int numSamples) noexcept;
    static void runCombMemories (float* const* comb, float* memory, const float* damp, const float* undamp, int n) noexcept;

    Parameters parameters;
    float gain = 0.015f;
    std::array<std::array<Ring, numCombs>, numChannels> combs;
    std::array<std::array<float, numCombs>, numChannels> combMemory {};
    std::array<std::array<Ring, numAllPasses>, numChannels> allPasses;
    Platform::ZeroedPages ringMemory;
    size_t ringFloats = 0;
    bool prefaulted = false;
    int shortestFilter = 1;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
