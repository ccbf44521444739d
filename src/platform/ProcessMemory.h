#pragma once

#include <cstdint>

// How much more memory this process can take before the system refuses it or ends the process.
// With the system's default overcommit a large allocation is granted whatever it costs, and the
// pages it touches later are what runs out: code that is about to fill a large buffer asks here
// first instead of relying on the allocation to fail.
namespace Platform
{
struct MemoryHeadroom
{
    static constexpr std::int64_t unlimited = INT64_MAX;

    // Memory pages the process may still fill: the least of the system's available memory and,
    // for its control group and each group above it, the group's limit less its use (reclaimable
    // file cache counted as free).
    std::int64_t residentBytes = unlimited;
    // Address space it may still map: its address-space limit less what it maps now.
    std::int64_t addressSpaceBytes = unlimited;
};

// Read from the system at each call (a few small files); any thread but the audio thread.
MemoryHeadroom memoryHeadroom();
} // namespace Platform
