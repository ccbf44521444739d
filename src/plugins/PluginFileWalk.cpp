#include "plugins/PluginFileWalk.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <sys/vfs.h>
#include <utility>
#include <vector>

namespace
{
struct WalkLevel
{
    std::string path;
    std::vector<std::string> names;
    size_t next = 0;
    int depth = 0;
};

// The names in a folder but "." and "..", all of them, in byte order: which names a cut walk
// covers never depends on the order the file system lists them in. Empty when stopped meanwhile.
std::vector<std::string> folderNames (const std::string& folder, bool skipHidden, const PluginFileWalk& walk, bool& stopped)
{
    std::vector<std::string> names;
    if (auto* dir = ::opendir (folder.c_str()))
    {
        for (size_t read = 0;; ++read)
        {
            if ((read & 4095) == 4095 && walk.isAskedToStop())
            {
                stopped = true;
                break;
            }
            const auto* entry = ::readdir (dir);
            if (entry == nullptr)
                break;
            const char* name = entry->d_name;
            if (name[0] == '.' && (skipHidden || name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            names.emplace_back (name);
        }
        ::closedir (dir);
    }
    if (stopped)
        return {};
    std::sort (names.begin(), names.end());
    return names;
}

// Whether a folder lies on a file system of the kernel's own (proc, sys, the devices, and the
// others mounted below them): their entries stand for no plug-in's files and change on every look.
// Told by the file system's type, and for the devices' folder (whose type is that of any memory
// file system) by its device.
bool isPseudoFileSystem (const std::string& folder, const struct stat& info)
{
    static const dev_t devicesFolder = []
    {
        struct stat dev {}, root {};
        const bool mounted = ::stat ("/dev", &dev) == 0 && ::stat ("/", &root) == 0 && dev.st_dev != root.st_dev;
        return mounted ? dev.st_dev : (dev_t) 0;
    }();
    if (devicesFolder != 0 && info.st_dev == devicesFolder)
        return true;
    struct statfs system {};
    if (::statfs (folder.c_str(), &system) != 0)
        return false;
    switch ((unsigned long) system.f_type)
    {
        case 0x9fa0ul:     // proc
        case 0x62656572ul: // sysfs
        case 0x1cd1ul:     // devpts
        case 0x27e0ebul:   // cgroup
        case 0x63677270ul: // cgroup2
        case 0x64626720ul: // debugfs
        case 0x74726163ul: // tracefs
        case 0x73636673ul: // securityfs
        case 0xcafe4a11ul: // bpf
        case 0x6165676cul: // pstore
        case 0x62656570ul: // configfs
        case 0x65735543ul: // fusectl
        case 0x42494e4dul: // binfmt_misc
        case 0xde5e81e4ul: // efivarfs
        case 0x19800202ul: // mqueue
            return true;
        default:
            return false;
    }
}

// The folders above path (to "/"), by device and inode: each holds the root, so a link to one is
// a cycle that would bring in everything beside the root.
std::vector<std::pair<dev_t, ino_t>> foldersAbove (const std::string& path)
{
    std::vector<std::pair<dev_t, ino_t>> above;
    char* real = ::realpath (path.c_str(), nullptr);
    if (real == nullptr)
        return above;
    std::string folder = real;
    std::free (real);
    while (folder.size() > 1)
    {
        const auto slash = folder.rfind ('/');
        folder = slash == 0 || slash == std::string::npos ? std::string ("/") : folder.substr (0, slash);
        struct stat info {};
        if (::stat (folder.c_str(), &info) == 0)
            above.emplace_back (info.st_dev, info.st_ino);
    }
    return above;
}

std::string joinPath (const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() != '/' ? folder + '/' + name : folder + name;
}
} // namespace

std::string_view PluginFileWalk::Entry::name() const noexcept
{
    const auto slash = path.rfind ('/');
    return std::string_view (path).substr (slash == std::string::npos ? 0 : slash + 1);
}

bool PluginFileWalk::currentThreadIsAskedToEnd()
{
    if (juce::Thread::currentThreadShouldExit())
        return true;
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        return job->shouldExit();
    return false;
}

bool PluginFileWalk::isAskedToStop() const
{
    return (endsWithThread && currentThreadIsAskedToEnd()) || (shouldStop != nullptr && shouldStop());
}

PluginFileWalk::End PluginFileWalk::walk (const juce::File& root, const Visit& visit) const
{
    visited = 0;
    const auto rootPath = root.getFullPathName().toStdString();
    struct stat rootInfo {};
    if (rootPath.empty() || ::stat (rootPath.c_str(), &rootInfo) != 0 || ! S_ISDIR (rootInfo.st_mode))
        return End::missing;

    const size_t relativeStart = rootPath.back() == '/' ? rootPath.size() : rootPath.size() + 1;

    // Real folders entered or reported, by device and inode; the folders above the root count as
    // entered.
    std::set<std::pair<dev_t, ino_t>> seen { { rootInfo.st_dev, rootInfo.st_ino } };
    for (const auto& folder : foldersAbove (rootPath))
        seen.insert (folder);
    std::vector<WalkLevel> levels;
    if (isAskedToStop())
        return End::stopped;
    bool stopped = false;
    auto rootNames = folderNames (rootPath, skipHidden, *this, stopped);
    if (stopped)
        return End::stopped;
    levels.push_back ({ rootPath, std::move (rootNames), 0, 0 });

    bool cut = false;
    while (! levels.empty())
    {
        auto& level = levels.back();
        if (level.next >= level.names.size())
        {
            levels.pop_back();
            continue;
        }
        if (isAskedToStop())
            return End::stopped;
        if (visited >= maxEntries)
            return End::cut;

        auto path = joinPath (level.path, level.names[level.next++]);
        const int depth = level.depth + 1;
        struct stat info {};
        if (::stat (path.c_str(), &info) != 0)
        {
            // A dangling link is an entry of its own; a name that went away since the listing is not.
            struct stat link {};
            if (::lstat (path.c_str(), &link) != 0)
                continue;
            info = {};
        }
        ++visited;

        const bool folder = S_ISDIR (info.st_mode);
        if (folder && ! seen.insert ({ info.st_dev, info.st_ino }).second)
            continue;

        const Entry entry { path, std::string_view (path).substr (std::min (relativeStart, path.size())), info, depth };
        if (! visit (entry) || ! folder || isPseudoFileSystem (path, info))
            continue;
        if (depth >= maxDepth)
        {
            cut = true;
            continue;
        }
        auto names = folderNames (path, skipHidden, *this, stopped);
        if (stopped)
            return End::stopped;
        levels.push_back ({ std::move (path), std::move (names), 0, depth });
    }
    return cut ? End::cut : End::complete;
}
