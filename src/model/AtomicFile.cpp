#include "model/AtomicFile.h"
#include "core/AppData.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* temporaryInfix = ".tmp-";
constexpr time_t leftoverAgeSeconds = 60;

std::mutex& writeMutex()
{
    static std::mutex m;
    return m;
}

AtomicWriteHook& testHook()
{
    static AtomicWriteHook hook;
    return hook;
}

juce::String systemReason (int error)
{
    return juce::String (std::strerror (error));
}

bool isInsideAppData (const juce::File& target)
{
    const auto appData = appDataDirectory();
    return target.getParentDirectory() == appData || target.isAChildOf (appData);
}

// Removes ".<name>.tmp-*" files of this target that no live writer holds (a writer keeps an
// exclusive flock on its temporary file until it is renamed or removed), or that are older than
// a minute.
void removeLeftovers (const juce::File& target)
{
    const auto folder = target.getParentDirectory().getFullPathName().toStdString();
    const auto prefix = atomicTemporaryPrefix (target).toStdString();

    DIR* dir = ::opendir (folder.c_str());
    if (dir == nullptr)
        return;

    const auto now = ::time (nullptr);
    while (const auto* entry = ::readdir (dir))
    {
        if (std::strncmp (entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;

        const auto path = folder + "/" + entry->d_name;
        const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;

        struct stat info {};
        const bool regular = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
        const bool old = regular && now - info.st_mtime > leftoverAgeSeconds;
        const bool abandoned = regular && ::flock (fd, LOCK_EX | LOCK_NB) == 0;
        if (old || abandoned)
            ::unlink (path.c_str());
        ::close (fd);
    }
    ::closedir (dir);
}

bool writeAll (int fd, const char* data, size_t size, juce::String& reason)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            reason = systemReason (errno);
            return false;
        }
        if (n == 0)
        {
            reason = systemReason (ENOSPC);
            return false;
        }
        data += n;
        size -= (size_t) n;
    }
    return true;
}

void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        (void) ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

juce::String atomicTemporaryPrefix (const juce::File& target)
{
    return "." + target.getFileName() + temporaryInfix;
}

void setAtomicWriteHookForTesting (AtomicWriteHook hook)
{
    const std::lock_guard<std::mutex> lock (writeMutex());
    testHook() = std::move (hook);
}

bool writeTextFileAtomically (const juce::File& target, const juce::String& text)
{
    juce::String ignored;
    return writeTextFileAtomically (target, text, ignored);
}

bool writeTextFileAtomically (const juce::File& target, const juce::String& text, juce::String& failureReason)
{
    const auto lineFeedsOnly = text.containsChar ('\r') ? text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n')
                                                        : text;
    return writeBytesFileAtomically (target, lineFeedsOnly.toRawUTF8(), lineFeedsOnly.getNumBytesAsUTF8(), failureReason);
}

bool writeBytesFileAtomically (const juce::File& target, const void* bytes, size_t numBytes)
{
    juce::String ignored;
    return writeBytesFileAtomically (target, bytes, numBytes, ignored);
}

bool writeBytesFileAtomically (const juce::File& target, const void* bytes, size_t numBytes, juce::String& failureReason)
{
    const std::lock_guard<std::mutex> lock (writeMutex());
    failureReason.clear();

    if (target == juce::File() || target.isDirectory())
    {
        failureReason = systemReason (EISDIR);
        return false;
    }
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
    {
        failureReason = systemReason (ENOENT);
        return false;
    }

    removeLeftovers (target);

    mode_t mode = 0666;
    bool exactMode = false;
    struct stat existing {};
    if (isInsideAppData (target))
    {
        mode = 0600;
        exactMode = true;
    }
    else if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
    {
        mode = existing.st_mode & 07777;
        exactMode = true;
    }

    juce::File tempFile;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        tempFile = folder.getChildFile (atomicTemporaryPrefix (target)
                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        fd = ::open (tempFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        failureReason = systemReason (errno);
        return false;
    }

    // Live writers hold their temporary file locked, so that other writers' clean-up leaves it alone.
    (void) ::flock (fd, LOCK_EX | LOCK_NB);

    bool ok = true;
    if (exactMode && ::fchmod (fd, mode) != 0)
    {
        failureReason = systemReason (errno);
        ok = false;
    }

    // The old file stays untouched until the complete new text is on the storage device.
    ok = ok && writeAll (fd, static_cast<const char*> (bytes), numBytes, failureReason);
    if (ok && ::fsync (fd) != 0)
    {
        failureReason = systemReason (errno);
        ok = false;
    }

    if (ok && testHook() && ! testHook() (tempFile))
    {
        failureReason = "Write interrupted";
        ok = false;
    }

    if (ok && ::rename (tempFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        failureReason = systemReason (errno);
        ok = false;
    }

    if (! ok)
        ::unlink (tempFile.getFullPathName().toRawUTF8());
    ::close (fd); // the data was synced already: a late close error cannot undo the rename

    if (ok)
        syncFolder (folder); // makes the rename itself durable

    return ok;
}
