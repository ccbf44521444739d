#include "platform/HeapPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
// The smaps entry of the mapping that holds address: its first line and its VmFlags; empty when
// no mapping holds it.
struct Mapping
{
    std::string header;
    std::string flags;
};

Mapping mappingHolding (const void* address)
{
    const auto at = (uintptr_t) address;
    std::ifstream smaps ("/proc/self/smaps");
    std::string line;
    Mapping found;
    bool inside = false;
    while (std::getline (smaps, line))
    {
        unsigned long low = 0, high = 0;
        char dash = 0;
        std::istringstream fields (line);
        if (fields >> std::hex >> low >> dash >> high && dash == '-')
        {
            if (inside)
                break;
            inside = at >= low && at < high;
            if (inside)
                found.header = line;
            continue;
        }
        if (inside && line.rfind ("VmFlags:", 0) == 0)
            found.flags = line;
    }
    return found;
}

bool advisedHuge (const Mapping& m) { return m.flags.find (" hg") != std::string::npos; }
} // namespace

bool hugePagesOnRequest()
{
    std::ifstream mode ("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline (mode, text);
    return text.find ("[madvise]") != std::string::npos;
}

// While the advice lives, the heap a thread's small blocks come from takes huge pages, for the main
// heap as for a new thread's own; afterwards that heap is advised against them, so that nothing
// merges its pages later.
TEST (HeapPages, TheCallingThreadsHeapIsAdvisedWhileTheAdviceLives)
{
    if (! hugePagesOnRequest())
        GTEST_SKIP() << "this system gives huge pages always or never, not on request";

    Platform::growHeapsInLargeSteps();
    const struct { const char* name; bool ownThread; } cases[] = { { "this thread", false }, { "a new thread", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bool active = false;
        Mapping during, after;
        auto run = [&]
        {
            {
                const Platform::ThreadHeapHugePages advice;
                active = advice.isActive();
                void* block = std::malloc (256);
                during = mappingHolding (block);
                std::free (block);
            }
            void* block = std::malloc (256);
            after = mappingHolding (block);
            std::free (block);
        };
        if (c.ownThread)
            std::thread (run).join();
        else
            run();
        EXPECT_TRUE (active);
        EXPECT_FALSE (during.header.empty());
        EXPECT_TRUE (advisedHuge (during)) << during.header << "\n" << during.flags;
        EXPECT_FALSE (advisedHuge (after)) << after.header << "\n" << after.flags;
        EXPECT_NE (after.flags.find (" nh"), std::string::npos) << after.header << "\n" << after.flags;
    }
}

// Only the whole pages inside the buffer are advised, and only for buffers of at least two huge
// pages: the pages around a small buffer belong to other blocks.
TEST (HeapPages, BuffersAreAdvisedOnlyInsideTheirPagesAndWhenLarge)
{
    const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
    constexpr size_t hugePage = 2u << 20;
    const size_t length = 8 * hugePage;
    auto* base = static_cast<char*> (::mmap (nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (base, MAP_FAILED);

    // Small: the mapping stays as it was.
    Platform::adviseHugePages (base + 100, hugePage);
    EXPECT_FALSE (advisedHuge (mappingHolding (base)));

    // Large and unaligned: the partial first page is left out, the pages inside are advised.
    Platform::adviseHugePages (base + 100, 4 * hugePage);
    EXPECT_FALSE (advisedHuge (mappingHolding (base)));
    EXPECT_TRUE (advisedHuge (mappingHolding (base + page)));
    EXPECT_TRUE (advisedHuge (mappingHolding (base + 4 * hugePage - page)));
    EXPECT_FALSE (advisedHuge (mappingHolding (base + 4 * hugePage + page)));

    ::munmap (base, length);
}

namespace
{
double residentMb()
{
    long pages = 0, resident = 0;
    std::ifstream statm ("/proc/self/statm");
    statm >> pages >> resident;
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}
} // namespace

// With the start-up settings, freeing a large mapped block (16 MiB) does not raise the size from which
// blocks are mapped on their own: a 4 MiB block taken afterwards is a mapping of its own, as before.
// And blocks freed in the middle of a heap, which no trim of its top reaches, go back to the system
// when the free pages are returned.
TEST (HeapPages, LargeBlocksStayMappedAndFreedHeapPagesGoBack)
{
#if defined(__GLIBC__)
    Platform::growHeapsInLargeSteps();
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "before a large free" : "after a 16 MiB block was freed");
        if (round == 1)
        {
            void* large = std::malloc (16u << 20);
            ASSERT_NE (large, nullptr);
            std::memset (large, 1, 16u << 20);
            std::free (large);
        }
        const auto mappedBefore = mallinfo2().hblks;
        void* block = std::malloc (4u << 20);
        ASSERT_NE (block, nullptr);
        EXPECT_EQ (mallinfo2().hblks, mappedBefore + 1) << "the 4 MiB block came from a heap";
        std::free (block);
    }

    // 48 MB of 96 KB blocks (heap blocks), written, then one more after them (a size no free chunk
    // has, so it comes from the top), so that they are not the heap's top when freed: the top
    // keeps its step.
    std::vector<void*> blocks;
    for (int i = 0; i < 512; ++i)
    {
        blocks.push_back (std::malloc (96u << 10));
        ASSERT_NE (blocks.back(), nullptr);
        std::memset (blocks.back(), 1, 96u << 10);
    }
    void* pin = std::malloc (120u << 10);
    ASSERT_NE (pin, nullptr);
    for (auto* b : blocks)
        std::free (b);
    const auto before = residentMb();
    Platform::returnFreedHeapMemory();
    const auto after = residentMb();
    EXPECT_GT (before - after, 40.0) << "resident before " << before << " MB, after " << after << " MB";
    std::free (pin);
#else
    GTEST_SKIP() << "the allocator's settings are glibc's";
#endif
}
