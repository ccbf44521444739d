#pragma once

// File-descriptor helpers shared by the workspace tools' handlers (their .cpp files only).

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <juce_core/juce_core.h>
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

// Reads to the end, retrying interrupted reads: 0 when done, the errno of a failed read, or -1
// once more than limit bytes came (out then holds what was read so far).
inline int readAllBytes (int fd, juce::MemoryBlock& out, int64_t limit)
{
    char buffer[65536];
    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        out.append (buffer, (size_t) got);
        if ((int64_t) out.getSize() > limit)
            return -1;
    }
}
} // namespace WorkspaceTools
