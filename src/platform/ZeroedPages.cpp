#include "platform/ZeroedPages.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace Platform
{
namespace
{
size_t pageSize() noexcept
{
    static const size_t size = [] { const auto s = ::sysconf (_SC_PAGESIZE); return s > 0 ? (size_t) s : (size_t) 4096; }();
    return size;
}
} // namespace

ZeroedPages::~ZeroedPages() { release(); }

ZeroedPages::ZeroedPages (ZeroedPages&& other) noexcept
    : block (std::exchange (other.block, nullptr)), bytes (std::exchange (other.bytes, 0)), mapped (std::exchange (other.mapped, 0))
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
        return false;
    block = p;
    bytes = size;
    mapped = length;
    return true;
}

void ZeroedPages::release() noexcept
{
    if (block != nullptr)
        ::munmap (block, mapped);
    block = nullptr;
    bytes = 0;
    mapped = 0;
}

void ZeroedPages::zero() noexcept
{
    if (block == nullptr)
        return;
    // A private anonymous mapping reads as zeroes again after MADV_DONTNEED.
    if (::madvise (block, mapped, MADV_DONTNEED) != 0)
        std::memset (block, 0, bytes);
}

void ZeroedPages::touch() noexcept
{
    if (block == nullptr)
        return;
#ifdef MADV_POPULATE_WRITE
    if (::madvise (block, mapped, MADV_POPULATE_WRITE) == 0)
        return;
#else
    // Older headers: the value the kernel (5.14 and later) takes.
    if (::madvise (block, mapped, 23) == 0)
        return;
#endif
    // Kernels without it: a read and a write of one byte per page keep what the page holds.
    auto* bytesOf = static_cast<volatile unsigned char*> (block);
    for (size_t offset = 0; offset < mapped; offset += pageSize())
        bytesOf[offset] = bytesOf[offset];
}
} // namespace Platform
