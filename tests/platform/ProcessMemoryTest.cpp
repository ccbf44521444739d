#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
// A "Key: value kB" line of a /proc file, in bytes; -1 without it.
long long procBytes (const char* file, const char* key)
{
    std::ifstream in (file);
    std::string line;
    const std::string prefix = std::string (key) + ":";
    while (std::getline (in, line))
        if (line.rfind (prefix, 0) == 0)
            return std::atoll (line.c_str() + prefix.size()) * 1024;
    return -1;
}

// Lowers the soft address-space limit for its lifetime (the hard limit stays, so it can be raised back).
class ScopedAddressSpaceLimit final
{
public:
    explicit ScopedAddressSpaceLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_AS, &previous);
        const rlimit lowered { bytes, previous.rlim_max };
        applied = ::setrlimit (RLIMIT_AS, &lowered) == 0;
    }
    ~ScopedAddressSpaceLimit() { ::setrlimit (RLIMIT_AS, &previous); }
    bool applied = false;

private:
    rlimit previous {};
};
} // namespace

// What the process may still take, against the limits the system states: no more resident memory
// than the machine has available, and an address-space cap less what the process maps now.
TEST (ProcessMemory, HeadroomFollowsTheAvailableMemoryAndTheAddressSpaceCap)
{
    const auto unlimited = Platform::memoryHeadroom();
    const auto available = procBytes ("/proc/meminfo", "MemAvailable");
    ASSERT_GT (available, 0);
    EXPECT_GT (unlimited.residentBytes, 0);
    EXPECT_LE (unlimited.residentBytes, available + (256ll << 20)) << "more than the machine has available";

    rlimit current {};
    ASSERT_EQ (::getrlimit (RLIMIT_AS, &current), 0);
    if (current.rlim_cur == RLIM_INFINITY)
        EXPECT_EQ (unlimited.addressSpaceBytes, Platform::MemoryHeadroom::unlimited);

    for (const long long extra : { 64ll << 20, 700ll << 20 })
    {
        SCOPED_TRACE (extra);
        const auto mapped = procBytes ("/proc/self/status", "VmSize");
        ASSERT_GT (mapped, 0);
        const ScopedAddressSpaceLimit cap ((rlim_t) (mapped + extra));
        ASSERT_TRUE (cap.applied);
        const auto capped = Platform::memoryHeadroom();
        // What maps meanwhile (the reading of /proc) takes little of it.
        EXPECT_LE (capped.addressSpaceBytes, extra);
        EXPECT_GT (capped.addressSpaceBytes, extra - (16ll << 20));
    }
}
