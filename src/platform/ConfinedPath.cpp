#include "platform/ConfinedPath.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace velmora::platform
{
namespace
{
std::vector<std::string> splitConfinedPath (const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size())
    {
        auto end = path.find ('/', start);
        if (end == std::string::npos)
            end = path.size();
        auto part = path.substr (start, end - start);
        if (! part.empty() && part != ".")
            parts.push_back (std::move (part));
        start = end + 1;
    }
    return parts;
}

ConfinedResult confinedFailure (int error)
{
    if (error == EXDEV || error == ELOOP)
        return { ConfinedStatus::outside, error };
    if (error == ENOENT)
        return { ConfinedStatus::missing, error };
    return { ConfinedStatus::failed, error };
}

// -1 unknown, 0 unavailable (no kernel support or a seccomp filter), 1 usable.
std::atomic<int> openat2Usable { -1 };

constexpr int maxOpenat2Attempts = 1000;

int callOpenat2 (int dirFd, const char* path, int flags, mode_t mode)
{
    open_how how {};
    how.flags = (unsigned long long) (flags | O_CLOEXEC);
    how.mode = (how.flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // With ".." in the path (or in a link's target), the kernel gives up with EAGAIN when any
    // rename or mount happens meanwhile anywhere on the system, asking for another try.
    for (int attempt = 0;; ++attempt)
    {
        const int fd = (int) syscall (SYS_openat2, dirFd, path, &how, sizeof (how));
        if (fd >= 0 || errno != EAGAIN || attempt == maxOpenat2Attempts)
            return fd;
        if (attempt >= 8)
            sched_yield();
    }
}

// The walk: every folder component opened without following links; a link anywhere is refused.
int walkOpen (int rootFd, const std::vector<std::string>& parts, int flags, mode_t mode)
{
    int current = fcntl (rootFd, F_DUPFD_CLOEXEC, 0);
    if (current < 0)
        return -1;
    if (parts.empty())
    {
        int fd = openat (current, ".", flags | O_CLOEXEC, mode);
        int saved = errno;
        close (current);
        errno = saved;
        return fd;
    }
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (parts[i] == "..")
        {
            close (current);
            errno = EXDEV;
            return -1;
        }
        const bool last = i + 1 == parts.size();
        struct stat info {};
        if (fstatat (current, parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (info.st_mode))
        {
            close (current);
            errno = ELOOP;
            return -1;
        }
        const int stepFlags = last ? (flags | O_NOFOLLOW | O_CLOEXEC) : (O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int next = openat (current, parts[i].c_str(), stepFlags, mode);
        const int saved = errno;
        close (current);
        if (next < 0)
        {
            errno = saved;
            return -1;
        }
        if ((stepFlags & O_PATH) != 0)
        {
            struct stat opened {};
            if (fstat (next, &opened) == 0 && S_ISLNK (opened.st_mode))
            {
                close (next);
                errno = ELOOP;
                return -1;
            }
        }
        current = next;
    }
    return current;
}
} // namespace

void setConfinedWalkOnly (bool walkOnly)
{
    openat2Usable.store (walkOnly ? 0 : -1);
}

std::string normaliseRelative (const std::string& path, bool* hasDotDot)
{
    std::string joined;
    bool dotDot = false;
    for (const auto& part : splitConfinedPath (path))
    {
        dotDot = dotDot || part == "..";
        if (! joined.empty())
            joined += '/';
        joined += part;
    }
    if (hasDotDot != nullptr)
        *hasDotDot = dotDot;
    return joined;
}

ConfinedRoot::ConfinedRoot (const std::string& rootPath)
    : rootFd (::open (rootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
}

ConfinedRoot::~ConfinedRoot()
{
    if (rootFd >= 0)
        close (rootFd);
}

ConfinedResult ConfinedRoot::open (const std::string& relativePath, int flags, mode_t mode, int* fd) const
{
    *fd = -1;
    if (rootFd < 0)
        return { ConfinedStatus::failed, EBADF };
    const auto parts = splitConfinedPath (relativePath);
    for (const auto& part : parts)
        if (part == "..")
            return { ConfinedStatus::outside, EXDEV };

    std::string joined = normaliseRelative (relativePath, nullptr);
    if (joined.empty())
        joined = ".";

    if (openat2Usable.load() != 0)
    {
        int result = callOpenat2 (rootFd, joined.c_str(), flags, mode);
        if (result >= 0)
        {
            openat2Usable.store (1);
            *fd = result;
            return { ConfinedStatus::ok, 0 };
        }
        const int error = errno;
        if (! ((error == ENOSYS || error == EPERM) && openat2Usable.load() != 1))
            return confinedFailure (error);
        openat2Usable.store (0);
    }

    int result = walkOpen (rootFd, parts, flags, mode);
    if (result < 0)
        return confinedFailure (errno);
    *fd = result;
    return { ConfinedStatus::ok, 0 };
}

ConfinedResult ConfinedRoot::stat (const std::string& relativePath, struct stat* out) const
{
    int fd = -1;
    auto result = open (relativePath, O_PATH, 0, &fd);
    if (result.status != ConfinedStatus::ok)
        return result;
    const bool ok = fstat (fd, out) == 0;
    const int error = errno;
    close (fd);
    return ok ? ConfinedResult { ConfinedStatus::ok, 0 } : ConfinedResult { ConfinedStatus::failed, error };
}

ConfinedResult ConfinedRoot::openParent (const std::string& relativePath, int* dirFd, std::string* leaf) const
{
    *dirFd = -1;
    leaf->clear();
    auto parts = splitConfinedPath (relativePath);
    std::string parent;
    if (! parts.empty())
    {
        *leaf = parts.back();
        if (*leaf == "..")
            return { ConfinedStatus::outside, EXDEV };
        parts.pop_back();
        for (const auto& part : parts)
            parent += (parent.empty() ? "" : "/") + part;
    }
    return open (parent, O_PATH | O_DIRECTORY, 0, dirFd);
}

ConfinedResult ConfinedRoot::makeDirectories (const std::string& relativePath, mode_t mode) const
{
    const auto parts = splitConfinedPath (relativePath);
    std::string prefix;
    for (const auto& part : parts)
    {
        if (part == "..")
            return { ConfinedStatus::outside, EXDEV };
        int parentFd = -1;
        auto opened = open (prefix, O_PATH | O_DIRECTORY, 0, &parentFd);
        if (opened.status != ConfinedStatus::ok)
            return opened;
        const bool made = mkdirat (parentFd, part.c_str(), mode) == 0;
        const int error = errno;
        close (parentFd);
        if (! made && error != EEXIST)
            return confinedFailure (error);
        prefix += (prefix.empty() ? "" : "/") + part;
    }
    // The whole path must now be a folder beneath the root (an existing link leading out fails).
    int fd = -1;
    auto final = open (prefix, O_PATH | O_DIRECTORY, 0, &fd);
    if (final.status == ConfinedStatus::ok)
        close (fd);
    return final;
}
} // namespace velmora::platform
