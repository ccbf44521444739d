#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    bool isSampling() const noexcept { return ring != nullptr; }

    struct Samples
    {
        std::string text; // one line per fault: its code and address
        std::vector<std::uint64_t> addresses;
        bool lost = false; // the system dropped some samples
    };
    // The faults sampled since the last call.
    Samples takeSamples();

private:
    int descriptor = -1;
    void* ring = nullptr;
    size_t mappedBytes = 0;
};

// The pages this process had in place when made: present and its own (an anonymous page written,
// not the shared zero page; a file's page). A later fault on such a page is the system's doing (it
// moved or dropped the page meanwhile); a fault on any other page is the program's (memory it
// never wrote). Empty where /proc/self/pagemap cannot be read.
class PagesInPlace
{
public:
    PagesInPlace();
    bool contains (std::uint64_t address) const noexcept;

private:
    std::vector<std::uint64_t> pages; // page numbers, sorted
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
    // The page faults the calling thread took in the callbacks, less those sampled on pages that were
    // in place when the run began.
    long faults = 0;
    // Faults sampled on pages in place when the run began: the system moved or dropped them.
    long faultsOnPagesInPlace = 0;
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
    const PagesInPlace inPlace;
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
        const auto samples = sampler.takeSamples();
        // Each page counted once: a fault the system had to retry is sampled twice.
        std::vector<std::uint64_t> movedPages, ownPages;
        for (const auto address : samples.addresses)
            (inPlace.contains (address) ? movedPages : ownPages).push_back (address / 4096);
        for (auto* list : { &movedPages, &ownPages })
        {
            std::sort (list->begin(), list->end());
            list->erase (std::unique (list->begin(), list->end()), list->end());
        }
        const auto moved = std::min (taken, (long) movedPages.size());
        result.faults += std::max (taken - moved, (long) ownPages.size());
        result.faultsOnPagesInPlace += moved;
        if (taken > 0)
            result.faultingBlocks << " block " << b << ": " << (int) taken
                                  << (moved > 0 ? " (" + juce::String (moved) + " on pages in place before)" : juce::String())
                                  << (samples.lost ? " (samples lost)" : "") << juce::String (samples.text);
        result.peak = juce::jmax (result.peak, out.getMagnitude (0, blockSize));
    }
    if (result.faultsOnPagesInPlace > 0)
        std::printf ("%ld fault(s) on pages in place before the run, moved by the system meanwhile:%s\n",
                     result.faultsOnPagesInPlace, result.faultingBlocks.toRawUTF8());
    return result;
}

} // namespace velmora::test
