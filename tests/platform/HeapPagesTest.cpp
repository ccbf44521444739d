#include "platform/HeapPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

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

// The heap a thread's small blocks come from is found and advised, for the main arena's heap as
// for a new thread's own; the advice stays on that heap for later blocks.
TEST (HeapPages, TheCallingThreadsHeapIsAdvised)
{
    Platform::growHeapsInLargeSteps();
    const struct { const char* name; bool ownThread; } cases[] = { { "this thread", false }, { "a new thread", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bool advised = false;
        Mapping heap;
        auto run = [&]
        {
            advised = Platform::adviseThreadHeap();
            void* block = std::malloc (256);
            heap = mappingHolding (block);
            std::free (block);
        };
        if (c.ownThread)
            std::thread (run).join();
        else
            run();
        EXPECT_TRUE (advised);
        EXPECT_FALSE (heap.header.empty());
        EXPECT_TRUE (advisedHuge (heap)) << heap.header << "\n" << heap.flags;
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
