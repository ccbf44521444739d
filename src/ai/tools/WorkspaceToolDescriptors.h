#pragma once

// File-descriptor helpers shared by the workspace tools' handlers (their .cpp files only).

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace WorkspaceTools
{
// Closes the descriptor on scope exit (-1: none).
struct ScopedDescriptor
{
    int fd = -1;
    ScopedDescriptor() = default;
    explicit ScopedDescriptor (int f) : fd (f) {}
    ScopedDescriptor (const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator= (const ScopedDescriptor&) = delete;
    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

// Writes every byte, retrying interrupted writes; false on any other failure.
inline bool writeAllBytes (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= (size_t) written;
    }
    return true;
}
} // namespace WorkspaceTools
