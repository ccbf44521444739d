#include "platform/RegularFileOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform
{
int openRegularFileAt (int folderFd, const char* name, int flags, mode_t mode) noexcept
{
    if (name == nullptr || name[0] == 0)
    {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::openat (folderFd, name, flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        const int error = S_ISDIR (info.st_mode) ? EISDIR : EINVAL;
        ::close (fd);
        errno = error;
        return -1;
    }

    // A regular file never blocks; the flag goes so that later writes behave as usual.
    if ((flags & O_NONBLOCK) == 0)
    {
        const int status = ::fcntl (fd, F_GETFL);
        if (status >= 0)
            (void) ::fcntl (fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

int openRegularFile (const char* path, int flags, mode_t mode) noexcept
{
    return openRegularFileAt (AT_FDCWD, path, flags, mode);
}
} // namespace velmora::platform
