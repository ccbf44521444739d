#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>

#include <sys/resource.h>

namespace velmora::test
{
// Where the calling thread's page faults happen (the code and the address each touched), from the
// system's fault samples while enabled; takes nothing where the system gives no such samples.
class PageFaultSampler
{
public:
    PageFaultSampler();
    ~PageFaultSampler();
    PageFaultSampler (const PageFaultSampler&) = delete;
    PageFaultSampler& operator= (const PageFaultSampler&) = delete;

    void enable (bool on) noexcept;
    // One line per fault sampled since the last call.
    std::string takeSamples();

private:
    int descriptor = -1;
    void* ring = nullptr;
    size_t mappedBytes = 0;
};

// Makes the calling thread's stack present for 256 KB below the caller's frame. The stack is the
// device thread's: a callback that runs deeper than any call before it on that thread faults a page
// of it in whatever the engine does (and where the stack's pages begin differs from run to run).
void makeStackPresent() noexcept;

// What a run of blocks through an engine's device callback took.
struct CallbackFaults
{
    float peak = 0.0f;
    // Whether the system gave the calling thread's own page-fault count for every block.
    bool counted = true;
    // The page faults the calling thread took in the callbacks.
    long faults = 0;
    // Every block that took faults, with where each fault was, for a failure's message.
    juce::String faultingBlocks;
};

// Pulls `blocks` stereo blocks through an engine's device callback, counting the page faults the
// callback takes on this thread.
template <typename Engine>
CallbackFaults pullBlocksCountingPageFaults (Engine& engine, int blocks, int blockSize)
{
    // The device's buffers are its own, written before the callback: made present here, so that
    // their first write is not counted as the engine's fault.
    juce::AudioBuffer<float> out (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::clear (out.getWritePointer (ch), blockSize);
    makeStackPresent();
    PageFaultSampler sampler;
    CallbackFaults result;
    for (int b = 0; b < blocks; ++b)
    {
        float* channels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
        rusage before {}, after {};
        const auto countedBefore = ::getrusage (RUSAGE_THREAD, &before) == 0;
        sampler.enable (true);
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, blockSize, {});
        sampler.enable (false);
        result.counted = result.counted && countedBefore && ::getrusage (RUSAGE_THREAD, &after) == 0;
        const long taken = (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
        result.faults += taken;
        const auto where = sampler.takeSamples();
        if (taken > 0)
            result.faultingBlocks << " block " << b << ": " << (int) taken << juce::String (where);
        result.peak = juce::jmax (result.peak, out.getMagnitude (0, blockSize));
    }
    return result;
}

} // namespace velmora::test
