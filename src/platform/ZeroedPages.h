#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{
// Memory mapped straight from the system, so it reads as zero and its pages cost nothing until
// first written. Large rings that usually stay silent (delay and latency lines, one set per track)
// live here, so a song of thousands of tracks allocates them without touching their pages.
class ZeroedPages final
{
public:
    ZeroedPages() = default;
    ~ZeroedPages();
    ZeroedPages (ZeroedPages&&) noexcept;
    ZeroedPages& operator= (ZeroedPages&&) noexcept;
    ZeroedPages (const ZeroedPages&) = delete;
    ZeroedPages& operator= (const ZeroedPages&) = delete;

    // Releases what was held and maps bytes of zeroes; false (and empty) when the system refuses.
    bool allocate (size_t bytes);
    void release() noexcept;

    // Makes every byte zero again. Written pages are given back to the system rather than
    // overwritten; not for the audio thread (a system call).
    void zero() noexcept;
    // Makes every page present and writable, keeping what it holds, so later writes (on the audio
    // thread) take no page faults. Only while nothing else reads or writes the block.
    void touch() noexcept;
    // touch() for the pages of [offset, offset + count) only; every chunk the range meets counts
    // as present for bringIn from then on.
    void touch (size_t offset, size_t count) noexcept;
    // Before a write to [offset, offset + count): brings the pages of every chunk of the range not
    // yet present in with one system call per chunk, instead of a page fault per page (each fault
    // is a trip through the kernel, very dear under a hypervisor). A chunk is present from then on
    // until zero() or allocate(); for a present range this is a few compares. Safe while the block
    // is read and written (the contents are kept), so the audio thread may call it as it writes a
    // ring for the first time.
    void bringIn (size_t offset, size_t count) noexcept;

    void* data() const noexcept { return block; }
    size_t size() const noexcept { return bytes; }

private:
    void* block = nullptr;
    size_t bytes = 0;
    size_t mapped = 0;
    bool fromHeap = false; // the system refused a mapping
    // The bits of chunks past the block's end set, the others clear.
    std::uint64_t noChunksPresent() const noexcept;

    // Chunks of the block known present (bit i: bytes i x chunkBytes onwards), for bringIn.
    std::uint64_t presentChunks = 0;
    size_t chunkBytes = 0;
};
} // namespace Platform
