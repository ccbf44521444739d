#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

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

namespace
{
constexpr std::int64_t mib = 1ll << 20, gib = 1ll << 30;
constexpr const char* folderInItsPlace = "<folder>";
constexpr const char* linkToNothing = "<link to nothing>";

struct GroupTree
{
    const char* name;
    const char* membership; // the text of /proc/self/cgroup
    std::vector<std::pair<const char*, std::string>> files; // path under the root, content (or a marker)
    std::int64_t headroom;   // worked out by hand
};

std::string number (std::int64_t value)
{
    return std::to_string (value) + "\n";
}
} // namespace

// Control-group trees laid out under a folder of their own, as the v1 and v2 file systems show them,
// read to the headroom worked out by hand for each: limits, "max", files missing, unreadable or
// odd, nested groups where the child or the parent is tighter, both hierarchies at once.
TEST (ProcessMemory, ControlGroupHeadroomOfLaidOutTrees)
{
    const std::string v1None = "9223372036854771712\n"; // what v1 reports for a group without a limit
    const std::vector<GroupTree> trees {
        { "v2 nested, the innermost group tightest",
          "0::/user.slice/app.slice/velmora.scope\n",
          { { "user.slice/memory.max", number (8 * gib) },
            { "user.slice/memory.current", number (6 * gib) },
            { "user.slice/memory.stat", "anon 4096\ninactive_file " + std::to_string (gib) + "\nactive_file 77\n" },
            { "user.slice/app.slice/memory.max", "max\n" },
            { "user.slice/app.slice/memory.current", number (5 * gib) },
            { "user.slice/app.slice/velmora.scope/memory.max", number (2 * gib) },
            { "user.slice/app.slice/velmora.scope/memory.current", number (1536 * mib) },
            { "user.slice/app.slice/velmora.scope/memory.stat", "active_file 5\ninactive_file " + std::to_string (256 * mib) + "\n" } },
          2 * gib - (1536 - 256) * mib },
        { "v2 nested, the parent tighter than its child",
          "0::/user.slice/velmora.scope\n",
          { { "user.slice/memory.max", number (4 * gib) },
            { "user.slice/memory.current", number (3840 * mib) },
            { "user.slice/velmora.scope/memory.max", number (2 * gib) },
            { "user.slice/velmora.scope/memory.current", number (512 * mib) } },
          256 * mib },
        { "v2 at root/unified beside v1's memory hierarchy",
          "9:name=systemd:/\n4:memory:/\n0::/session\n",
          { { "memory/memory.limit_in_bytes", v1None },
            { "memory/memory.usage_in_bytes", number (3 * gib) },
            { "unified/session/memory.max", number (gib) },
            { "unified/session/memory.current", number (300 * mib) } },
          gib - 300 * mib },
        { "v1 nested: the parent's limit, its hierarchical inactive cache counted free",
          "4:memory:/docker/abc\n0::/\n",
          { { "memory/memory.limit_in_bytes", v1None },
            { "memory/docker/memory.limit_in_bytes", number (3 * gib) },
            { "memory/docker/memory.usage_in_bytes", number (2560 * mib) },
            { "memory/docker/memory.stat", "inactive_file 999\ntotal_inactive_file " + std::to_string (512 * mib) + "\n" },
            { "memory/docker/abc/memory.limit_in_bytes", v1None },
            { "memory/docker/abc/memory.usage_in_bytes", number (100) } },
          gib },
        { "v1 and v2 both limiting: the tighter wins",
          "4:cpu,memory:/a\n0::/b\n",
          { { "memory/a/memory.limit_in_bytes", number (gib) },
            { "memory/a/memory.usage_in_bytes", number (512 * mib) },
            { "b/memory.max", number (700 * mib) },
            { "b/memory.current", number (100 * mib) } },
          512 * mib },
        { "a v1 line without the memory controller is not read",
          "4:cpu,cpuacct:/x\n0::/\n",
          { { "memory/x/memory.limit_in_bytes", number (gib) }, { "memory/x/memory.usage_in_bytes", number (0) } },
          Platform::MemoryHeadroom::unlimited },
        { "groups missing", "0::/gone/deeper\n4:memory:/gone\n", {}, Platform::MemoryHeadroom::unlimited },
        { "a limit whose use file is missing counts whole",
          "0::/g\n",
          { { "g/memory.max", number (123456789) } },
          123456789 },
        { "a limit whose use file cannot be read counts whole",
          "0::/g\n",
          { { "g/memory.max", number (gib) }, { "g/memory.current", linkToNothing }, { "g/memory.stat", folderInItsPlace } },
          gib },
        { "an unreadable limit is none",
          "0::/g\n4:memory:/g\n",
          { { "g/memory.max", folderInItsPlace },
            { "g/memory.current", number (0) },
            { "memory/g/memory.limit_in_bytes", linkToNothing },
            { "memory/g/memory.usage_in_bytes", number (0) } },
          Platform::MemoryHeadroom::unlimited },
        { "white space around a limit, a use that is no number, a stat without the key",
          "0::/g/h\n",
          { { "g/memory.max", "  2147483648 \n\n" },
            { "g/memory.current", number (gib) },
            { "g/memory.stat", "file 5\ninactive_anon 4096\n" },
            { "g/h/memory.max", number (3 * gib) },
            { "g/h/memory.current", "lots\n" } },
          gib },
        { "odd limits are none: text after the digits, negative, empty, past 64 bits",
          "0::/a/b/c/d\n",
          { { "a/memory.max", "12abc\n" },
            { "a/memory.current", number (0) },
            { "a/b/memory.max", "-5\n" },
            { "a/b/memory.current", number (0) },
            { "a/b/c/memory.max", "" },
            { "a/b/c/memory.current", number (0) },
            { "a/b/c/d/memory.max", "99999999999999999999\n" },
            { "a/b/c/d/memory.current", number (0) } },
          Platform::MemoryHeadroom::unlimited },
        { "use past the limit leaves nothing",
          "0::/g\n",
          { { "g/memory.max", number (gib) }, { "g/memory.current", number (gib + 4096) } },
          0 },
        { "a path with a part \"..\" names no folder here",
          "0::/a/../b\n",
          { { "b/memory.max", number (mib) }, { "b/memory.current", number (0) } },
          Platform::MemoryHeadroom::unlimited },
        { "malformed membership lines are passed over",
          "garbage\n\n0:\n0::/g\n",
          { { "g/memory.max", number (5 * mib) }, { "g/memory.current", number (mib) } },
          4 * mib },
    };

    namespace fs = std::filesystem;
    const auto base = fs::temp_directory_path() / ("velmora-cgroup-trees-" + std::to_string (::getpid()));
    for (size_t i = 0; i < trees.size(); ++i)
    {
        const auto& tree = trees[i];
        SCOPED_TRACE (tree.name);
        const auto root = base / std::to_string (i);
        fs::create_directories (root);
        for (const auto& [path, content] : tree.files)
        {
            const auto file = root / path;
            fs::create_directories (file.parent_path());
            if (content == folderInItsPlace)
                fs::create_directories (file);
            else if (content == linkToNothing)
                fs::create_symlink (root / "nothing-here", file);
            else
                std::ofstream (file) << content;
        }
        EXPECT_EQ (Platform::controlGroupHeadroom (root.string(), tree.membership), tree.headroom);
    }
    fs::remove_all (base);
}
