#include "platform/RegularFileOpen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Set while this opener opens, so that a record of the opens a process makes (the tests' preload
// library) can tell the opener's own from every other. Read through the exported function below;
// initial-exec: the crash handler opens through here.
namespace
{
__attribute__ ((tls_model ("initial-exec"))) thread_local int regularFileOpenerDepth = 0;

struct RegularFileOpenerMark
{
    RegularFileOpenerMark() noexcept { ++regularFileOpenerDepth; }
    ~RegularFileOpenerMark() { --regularFileOpenerDepth; }
    RegularFileOpenerMark (const RegularFileOpenerMark&) = delete;
    RegularFileOpenerMark& operator= (const RegularFileOpenerMark&) = delete;
};
} // namespace

extern "C" __attribute__ ((visibility ("default"), used)) int velmoraRegularFileOpening() noexcept
{
    return regularFileOpenerDepth;
}

namespace velmora::platform
{
int openRegularFileAt (int folderFd, const char* name, int flags, mode_t mode) noexcept
{
    if (name == nullptr || name[0] == 0)
    {
        errno = ENOENT;
        return -1;
    }
    const int fd = [&]
    {
        const RegularFileOpenerMark opening;
        return ::openat (folderFd, name, flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode);
    }();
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

const char* kindOfNonRegular (mode_t mode) noexcept
{
    if (S_ISREG (mode))
        return nullptr;
    if (S_ISFIFO (mode))
        return "a named pipe";
    if (S_ISSOCK (mode))
        return "a socket";
    if (S_ISCHR (mode))
        return "a character device";
    if (S_ISBLK (mode))
        return "a block device";
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISLNK (mode))
        return "a symbolic link";
    return "of an unknown kind";
}

namespace
{
juce::String refusalOf (mode_t mode)
{
    const auto* kind = kindOfNonRegular (mode);
    return kind != nullptr ? juce::String ("not a regular file (") + kind + ")" : juce::String();
}

juce::String refusalOfError (int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return "the file does not exist";
    return juce::String ("it cannot be opened (") + juce::String (std::strerror (error)) + ")";
}

// The checked descriptor of the file, or -1 with reason set. What stands at the path is looked at
// before anything is opened, and what was opened is looked at again: the path may have been
// replaced in between.
int openChecked (const juce::File& file, juce::String& reason, struct stat& info)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
    {
        reason = refusalOfError (ENOENT);
        return -1;
    }
    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        reason = refusalOfError (errno);
        return -1;
    }
    if (reason = refusalOf (info.st_mode); reason.isNotEmpty())
        return -1;

    const int fd = [&]
    {
        const RegularFileOpenerMark opening;
        return ::open (path.toRawUTF8(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }();
    if (fd < 0)
    {
        reason = refusalOfError (errno);
        return -1;
    }
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        reason = refusalOf (info.st_mode);
        if (reason.isEmpty())
            reason = refusalOfError (errno);
        ::close (fd);
        return -1;
    }
    const int status = ::fcntl (fd, F_GETFL);
    if (status >= 0)
        (void) ::fcntl (fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

class CheckedFileStream final : public juce::InputStream
{
public:
    CheckedFileStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}
    ~CheckedFileStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    juce::int64 getPosition() override { return position; }
    bool isExhausted() override { return position >= length; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        // Until the count or the end, as the framework's file stream reads.
        int done = 0;
        while (done < maxBytes)
        {
            const auto got = ::read (fd, static_cast<char*> (destination) + done, (size_t) (maxBytes - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return done > 0 ? done : -1;
            if (got == 0)
                break;
            done += (int) got;
            position += got;
        }
        return done;
    }

private:
    const int fd;
    const juce::int64 length;
    juce::int64 position = 0;
};
} // namespace

juce::String regularFileRefusal (const juce::File& file)
{
    struct stat info {};
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return refusalOfError (ENOENT);
    if (::stat (path.toRawUTF8(), &info) != 0)
        return refusalOfError (errno);
    return refusalOf (info.st_mode);
}

bool isNoRegularFile (const juce::File& file)
{
    struct stat info {};
    const auto path = file.getFullPathName();
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode);
}

bool isFolder (const juce::File& file)
{
    struct stat info {};
    const auto path = file.getFullPathName();
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

std::unique_ptr<juce::InputStream> openRegularFileStream (const juce::File& file, juce::String& reason)
{
    reason.clear();
    struct stat info {};
    const int fd = openChecked (file, reason, info);
    if (fd < 0)
        return nullptr;
    return std::make_unique<CheckedFileStream> (fd, (juce::int64) info.st_size);
}

juce::String readRegularFile (const juce::File& file, juce::MemoryBlock& bytes, size_t& textSize, juce::int64 maxBytes,
                              size_t padding)
{
    bytes.reset();
    textSize = 0;
    juce::String reason;
    struct stat info {};
    const int fd = openChecked (file, reason, info);
    if (fd < 0)
        return reason;

    // Sized by what the check saw, read to the end: the file may grow or shrink meanwhile.
    const auto tooLarge = [maxBytes] { return "it is too large (more than " + juce::String (maxBytes) + " bytes)"; };
    size_t total = 0;
    if ((juce::int64) info.st_size > maxBytes)
        reason = tooLarge();
    else
        bytes.setSize ((size_t) info.st_size + 1 + padding, false);
    while (reason.isEmpty())
    {
        if (total + 1 + padding > bytes.getSize())
            bytes.setSize (total + 1 + padding + juce::jmax<size_t> (total / 2, 1 << 16), false);
        const auto room = bytes.getSize() - padding - total;
        const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + total, juce::jmin<size_t> (room, 1u << 30));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            reason = juce::String ("it could not be read (") + juce::String (std::strerror (errno)) + ")";
        else if (got == 0)
            break;
        else if ((juce::int64) (total + (size_t) got) > maxBytes)
            reason = tooLarge();
        else
            total += (size_t) got;
    }
    ::close (fd);
    if (reason.isNotEmpty())
    {
        bytes.reset();
        return reason;
    }
    bytes.setSize (total + padding, false);
    if (padding > 0)
        std::memset (static_cast<char*> (bytes.getData()) + total, 0, padding);
    textSize = total;
    return {};
}
} // namespace velmora::platform
