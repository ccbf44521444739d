#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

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

// How many pages the system has moved so far, in every process: migrations (compaction moves the
// pages of running processes to make room for large ones), pages taken aside to be moved, and huge
// pages built or split. A page
// being moved is mapped to nothing until it is in its new place, so a program touching it then takes
// a page fault that is the system's, not the program's. 0 where the system does not tell.
std::uint64_t systemPageMoves();

// Makes the calling thread's stack present for 256 KB below the caller's frame. The stack is the
// device thread's: a callback that runs deeper than any call before it on that thread faults a page
// of it in whatever the engine does (and where the stack's pages begin differs from run to run).
void makeStackPresent() noexcept;

// What a run of blocks through an engine's device callback took.
struct CallbackFaults
{
    float peak = 0.0f;
    // Page faults in blocks during which the system moved no page: the engine's own.
    long faults = 0;
    // Page faults in blocks during which the system moved pages: they may be the system's.
    long faultsWhileTheSystemMovedPages = 0;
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
        const auto movesBefore = systemPageMoves();
        ::getrusage (RUSAGE_THREAD, &before);
        sampler.enable (true);
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, blockSize, {});
        sampler.enable (false);
        ::getrusage (RUSAGE_THREAD, &after);
        const long taken = (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
        // The system counts a batch of moved pages when the whole batch is done, which may be after
        // the page that faulted here was back in place: a block that faulted is judged only once
        // the moves under way in it have had time to be counted.
        if (taken > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        const auto moved = systemPageMoves() != movesBefore;
        (moved ? result.faultsWhileTheSystemMovedPages : result.faults) += taken;
        const auto where = sampler.takeSamples();
        if (taken > 0)
            result.faultingBlocks << " block " << b << ": " << (int) taken
                                  << (moved ? " (the system moved pages meanwhile)" : "") << juce::String (where);
        result.peak = juce::jmax (result.peak, out.getMagnitude (0, blockSize));
    }
    return result;
}

// Runs `play` (a first play of a fresh engine, giving its CallbackFaults) until a run can be judged:
// one with a fault in a block where the system moved no page, or one with no fault at all. Up to
// `attempts` runs; nothing when in every run the only faults came while the system moved pages.
template <typename Play>
std::optional<CallbackFaults> firstJudgedPlay (Play&& play, int attempts = 4)
{
    for (int i = 0; i < attempts; ++i)
    {
        auto run = play();
        if (run.faults > 0 || run.faultsWhileTheSystemMovedPages == 0)
            return run;
    }
    return std::nullopt;
}
} // namespace velmora::test
