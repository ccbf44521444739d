#include "model/AtomicFile.h"
#include "core/AppData.h"
#include "platform/RegularFileOpen.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cerrno>
#include <cstring>
#include <string>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Temporary files are named ".velmora-<pid>-<16 hex digits>.tmp" whatever the target's name: a
// short fixed pattern, so that a target whose name is at the file system's limit (255 bytes) can
// still be replaced in place, and so that leftovers of any target are known by their name alone.
constexpr const char* temporaryPrefix = ".velmora-";
constexpr const char* temporarySuffix = ".tmp";
constexpr const char* legacyInfix = ".tmp-"; // earlier versions: ".<name>.tmp-<random>"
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

// The wall-clock time at which this process began (a forked child has its own), from the kernel's
// start tick. Called under the write mutex.
struct timespec processStartTime()
{
    static pid_t cachedFor = 0;
    static struct timespec cached {};
    if (cachedFor == ::getpid())
        return cached;

    cachedFor = ::getpid();
    ::clock_gettime (CLOCK_REALTIME, &cached); // fallback: the first write of this process
    char text[1024] {};
    const int fd = ::open ("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return cached;
    const auto n = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    const char* fields = n > 0 ? std::strrchr (text, ')') : nullptr;
    if (fields == nullptr)
        return cached;

    // After the command's closing parenthesis come the state (field 3) and so on; the start time is
    // field 22, in clock ticks since boot.
    unsigned long long startTicks = 0;
    int field = 2;
    for (const char* c = fields + 1; *c != 0 && field < 22; ++c)
        if (*c == ' ' && ++field == 22)
            startTicks = std::strtoull (c + 1, nullptr, 10);
    const long ticksPerSecond = ::sysconf (_SC_CLK_TCK);
    struct timespec now {}, sinceBoot {};
    if (field != 22 || ticksPerSecond <= 0 || ::clock_gettime (CLOCK_REALTIME, &now) != 0
        || ::clock_gettime (CLOCK_BOOTTIME, &sinceBoot) != 0)
        return cached;

    const auto ageNs = ((long double) sinceBoot.tv_sec - (long double) startTicks / ticksPerSecond) * 1.0e9L + sinceBoot.tv_nsec;
    const auto startNs = (long double) now.tv_sec * 1.0e9L + now.tv_nsec - std::max (ageNs, 0.0L);
    cached.tv_sec = (time_t) (startNs / 1.0e9L);
    cached.tv_nsec = (long) (startNs - (long double) cached.tv_sec * 1.0e9L);
    return cached;
}

// The pid in a name of the temporary-file pattern, or 0 when the name is not of it.
pid_t creatorOfTemporaryName (const char* name)
{
    const auto prefixLength = std::strlen (temporaryPrefix), suffixLength = std::strlen (temporarySuffix);
    const auto length = std::strlen (name);
    if (length < prefixLength + 1 + 1 + 16 + suffixLength || std::strncmp (name, temporaryPrefix, prefixLength) != 0
        || std::strcmp (name + length - suffixLength, temporarySuffix) != 0)
        return 0;

    const char* c = name + prefixLength;
    long long pid = 0;
    for (; *c >= '0' && *c <= '9' && pid < INT_MAX; ++c)
        pid = pid * 10 + (*c - '0');
    if (c == name + prefixLength || *c != '-' || pid <= 0 || pid >= INT_MAX)
        return 0;
    const char* hex = c + 1;
    if (name + length - suffixLength - hex != 16)
        return 0;
    for (int i = 0; i < 16; ++i)
        if (! std::isxdigit ((unsigned char) hex[i]))
            return 0;
    return (pid_t) pid;
}

bool isBefore (const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Which temporary files a clean-up takes (besides: of the pattern, regular, not held by a writer).
struct LeftoverRule
{
    enum class Kind
    {
        leftBehind,   // older than this process, of an ended process, or older than a minute
        ofProcess,    // made by the process `creator`, this user's
        ofEndedProcess // made by a process that no longer runs, this user's
    };
    Kind kind = Kind::leftBehind;
    pid_t creator = 0;
    std::string legacyPrefix; // leftBehind: the target's temporary files of the earlier pattern too
};

bool processHasEnded (pid_t pid)
{
    return pid > 0 && pid != ::getpid() && ::kill (pid, 0) != 0 && errno == ESRCH;
}

// Removes the temporary files of this program in a folder that no writer is working on any more:
// a writer keeps an exclusive flock on its temporary file until it is renamed or removed, and this
// process takes the lock before the write mutex is let go. Under the usual rule a file without the
// lock counts as left behind when it is older than this process, when the process that made it is
// gone, or when it is more than a minute old (the short moment between another process's open and
// its lock). Entries are opened without following links or blocking. Called under the write mutex.
int removeLeftoversAt (int folderFd, const LeftoverRule& rule)
{
    const auto& legacyPrefix = rule.legacyPrefix;
    const int listFd = ::openat (folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir (listFd) : nullptr;
    if (dir == nullptr)
    {
        if (listFd >= 0)
            ::close (listFd);
        return 0;
    }
    int removed = 0;

    // The start is known to a clock tick (10 ms) and file times come from the kernel's coarse clock,
    // a tick behind: a file is taken as older than this process only with a margin of both, or one
    // written in the process's first moments would count as a leftover.
    auto started = processStartTime();
    constexpr long marginNs = 50'000'000;
    if (started.tv_nsec >= marginNs)
        started.tv_nsec -= marginNs;
    else
    {
        started.tv_sec -= 1;
        started.tv_nsec += 1'000'000'000 - marginNs;
    }
    const auto now = ::time (nullptr);
    while (const auto* entry = ::readdir (dir))
    {
        const pid_t creator = creatorOfTemporaryName (entry->d_name);
        const bool legacy = ! legacyPrefix.empty() && std::strncmp (entry->d_name, legacyPrefix.c_str(), legacyPrefix.size()) == 0;
        if (creator == 0 && ! legacy)
            continue;

        if (rule.kind != LeftoverRule::Kind::leftBehind
            && (creator == 0 || (rule.kind == LeftoverRule::Kind::ofProcess ? creator != rule.creator : ! processHasEnded (creator))))
            continue;

        const int fd = velmora::platform::openRegularFileAt (folderFd, entry->d_name, O_RDONLY);
        if (fd < 0)
            continue;

        struct stat info {};
        if (::fstat (fd, &info) == 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            bool take = info.st_uid == ::geteuid();
            if (rule.kind == LeftoverRule::Kind::leftBehind)
            {
                const bool olderThanThisProcess = isBefore (info.st_mtim, started);
                const bool old = now - info.st_mtime > leftoverAgeSeconds;
                take = legacy || olderThanThisProcess || processHasEnded (creator) || old;
            }
            if (take && ::unlinkat (folderFd, entry->d_name, 0) == 0)
                ++removed;
        }
        ::close (fd);
    }
    ::closedir (dir);
    return removed;
}

// A folder given by its path, opened without following a link at its last step, for a clean-up.
int removeLeftoversIn (const juce::File& folder, const LeftoverRule& rule)
{
    const int folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    const int removed = removeLeftoversAt (folderFd, rule);
    ::close (folderFd);
    return removed;
}

void removeLeftovers (const juce::File& folder, const juce::File& target)
{
    const int folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    LeftoverRule rule;
    if (target != juce::File())
        rule.legacyPrefix = ("." + target.getFileName() + legacyInfix).toStdString();
    removeLeftoversAt (folderFd, rule);
    ::close (folderFd);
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

// The path of an open folder (for the test hook and messages).
juce::File folderPath (int folderFd)
{
    char link[64], path[PATH_MAX + 1] {};
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", folderFd);
    const auto n = ::readlink (link, path, PATH_MAX);
    return n > 0 ? juce::File (juce::String::fromUTF8 (path, (int) n)) : juce::File();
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

// The part every replacement shares, relative to an open folder: make the temporary file (under
// the write mutex, which the caller holds and which is let go while the content is written), write
// it with fill, sync it, rename it over the target (or, without replaceExisting, place it only where
// nothing is), sync the folder.
bool replaceInFolder (int folderFd, const std::string& targetName, std::unique_lock<std::mutex>& lock, mode_t mode,
                      bool exactMode, bool replaceExisting, juce::String& failureReason, AtomicWriteStep* failedStep,
                      const std::function<bool (int fd, juce::String& reason)>& fill)
{
    const auto fail = [&failureReason, failedStep] (AtomicWriteStep step, const juce::String& reason)
    {
        failureReason = reason;
        if (failedStep != nullptr)
            *failedStep = step;
        return false;
    };

    std::string tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        char name[64];
        std::snprintf (name, sizeof (name), "%s%d-%016llx%s", temporaryPrefix, (int) ::getpid(),
                       (unsigned long long) juce::Random::getSystemRandom().nextInt64(), temporarySuffix);
        tempName = name;
        fd = ::openat (folderFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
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
    if (ok && testHook() && ! testHook() (folderPath (folderFd).getChildFile (tempName)))
        ok = fail (AtomicWriteStep::replace, "Write interrupted");

    if (ok && ::renameat2 (folderFd, tempName.c_str(), folderFd, targetName.c_str(), replaceExisting ? 0u : RENAME_NOREPLACE) != 0)
        ok = fail (AtomicWriteStep::replace, systemReason (errno));

    lock.unlock();

    if (! ok)
        ::unlinkat (folderFd, tempName.c_str(), 0);
    ::close (fd); // the data was synced already: a late close error cannot undo the rename

    if (ok)
        (void) ::fsync (folderFd); // makes the rename itself durable

    return ok;
}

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
    removeLeftovers (folder, target);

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

    const int folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return fail (AtomicWriteStep::open, systemReason (errno));
    const bool ok = replaceInFolder (folderFd, target.getFileName().toStdString(), lock, mode, exactMode, true, failureReason,
                                     failedStep, fill);
    ::close (folderFd);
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

juce::String atomicTemporaryPrefix (const juce::File&)
{
    return temporaryPrefix;
}

void removeStaleTemporaryFiles (const juce::File& folder)
{
    const std::lock_guard<std::mutex> lock (writeMutex());
    removeLeftovers (folder, {});
}

int removeTemporaryFilesOfProcess (const juce::File& folder, pid_t creator)
{
    if (creator <= 0)
        return 0;
    const std::lock_guard<std::mutex> lock (writeMutex());
    return removeLeftoversIn (folder, { LeftoverRule::Kind::ofProcess, creator, {} });
}

int removeTemporaryFilesOfEndedProcesses (const juce::File& folder)
{
    const std::lock_guard<std::mutex> lock (writeMutex());
    return removeLeftoversIn (folder, { LeftoverRule::Kind::ofEndedProcess, 0, {} });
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
    // A carriage return is one byte in UTF-8 and never part of another character's bytes. Replaced
    // in one pass over the bytes: juce::String::replace copies the whole text at each match.
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    if (std::memchr (bytes, '\r', size) == nullptr)
        return writeBytesFileAtomically (target, bytes, size, failureReason);
    std::string lineFeedsOnly;
    lineFeedsOnly.reserve (size);
    for (size_t i = 0; i < size; ++i)
    {
        if (bytes[i] != '\r')
            lineFeedsOnly += bytes[i];
        else if (i + 1 == size || bytes[i + 1] != '\n')
            lineFeedsOnly += '\n';
    }
    return writeBytesFileAtomically (target, lineFeedsOnly.data(), lineFeedsOnly.size(), failureReason);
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

namespace
{
// The content step of the stream writers: the writer on a buffered stream, then the size check.
std::function<bool (int, juce::String&)> streamContent (const AtomicStreamWriter& writer)
{
    return [&writer] (int fd, juce::String& reason)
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
    };
}
} // namespace

bool writeStreamFileAtomically (const juce::File& target, const AtomicStreamWriter& writer, juce::String& failureReason,
                                AtomicWriteStep* failedStep)
{
    return replaceAtomically (target, failureReason, failedStep, AtomicFileAccess::Usual, streamContent (writer));
}

bool writeStreamFileAtomicallyAt (const AtomicFolderTarget& target, const AtomicStreamWriter& writer, juce::String& failureReason,
                                  AtomicWriteStep* failedStep)
{
    failureReason.clear();
    if (failedStep != nullptr)
        *failedStep = AtomicWriteStep::none;
    const auto fail = [&failureReason, failedStep] (int error)
    {
        failureReason = systemReason (error);
        if (failedStep != nullptr)
            *failedStep = AtomicWriteStep::open;
        return false;
    };

    const auto& name = target.name;
    if (target.folderFd < 0 || name.empty() || name == "." || name == ".." || name.find ('/') != std::string::npos)
        return fail (EINVAL);

    // The same refusals as for a path: a folder, a file this process may not write or one without
    // any write permission bit.
    struct stat existing {};
    const bool exists = ::fstatat (target.folderFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR (existing.st_mode))
        return fail (EISDIR);
    if (exists && S_ISREG (existing.st_mode))
    {
        if (::faccessat (target.folderFd, name.c_str(), W_OK, 0) != 0)
            return fail (errno);
        if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return fail (EACCES);
    }

    const auto mode = (mode_t) (target.keepExistingMode && exists && S_ISREG (existing.st_mode) ? existing.st_mode & 07777
                                                                                                : target.newFileMode & 07777);
    std::unique_lock<std::mutex> lock (writeMutex());
    removeLeftoversAt (target.folderFd, LeftoverRule {});
    return replaceInFolder (target.folderFd, name, lock, mode, true, target.replaceExisting, failureReason, failedStep,
                            streamContent (writer));
}
