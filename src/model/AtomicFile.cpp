#include "model/AtomicFile.h"
#include "core/AppData.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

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

// A buffered stream on the temporary file's descriptor. It remembers the first failure with the
// system's reason and the furthest byte written, so that finish() can tell a complete file from one
// the storage device cut short.
class DescriptorStream final : public juce::OutputStream
{
public:
    explicit DescriptorStream (int fileDescriptor) : fd (fileDescriptor) { buffer.reserve (bufferSize); }

    bool write (const void* data, size_t numBytes) override
    {
        if (failed)
            return false;
        const auto* bytes = static_cast<const char*> (data);
        if (buffer.size() + numBytes > bufferSize && ! flushBuffer())
            return false;
        if (numBytes >= bufferSize)
        {
            if (! writeAll (fd, bytes, numBytes, reason))
                return setFailed();
        }
        else
        {
            buffer.insert (buffer.end(), bytes, bytes + numBytes);
        }
        position += (juce::int64) numBytes;
        extent = std::max (extent, position);
        return true;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        if (failed || newPosition < 0 || ! flushBuffer())
            return false;
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        {
            reason = systemReason (errno);
            return setFailed();
        }
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }
    void flush() override { flushBuffer(); }

    // Writes what is buffered and checks the file's size against the furthest byte written.
    bool finish()
    {
        if (! flushBuffer())
            return false;
        struct stat info {};
        if (::fstat (fd, &info) != 0)
        {
            reason = systemReason (errno);
            return setFailed();
        }
        if ((juce::int64) info.st_size != extent)
        {
            reason = systemReason (ENOSPC);
            return setFailed();
        }
        return true;
    }

    const juce::String& failure() const noexcept { return reason; }

private:
    static constexpr size_t bufferSize = 65536;

    bool flushBuffer()
    {
        if (failed)
            return false;
        const auto ok = writeAll (fd, buffer.data(), buffer.size(), reason);
        buffer.clear();
        return ok || setFailed();
    }

    bool setFailed()
    {
        failed = true;
        return false;
    }

    int fd;
    std::vector<char> buffer;
    juce::int64 position = 0, extent = 0;
    bool failed = false;
    juce::String reason;
};

