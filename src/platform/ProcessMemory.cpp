#include "platform/ProcessMemory.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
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

constexpr std::int64_t noNumber = -1, noLimit = -2;

// What a control file holds: a non-negative number and nothing else but white space, "max"
// (noLimit), or anything else, a missing or unreadable file included (noNumber).
std::int64_t controlValue (const std::string& path)
{
    std::ifstream in (path);
    std::string text;
    if (! in || ! std::getline (in, text, '\0'))
        return noNumber;
    const auto first = text.find_first_not_of (" \t\n");
    const auto last = text.find_last_not_of (" \t\n");
    if (first == std::string::npos)
        return noNumber;
    text = text.substr (first, last - first + 1);
    if (text == "max")
        return noLimit;
    if (text.size() > 19 || ! std::all_of (text.begin(), text.end(), [] (unsigned char c) { return std::isdigit (c) != 0; }))
        return noNumber;
    try
    {
        return std::stoll (text);
    }
    catch (const std::out_of_range&)
    {
        return noNumber;
    }
}

// What a memory control group at folder may still take: limit less use, its inactive file cache
// counted as free (the kernel reclaims that before it ends a process), never below 0; unlimited
// without a limit. A limit whose use cannot be read bounds it alone.
std::int64_t groupHeadroom (const std::string& folder, const char* limitFile, const char* usageFile, const char* inactiveKey)
{
    const auto limit = controlValue (folder + "/" + limitFile);
    // A v1 group without a limit reports the largest page-aligned value.
    if (limit < 0 || limit >= (INT64_MAX / 2))
        return MemoryHeadroom::unlimited;
    const auto usage = controlValue (folder + "/" + usageFile);
    if (usage < 0)
        return limit;
    const auto inactive = std::max<std::int64_t> (0, keyedValue (folder + "/memory.stat", inactiveKey, 1));
    return std::max<std::int64_t> (0, limit - std::max<std::int64_t> (0, usage - inactive));
}

// The least headroom of the group at relative path ("/a/b") and every group above it, under root.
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

// A group path as /proc/self/cgroup states it, if it names a folder below the hierarchy's root:
// absolute, and none of its parts "." or ".." (a group outside this process's cgroup namespace
// shows as "/.." and is not in the folders mounted here).
bool isGroupPath (const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    std::istringstream parts (path);
    std::string part;
    while (std::getline (parts, part, '/'))
        if (part == "." || part == "..")
            return false;
    return true;
}
} // namespace

std::int64_t controlGroupHeadroom (const std::string& root, const std::string& membership)
{
    auto least = MemoryHeadroom::unlimited;
    std::istringstream in (membership);
    std::string line;
    while (std::getline (in, line))
    {
        // "id:controllers:path": v2's single hierarchy has id 0 and no controllers.
        const auto first = line.find (':'), second = line.find (':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const auto controllers = "," + line.substr (first + 1, second - first - 1) + ",";
        auto path = line.substr (second + 1);
        if (! isGroupPath (path))
            continue;
        if (path == "/")
            path.clear();
        if (line.compare (0, first, "0") == 0 && controllers == ",,")
        {
            // Mounted at the root alone, or at root/unified beside v1's hierarchies.
            for (const auto& mount : { root, root + "/unified" })
                least = std::min (least, hierarchyHeadroom (mount, path, "memory.max", "memory.current", "inactive_file"));
        }
        else if (controllers.find (",memory,") != std::string::npos)
        {
            least = std::min (least, hierarchyHeadroom (root + "/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes",
                                                        "total_inactive_file"));
        }
    }
    return least;
}

MemoryHeadroom memoryHeadroom()
{
    MemoryHeadroom headroom;
    if (const auto available = keyedValue ("/proc/meminfo", "MemAvailable", 1024); available >= 0)
        headroom.residentBytes = available;
    std::ifstream membership ("/proc/self/cgroup");
    std::string text;
    std::getline (membership, text, '\0');
    headroom.residentBytes = std::min (headroom.residentBytes, controlGroupHeadroom ("/sys/fs/cgroup", text));

    rlimit limit {};
    if (::getrlimit (RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        const auto mapped = keyedValue ("/proc/self/status", "VmSize", 1024);
        headroom.addressSpaceBytes = (std::int64_t) limit.rlim_cur - std::max<std::int64_t> (0, mapped);
    }
    return headroom;
}
} // namespace Platform
