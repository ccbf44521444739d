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
// it gives memory back, so that a heap is one large region that ThreadHeapHugePages can cover;
// blocks of 128 KiB and more stay mapped on their own, so that freeing one gives it back to the
// system. Start-up, before other threads allocate.
void growHeapsInLargeSteps() noexcept;

// Gives the free pages inside the allocator's heaps back to the system (their addresses stay
// reserved; the top of each heap keeps its 64 MiB step). A walk of every heap: for the message
// thread after it freed many blocks, never for the audio thread.
void returnFreedHeapMemory() noexcept;

// While it lives, the heap region that the calling thread's small allocations come from (its
// allocator arena) takes huge pages: for a thread building a large model out of many small
// blocks. The advice is taken back at the end, so that the system does not go on merging that
// heap's small pages in the background later (a merge stalls any thread touching those pages
// meanwhile, the audio thread included); pages taken so far stay as they are. Nothing happens
// where huge pages are given only on request and the system gives them always or never.
class ThreadHeapHugePages final
{
public:
    ThreadHeapHugePages() noexcept;
    ~ThreadHeapHugePages();
    ThreadHeapHugePages (const ThreadHeapHugePages&) = delete;
    ThreadHeapHugePages& operator= (const ThreadHeapHugePages&) = delete;

    // True when the heap was found and advised.
    bool isActive() const noexcept { return start != nullptr; }

private:
    void* start = nullptr;
    size_t bytes = 0;
};
} // namespace Platform
