#pragma once

#include <cstddef>

// Huge pages for memory that is filled at once. The system backs memory advised so in 2 MiB pages
// where it can: filling a big buffer or building a big model then takes one page fault per 2 MiB
// instead of one per 4 KiB, which is most of the cost of a first pass over fresh memory.
namespace Platform
{
// Advises the whole pages inside [start, start + bytes) to be backed by huge pages. Buffers below
// two huge pages are left alone (they would hold at most part of one).
void adviseHugePages (const void* start, size_t bytes) noexcept;

// Makes the allocator take memory from the system in large steps (64 MiB) and keep that much when
// it gives memory back, so that a heap is one large region that adviseThreadHeap can cover. Start-up,
// before other threads allocate.
void growHeapsInLargeSteps() noexcept;

// Advises the heap region that the calling thread's small allocations come from (its allocator
// arena) to be backed by huge pages: for a thread about to build a large model out of many small
// blocks. False when that region was not found.
bool adviseThreadHeap() noexcept;
} // namespace Platform