// Temporary file, content, sync, rename: the steps every replacement shares. fill writes the
// content to the open temporary file.
bool replaceAtomically (const juce::File& target, juce::String& failureReason, AtomicWriteStep* failedStep,
                        AtomicFileAccess fileAccess, const std::function<bool (int fd, juce::String& reason)>& fill)
{
    failureReason.clear();
    const auto fail = [&failureReason, failedStep] (AtomicWriteStep step, const juce::String& reason)
    {
        failureReason = reason;
        if (failedStep != nullptr)
            *failedStep = step;
        return false;
    };
    if (failedStep != nullptr)
        *failedStep = AtomicWriteStep::none;

    if (target == juce::File() || target.isDirectory())
        return fail (AtomicWriteStep::open, systemReason (EISDIR));
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return fail (AtomicWriteStep::open, systemReason (ENOENT));

    // A file the user made read-only is not replaced behind its back, not even by a process that
    // the system would let write it (root): a file without any write permission bit counts too.
    if (target.existsAsFile())
    {
        if (::access (target.getFullPathName().toRawUTF8(), W_OK) != 0)
            return fail (AtomicWriteStep::open, systemReason (errno));
        struct stat current {};
        if (::stat (target.getFullPathName().toRawUTF8(), &current) == 0 && (current.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return fail (AtomicWriteStep::open, systemReason (EACCES));
    }

    // The clean-up and the making of the temporary file are one step for all writers, so that no
    // clean-up takes a new file before its writer has locked it. The content is written unlocked: a
    // long export never holds up a settings save.
    std::unique_lock<std::mutex> lock (writeMutex());
    removeLeftovers (target);

    mode_t mode = 0666;
    bool exactMode = false;
    struct stat existing {};
    if (fileAccess == AtomicFileAccess::Private || isInsideAppData (target))
    {
        mode = 0600;
        exactMode = true;
    }
    else if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
    {
        mode = existing.st_mode & 07777;
        exactMode = true;
    }
    else if (const int userMask = userFileCreationMask(); userMask >= 0)
    {
        // The process creates privately; a new file of the user's gets the user's own mask.
        mode = 0666 & ~(mode_t) userMask;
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
        return fail (AtomicWriteStep::open, systemReason (errno));

    // Live writers hold their temporary file locked, so that other writers' clean-up leaves it alone.
    (void) ::flock (fd, LOCK_EX | LOCK_NB);
    lock.unlock();

    bool ok = true;
    if (exactMode && ::fchmod (fd, mode) != 0)
        ok = fail (AtomicWriteStep::open, systemReason (errno));

    // The old file stays untouched until the complete new content is on the storage device.
    juce::String reason;
    if (ok && ! fill (fd, reason))
        ok = fail (AtomicWriteStep::content, reason);
    if (ok && ::fsync (fd) != 0)
        ok = fail (AtomicWriteStep::content, systemReason (errno));

    lock.lock();
    if (ok && testHook() && ! testHook() (tempFile))
        ok = fail (AtomicWriteStep::replace, "Write interrupted");

    if (ok && ::rename (tempFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        ok = fail (AtomicWriteStep::replace, systemReason (errno));

    lock.unlock();

    if (! ok)
        ::unlink (tempFile.getFullPathName().toRawUTF8());
    ::close (fd); // the data was synced already: a late close error cannot undo the rename

    if (ok)
        syncFolder (folder); // makes the rename itself durable

    return ok;
}
} // namespace

std::unique_ptr<juce::OutputStream> nonOwningStreamView (juce::OutputStream& stream)
{
    struct View final : juce::OutputStream
    {
        explicit View (juce::OutputStream& s) : out (s) {}
        void flush() override { out.flush(); }
        bool setPosition (juce::int64 position) override { return out.setPosition (position); }
        juce::int64 getPosition() override { return out.getPosition(); }
        bool write (const void* data, size_t numBytes) override { return out.write (data, numBytes); }
        juce::OutputStream& out;
    };
    return std::make_unique<View> (stream);
}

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
    // A carriage return is one byte in UTF-8 and never part of another character's bytes.
    const bool hasReturns = std::memchr (text.toRawUTF8(), '\r', text.getNumBytesAsUTF8()) != nullptr;
    const auto lineFeedsOnly = hasReturns ? text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n') : text;
    return writeBytesFileAtomically (target, lineFeedsOnly.toRawUTF8(), lineFeedsOnly.getNumBytesAsUTF8(), failureReason);
}

bool writeBytesFileAtomically (const juce::File& target, const void* bytes, size_t numBytes)
{
    juce::String ignored;
    return writeBytesFileAtomically (target, bytes, numBytes, ignored);
}

bool writeBytesFileAtomically (const juce::File& target, const void* bytes, size_t numBytes, juce::String& failureReason,
                               AtomicFileAccess fileAccess)
{
    return replaceAtomically (target, failureReason, nullptr, fileAccess, [bytes, numBytes] (int fd, juce::String& reason)
    {
        return writeAll (fd, static_cast<const char*> (bytes), numBytes, reason);
    });
}

bool writeStreamFileAtomically (const juce::File& target, const AtomicStreamWriter& writer, juce::String& failureReason,
                                AtomicWriteStep* failedStep)
{
    return replaceAtomically (target, failureReason, failedStep, AtomicFileAccess::Usual, [&writer] (int fd, juce::String& reason)
    {
        DescriptorStream stream (fd);
        juce::String writerReason;
        const bool written = writer (stream, writerReason);
        const bool flushed = stream.finish();
        if (! flushed)
            reason = stream.failure();
        else if (! written)
            reason = writerReason.isNotEmpty() ? writerReason : juce::String ("The file could not be written");
        return written && flushed;
    });
}
