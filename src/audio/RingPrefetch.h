#pragma once

#include <cstddef>

// Asks the CPU to start loading the cache lines a block is about to read or write, so that a
// track's rings (delay, reverb, latency and loudness history, last touched up to seconds ago and
// long gone from the caches when many tracks play) arrive while the track does other work instead
// of stalling each stage in turn. Hints only: no effect on any value.
namespace RingPrefetch
{
constexpr size_t lineBytes = 64;

// One line, as a read hint (the baseline x86-64 instruction set has no write hint). Written as
// an instruction of its own on x86: the compiler counts a loop of nothing but builtin hints as
// a loop without effects and deletes it.
inline void line (const char* address) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile ("prefetcht0 (%0)" : : "r" (address));
#else
    __builtin_prefetch (address);
#endif
}

// The lines of count elements from first; nothing for a null pointer or a count of 0 or less.
template <typename Sample>
inline void span (const Sample* first, int count) noexcept
{
    if (first == nullptr || count <= 0)
        return;
    const auto* bytes = reinterpret_cast<const char*> (first);
    const auto total = (size_t) count * sizeof (Sample);
    for (size_t offset = 0; offset < total; offset += lineBytes)
        line (bytes + offset);
    line (bytes + total - 1);
}

// count elements of a ring of ringLength from position, wrapping at the end.
template <typename Sample>
inline void ring (const Sample* ringStart, int ringLength, int position, int count) noexcept
{
    if (ringStart == nullptr || ringLength <= 0 || position < 0 || position >= ringLength)
        return;
    if (count > ringLength)
        count = ringLength;
    const auto first = count < ringLength - position ? count : ringLength - position;
    span (ringStart + position, first);
    span (ringStart, count - first);
}
} // namespace RingPrefetch
