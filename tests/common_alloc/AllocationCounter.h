#pragma once

#include <atomic>

// Counting replacements of malloc and friends (which JUCE's heap blocks use directly) and of the
// global operator new/delete. Linked only into the allocation suites, so that the replacement
// affects nothing else. Count on every thread with `counting`, or on the calling thread only with
// `countingHere`.
namespace velmora::test::allocation
{
extern std::atomic<bool> counting;
extern thread_local bool countingHere;
extern std::atomic<long> allocations;
// Frees counted the same way (a buffer released on the audio thread shows here).
extern std::atomic<long> releases;
} // namespace velmora::test::allocation
