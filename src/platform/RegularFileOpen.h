#pragma once

#include <sys/types.h>

// Opens a record or log file without waiting and only when it is a regular file: whatever stands
// at the path (a FIFO with no reader, a device, a folder, a link) never holds the caller up and is
// never written. The open adds O_NONBLOCK, O_NOFOLLOW and O_CLOEXEC to flags, checks what was
// opened with fstat and clears O_NONBLOCK again (unless the caller asked for it); -1 when the path
// cannot be opened or is no regular file (errno: the open's, EISDIR for a folder, EINVAL otherwise). Async-signal-safe (open, fstat, fcntl, close
// only): the crash handler and the quit watchdog use it.
namespace velmora::platform
{
int openRegularFile (const char* path, int flags, mode_t mode = 0600) noexcept;
int openRegularFileAt (int folderFd, const char* name, int flags, mode_t mode = 0600) noexcept;
} // namespace velmora::platform
