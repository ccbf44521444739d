#include "HeldBytes.h"

#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
std::atomic<long long> mapped { 0 };

long long wholePages (size_t length) noexcept
{
    const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
    return (long long) ((length + page - 1) / page * page);
}
} // namespace

// Every mapping the program's own code makes and removes passes here (the C library's internal
// ones, its heaps and large blocks, do not: mallinfo2 counts those).
extern "C" void* mmap (void* address, size_t length, int protection, int flags, int fd, off_t offset) noexcept
{
    const auto result = ::syscall (SYS_mmap, address, length, protection, flags, fd, offset);
    if (result == -1)
        return MAP_FAILED;
    mapped += wholePages (length);
    return (void*) result;
}

extern "C" int munmap (void* address, size_t length) noexcept
{
    const auto result = (int) ::syscall (SYS_munmap, address, length);
    if (result == 0)
        mapped -= wholePages (length);
    return result;
}

namespace velmora::test::held
{
long long heapBytes()
{
    const auto info = ::mallinfo2();
    return (long long) info.uordblks + (long long) info.hblkhd;
}

long long mappedBytes() { return mapped.load(); }

long long residentBytes()
{
    long pages = 0, resident = 0;
    FILE* statm = std::fopen ("/proc/self/statm", "re");
    if (statm == nullptr)
        return -1;
    const bool read = std::fscanf (statm, "%ld %ld", &pages, &resident) == 2;
    std::fclose (statm);
    return read ? (long long) resident * ::sysconf (_SC_PAGESIZE) : -1;
}
} // namespace velmora::test::held
