#include "platform/ProcessMemory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Platform
{
namespace
{
// The number after key (a line starting "key") in a "key value [kB]" file, in bytes; -1 without it.
std::int64_t keyedValue (const std::string& path, const std::string& key, std::int64_t unit)
{
    std::ifstream in (path);
    std::string line;
    while (std::getline (in, line))
        if (line.size() > key.size() && line.compare (0, key.size(), key) == 0 && (line[key.size()] == ' ' || line[key.size()] == ':'))
        {
            std::istringstream value (line.substr (key.size() + 1));
            long long number = -1;
            if (value >> number)
                return number * unit;
        }
    return -1;
}

// A file holding one number ("max" and anything unreadable: -1).
std::int64_t numberIn (const std::string& path)
{
    std::ifstream in (path);
    long long number = -1;
    if (! (in >> number))
        return -1;
    return number;
}

// What a memory control group at folder may still take: limit less use, its inactive file cache
// counted as free (the kernel reclaims that before it ends a process); unlimited without a limit.
std::int64_t groupHeadroom (const std::string& folder, const char* limitFile, const char* usageFile, const char* inactiveKey)
{
    const auto limit = numberIn (folder + "/" + limitFile);
    const auto usage = numberIn (folder + "/" + usageFile);
    // A v1 group without a limit reports the largest page-aligned value.
    if (limit < 0 || usage < 0 || limit >= (INT64_MAX / 2))
        return MemoryHeadroom::unlimited;
    const auto inactive = std::max<std::int64_t> (0, keyedValue (folder + "/memory.stat", inactiveKey, 1));
    return limit - std::max<std::int64_t> (0, usage - inactive);
}

// The least headroom of the group at relative path and every group above it, under root.
std::int64_t hierarchyHeadroom (const std::string& root, std::string relative, const char* limitFile, const char* usageFile,
                                const char* inactiveKey)
{
    auto least = MemoryHeadroom::unlimited;
    for (;;)
    {
        least = std::min (least, groupHeadroom (root + relative, limitFile, usageFile, inactiveKey));
        if (relative.empty() || relative == "/")
            break;
        relative = relative.substr (0, relative.find_last_of ('/'));
    }
    return least;
}

std::int64_t controlGroupHeadroom()
{
    auto least = MemoryHeadroom::unlimited;
    std::ifstream in ("/proc/self/cgroup");
    std::string line;
    while (std::getline (in, line))
    {
        // "id:controllers:path": v2's single hierarchy has id 0 and no controllers.
        const auto first = line.find (':'), second = line.find (':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const auto controllers = "," + line.substr (first + 1, second - first - 1) + ",";
        const auto path = line.substr (second + 1);
        if (line.compare (0, first, "0") == 0 && controllers == ",,")
        {
            for (const auto* root : { "/sys/fs/cgroup", "/sys/fs/cgroup/unified" })
                least = std::min (least, hierarchyHeadroom (root, path, "memory.max", "memory.current", "inactive_file"));
        }
        else if (controllers.find (",memory,") != std::string::npos)
        {
            least = std::min (least, hierarchyHeadroom ("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes",
                                                        "memory.usage_in_bytes", "total_inactive_file"));
        }
    }
    return least;
}
} // namespace

MemoryHeadroom memoryHeadroom()
{
    MemoryHeadroom headroom;
    if (const auto available = keyedValue ("/proc/meminfo", "MemAvailable", 1024); available >= 0)
        headroom.residentBytes = available;
    headroom.residentBytes = std::min (headroom.residentBytes, controlGroupHeadroom());

    rlimit limit {};
    if (::getrlimit (RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        const auto mapped = keyedValue ("/proc/self/status", "VmSize", 1024);
        headroom.addressSpaceBytes = (std::int64_t) limit.rlim_cur - std::max<std::int64_t> (0, mapped);
    }
    return headroom;
}
} // namespace Platform
