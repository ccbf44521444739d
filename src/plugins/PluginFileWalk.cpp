#include "plugins/PluginFileWalk.h"

#include <algorithm>
#include <dirent.h>
#include <limits>
#include <set>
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

// The names in a folder but "." and "..", in byte order; at most `most` of them are read, so a
// folder of millions of entries costs no more than the walk may visit.
std::vector<std::string> folderNames (const std::string& folder, size_t most, bool skipHidden)
{
    std::vector<std::string> names;
    if (auto* dir = ::opendir (folder.c_str()))
    {
        while (names.size() < most)
        {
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
    std::sort (names.begin(), names.end());
    return names;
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
    const size_t namesRead = maxEntries < std::numeric_limits<size_t>::max() ? maxEntries + 1 : maxEntries;

    // Real folders entered or reported, by device and inode.
    std::set<std::pair<dev_t, ino_t>> seen { { rootInfo.st_dev, rootInfo.st_ino } };
    std::vector<WalkLevel> levels;
    if (isAskedToStop())
        return End::stopped;
    levels.push_back ({ rootPath, folderNames (rootPath, namesRead, skipHidden), 0, 0 });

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
        if (! visit (entry) || ! folder)
            continue;
        if (depth >= maxDepth)
        {
            cut = true;
            continue;
        }
        auto names = folderNames (path, namesRead, skipHidden);
        levels.push_back ({ std::move (path), std::move (names), 0, depth });
    }
    return cut ? End::cut : End::complete;
}
