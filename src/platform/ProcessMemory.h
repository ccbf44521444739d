#pragma once

#include <cstdint>
#include <string>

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

// The least headroom of the memory control groups a process belongs to and of every group above
// them (never below 0; unlimited where none states a limit). membership is the text of the
// process's /proc/<pid>/cgroup, root the folder the control-group file systems are mounted under:
// v1's memory hierarchy at root/memory (memory.limit_in_bytes, memory.usage_in_bytes), v2's single
// hierarchy at root or, beside v1's, at root/unified (memory.max, memory.current). A limit whose
// use cannot be read counts whole; "max", a missing, unreadable or non-numeric limit is none.
std::int64_t controlGroupHeadroom (const std::string& root, const std::string& membership);
} // namespace Platform
