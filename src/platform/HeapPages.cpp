#include "platform/HeapPages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
 #include <malloc.h>
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace Platform
{
void adviseHugePages ([[maybe_unused]] const void* start, [[maybe_unused]] size_t bytes) noexcept
{
#if defined(__linux__)
    constexpr size_t hugePage = 2u << 20;
    if (start == nullptr || bytes < 2 * hugePage)
        return;
    const auto page = (uintptr_t) ::sysconf (_SC_PAGESIZE);
    const auto first = ((uintptr_t) start + page - 1) & ~(page - 1);
    const auto end = ((uintptr_t) start + bytes) & ~(page - 1);
    if (end > first)
        ::madvise ((void*) first, end - first, MADV_HUGEPAGE);
#endif
}

namespace
{
constexpr int heapStepBytes = 64 << 20;
} // namespace

void growHeapsInLargeSteps() noexcept
{
#if defined(__linux__) && defined(__GLIBC__)
    // Setting this also fixes the size from which blocks are mapped on their own (128 KiB): by
    // default it rises to the size of each large mapped block freed (up to 32 MiB), so that after
    // the first large free (a clip's samples) such blocks would come from the heaps, and the holes
    // they leave when freed would stay resident.
    ::mallopt (M_TOP_PAD, heapStepBytes);
#endif
}

void returnFreedHeapMemory() noexcept
{
#if defined(__linux__) && defined(__GLIBC__)
    ::malloc_trim ((size_t) heapStepBytes);
#endif
}

namespace
{
// True when the system gives huge pages only to memory advised so ("madvise" mode).
bool hugePagesOnRequest() noexcept
{
#if defined(__linux__)
    static const bool onRequest = []
    {
        FILE* mode = std::fopen ("/sys/kernel/mm/transparent_hugepage/enabled", "re");
        if (mode == nullptr)
            return false;
        char text[128] = {};
        const bool read = std::fgets (text, sizeof (text), mode) != nullptr;
        std::fclose (mode);
        return read && std::strstr (text, "[madvise]") != nullptr;
    }();
    return onRequest;
#else
    return false;
#endif
}
} // namespace

ThreadHeapHugePages::ThreadHeapHugePages() noexcept
{
#if defined(__linux__)
    if (! hugePagesOnRequest())
        return;

    // A small block comes from the thread's heap; the mapping that holds it is that heap.
    void* probe = std::malloc (64);
    if (probe == nullptr)
        return;
    const auto at = (uintptr_t) probe;
    std::free (probe);

    FILE* maps = std::fopen ("/proc/self/maps", "re");
    if (maps == nullptr)
        return;
    char line[512];
    while (std::fgets (line, sizeof (line), maps) != nullptr)
    {
        unsigned long low = 0, high = 0, offset = 0, inode = 1;
        unsigned int major = 0, minor = 0;
        char permissions[8] = {};
        if (std::sscanf (line, "%lx-%lx %7s %lx %x:%x %lu", &low, &high, permissions, &offset, &major, &minor, &inode) != 7
            || at < low || at >= high)
            continue;
        // Only private writable memory with no file behind it: a heap, never code or a mapped file.
        if (permissions[0] == 'r' && permissions[1] == 'w' && permissions[3] == 'p' && inode == 0
            && ::madvise ((void*) low, high - low, MADV_HUGEPAGE) == 0)
        {
            start = (void*) low;
            bytes = high - low;
        }
        break;
    }
    std::fclose (maps);
#endif
}

ThreadHeapHugePages::~ThreadHeapHugePages()
{
#if defined(__linux__)
    // In this mode memory without advice and memory advised against take no huge pages alike.
    if (start != nullptr)
        ::madvise (start, bytes, MADV_NOHUGEPAGE);
#endif
}
} // namespace Platform
