#include "platform/ZeroedPages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace Platform
{
namespace
{
#ifndef MADV_POPULATE_WRITE
 #define MADV_POPULATE_WRITE 23 // older headers: the value of kernels 5.14 and later
#endif

constexpr size_t maxChunks = 64;
constexpr std::uint64_t allChunks = ~std::uint64_t { 0 };

size_t pageSize() noexcept
{
    static const size_t size = [] { const auto s = ::sysconf (_SC_PAGESIZE); return s > 0 ? (size_t) s : (size_t) 4096; }();
    return size;
}
} // namespace

ZeroedPages::~ZeroedPages() { release(); }

ZeroedPages::ZeroedPages (ZeroedPages&& other) noexcept
    : block (std::exchange (other.block, nullptr)), bytes (std::exchange (other.bytes, 0)), mapped (std::exchange (other.mapped, 0)),
      fromHeap (std::exchange (other.fromHeap, false)), presentChunks (std::exchange (other.presentChunks, 0)),
      chunkBytes (std::exchange (other.chunkBytes, 0))
{
}

ZeroedPages& ZeroedPages::operator= (ZeroedPages&& other) noexcept
{
    if (this != &other)
    {
        release();
        block = std::exchange (other.block, nullptr);
        bytes = std::exchange (other.bytes, 0);
        mapped = std::exchange (other.mapped, 0);
        fromHeap = std::exchange (other.fromHeap, false);
        presentChunks = std::exchange (other.presentChunks, 0);
        chunkBytes = std::exchange (other.chunkBytes, 0);
    }
    return *this;
}

bool ZeroedPages::allocate (size_t size)
{
    release();
    if (size == 0)
        return true;
    const auto page = pageSize();
    const auto length = (size + page - 1) / page * page;
    void* p = ::mmap (nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
    {
        // Out of mappings (a process may hold only so many): zeroed memory from the heap instead.
        p = std::calloc (1, length);
        if (p == nullptr)
            return false;
        fromHeap = true;
    }
    block = p;
    bytes = size;
    mapped = length;
    // At most 64 chunks of whole pages, and no smaller than four pages: big enough that a ring's
    // first pass makes few system calls, small enough that one call stays short.
    const auto perChunk = std::max ((length + maxChunks - 1) / maxChunks, 4 * page);
    chunkBytes = (perChunk + page - 1) / page * page;
    presentChunks = fromHeap ? allChunks : noChunksPresent();
    return true;
}

void ZeroedPages::release() noexcept
{
    if (block != nullptr && fromHeap)
        std::free (block);
    else if (block != nullptr)
        ::munmap (block, mapped);
    fromHeap = false;
    block = nullptr;
    bytes = 0;
    mapped = 0;
    presentChunks = 0;
    chunkBytes = 0;
}

void ZeroedPages::zero() noexcept
{
    if (block == nullptr)
        return;
    // A private anonymous mapping reads as zeroes again after MADV_DONTNEED.
    if (fromHeap || ::madvise (block, mapped, MADV_DONTNEED) != 0)
        std::memset (block, 0, bytes);
    else
        presentChunks = noChunksPresent();
}

void ZeroedPages::touch() noexcept
{
    if (block == nullptr)
        return;
    presentChunks = allChunks;
    // The system call maps every page at once (kernels without it, and heap memory, skip it). A
    // hypervisor may still back the pages it maps lazily, so that the first access of each would
    // trap to the host, much dearer than a fault: a read and a write of one byte per page also
    // make them present there, keeping what the page holds.
    if (! fromHeap)
        ::madvise (block, mapped, MADV_POPULATE_WRITE);
    auto* bytesOf = static_cast<volatile unsigned char*> (block);
    for (size_t offset = 0; offset < mapped; offset += pageSize())
        bytesOf[offset] = bytesOf[offset];
}

void ZeroedPages::touch (size_t offset, size_t count) noexcept
{
    if (block == nullptr || count == 0 || offset >= bytes)
        return;
    const auto first = offset / pageSize() * pageSize();
    const auto end = std::min (offset + count, mapped);
    if (! fromHeap)
        ::madvise (static_cast<char*> (block) + first, end - first, MADV_POPULATE_WRITE);
    auto* bytesOf = static_cast<volatile unsigned char*> (block);
    for (auto at = first; at < end; at += pageSize())
        bytesOf[at] = bytesOf[at];
    // The chunks the range meets count as present, so that its writes make no system call; the
    // rest of such a chunk is faulted in page by page if it is ever written.
    if (chunkBytes == 0)
        return;
    const auto last = (std::min (offset + count, bytes) - 1) / chunkBytes;
    for (auto chunk = offset / chunkBytes; chunk <= last && chunk < maxChunks; ++chunk)
        presentChunks |= std::uint64_t { 1 } << chunk;
}

std::uint64_t ZeroedPages::noChunksPresent() const noexcept
{
    const auto chunks = chunkBytes > 0 ? (mapped + chunkBytes - 1) / chunkBytes : 0;
    return chunks >= maxChunks ? 0 : allChunks << chunks;
}

void ZeroedPages::bringIn (size_t offset, size_t count) noexcept
{
    if (presentChunks == allChunks || count == 0 || offset >= bytes)
        return;

    const auto last = std::min (offset + count, bytes) - 1;
    for (auto chunk = offset / chunkBytes; chunk <= last / chunkBytes; ++chunk)
    {
        const auto bit = std::uint64_t { 1 } << chunk;
        if ((presentChunks & bit) != 0)
            continue;
        // Marked present even when the call fails (a kernel without it): the writes then fault
        // the pages in, as they would without this call.
        presentChunks |= bit;
        const auto start = chunk * chunkBytes;
        ::madvise (static_cast<char*> (block) + start, std::min (chunkBytes, mapped - start), MADV_POPULATE_WRITE);
    }
}

} // namespace Platform
