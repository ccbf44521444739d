#include "CrashRecord.h"
#include "RegularFileOpen.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::platform
{
namespace
{
constexpr int handledSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
constexpr int numHandledSignals = (int) (sizeof (handledSignals) / sizeof (handledSignals[0]));
constexpr int olderRecordsKept = 4;

struct sigaction previousActions[numHandledSignals];
std::atomic<bool> installed { false };

// Prepared at install time; the handler only reads them.
char appDataPath[PATH_MAX];
char dumpFolderPath[PATH_MAX];
char crashLogPath[PATH_MAX];
char recoveryPath[PATH_MAX];
char recoveryTempPath[PATH_MAX + 16];
std::atomic<long> utcOffsetSeconds { 0 };

alignas (16) char alternateStack[64 * 1024];

std::atomic<pid_t> recordOwner { 0 };
std::atomic<bool> recordInProgress { false };

// ---- the call in progress (noteCallInProgress) ------------------------------------------------
// Written by the calling thread while callNoted is clear; the handler reads them only while it is set.
char callWhat[512];
char callLinePath[PATH_MAX];
char callLine[512];
std::atomic<pid_t> callThread { 0 }; // 0: no call noted

// ---- emergency snapshot ------------------------------------------------------------------
struct Snapshot
{
    size_t size;
    char data[1];
};

std::atomic<Snapshot*> currentSnapshot { nullptr };
std::mutex publishMutex;
// A snapshot replaced while the handler writes it on another thread must stay readable for a
// while, so replaced snapshots are freed only several publications later.
Snapshot* retired[4] {};
int retiredNext = 0;

// ---- scratch of the thread that writes the record (one per process, see recordOwner) -------------
void* frames[64];
char backtraceText[48 * 1024];
size_t backtraceLength = 0;
char recordPath[PATH_MAX + 64];

// ---- async-signal-safe helpers ---------------------------------------------------------------
size_t lengthOf (const char* s) noexcept
{
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

bool copyPath (char* dest, size_t capacity, const char* src) noexcept
{
    if (src == nullptr)
    {
        dest[0] = 0;
        return true;
    }
    const auto n = lengthOf (src);
    if (n + 1 > capacity)
        return false;
    std::memcpy (dest, src, n + 1);
    return true;
}

bool writeAll (int fd, const char* data, size_t size) noexcept
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}

// Small buffered writer over a file descriptor; optionally turns "\n" into "\r\n".
class Out
{
public:
    Out (int fileDescriptor, bool crlfLineEnds) noexcept : fd (fileDescriptor), crlf (crlfLineEnds) {}
    ~Out() { flush(); }

    void put (char c) noexcept
    {
        if (c == '\n' && crlf)
            raw ('\r');
        raw (c);
    }

    void text (const char* s) noexcept
    {
        while (*s != 0)
            put (*s++);
    }

    void text (const char* s, size_t n) noexcept
    {
        for (size_t i = 0; i < n; ++i)
            put (s[i]);
    }

    void number (unsigned long long value, int minDigits = 1) noexcept
    {
        char digits[24];
        int n = 0;
        do
        {
            digits[n++] = (char) ('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 24);
        while (n < minDigits && n < 24)
            digits[n++] = '0';
        while (n > 0)
            put (digits[--n]);
    }

    void signedNumber (long long value) noexcept
    {
        if (value < 0)
        {
            put ('-');
            number ((unsigned long long) (-(value + 1)) + 1);
        }
        else
        {
            number ((unsigned long long) value);
        }
    }

    void hex (uintptr_t value) noexcept
    {
        text ("0x");
        char digits[2 * sizeof (uintptr_t)];
        int n = 0;
        do
        {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        while (n > 0)
            put (digits[--n]);
    }

    bool flush() noexcept
    {
        const bool wrote = used == 0 || writeAll (fd, buffer, used);
        ok = ok && wrote;
        used = 0;
        return ok;
    }

    bool good() const noexcept { return ok; }

private:
    void raw (char c) noexcept
    {
        if (used == sizeof (buffer))
            flush();
        buffer[used++] = c;
    }

    int fd;
    bool crlf;
    bool ok = true;
    char buffer[1024];
    size_t used = 0;
};

struct LocalTime
{
    long long year;
    int month, day, hour, minute, second;
};

// Local time without localtime_r (which takes the time-zone lock): the UTC offset is sampled
// outside the handler.
LocalTime localNow() noexcept
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    long long t = (long long) now.tv_sec + utcOffsetSeconds.load (std::memory_order_relaxed);

    long long days = t / 86400;
    long long secs = t % 86400;
    if (secs < 0)
    {
        secs += 86400;
        --days;
    }

    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = (int) (doy - (153 * mp + 2) / 5 + 1);
    const int month = (int) (mp < 10 ? mp + 3 : mp - 9);

    LocalTime lt {};
    lt.year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    lt.month = month;
    lt.day = day;
    lt.hour = (int) (secs / 3600);
    lt.minute = (int) ((secs / 60) % 60);
    lt.second = (int) (secs % 60);
    return lt;
}

// The form of juce::Time::toString (true, true, true, false): "13 Dec 2026 6:42:44pm".
void writeReadableTime (Out& out, const LocalTime& t) noexcept
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    out.number ((unsigned long long) t.day);
    out.put (' ');
    out.text (months[(t.month - 1) % 12]);
    out.put (' ');
    out.number ((unsigned long long) t.year);
    out.put (' ');
    const int hour12 = t.hour == 0 ? 12 : (t.hour <= 12 ? t.hour : t.hour - 12);
    out.number ((unsigned long long) hour12);
    out.put (':');
    out.number ((unsigned long long) t.minute, 2);
    out.put (':');
    out.number ((unsigned long long) t.second, 2);
    out.text (t.hour >= 12 ? "pm" : "am");
}

const char* signalName (int sig) noexcept
{
    switch (sig)
    {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS:  return "SIGBUS";
        case SIGFPE:  return "SIGFPE";
        case SIGILL:  return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default:      return "signal";
    }
}

// Builds <dumpFolder>/Velmora-YYYYMMDD-HHMMSS.dmp in recordPath.
bool buildRecordPath (const LocalTime& t) noexcept
{
    char name[64];
    size_t n = 0;
    const auto add = [&] (const char* s) { while (*s != 0 && n < sizeof (name) - 1) name[n++] = *s++; };
    const auto addNumber = [&] (long long value, int digits)
    {
        char tmp[20];
        for (int i = digits - 1; i >= 0; --i)
        {
            tmp[i] = (char) ('0' + value % 10);
            value /= 10;
        }
        for (int i = 0; i < digits && n < sizeof (name) - 1; ++i)
            name[n++] = tmp[i];
    };
    add ("Velmora-");
    addNumber (t.year, 4);
    addNumber (t.month, 2);
    addNumber (t.day, 2);
    add ("-");
    addNumber (t.hour, 2);
    addNumber (t.minute, 2);
    addNumber (t.second, 2);
    add (".dmp");
    name[n] = 0;

    const auto folderLength = lengthOf (dumpFolderPath);
    if (folderLength == 0 || folderLength + 1 + n + 1 > sizeof (recordPath))
        return false;
    std::memcpy (recordPath, dumpFolderPath, folderLength);
    recordPath[folderLength] = '/';
    std::memcpy (recordPath + folderLength + 1, name, n + 1);
    return true;
}

bool isRecordName (const char* name) noexcept
{
    const auto n = lengthOf (name);
    return n > 12 && std::memcmp (name, "Velmora-", 8) == 0 && std::memcmp (name + n - 4, ".dmp", 4) == 0;
}

struct LinuxDirent64
{
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Deletes every crash record but the newest `keep`, newest by modification time.
void pruneRecords (int keep) noexcept
{
    struct Entry
    {
        char name[128];
        long long mtime;
    };
    static Entry entries[256];
    static char direntBuffer[8192];
    int count = 0;

    const int dir = ::open (dumpFolderPath, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (dir < 0)
        return;

    for (;;)
    {
        const long n = ::syscall (SYS_getdents64, dir, direntBuffer, sizeof (direntBuffer));
        if (n <= 0)
            break;
        for (long pos = 0; pos < n;)
        {
            const auto* d = reinterpret_cast<const LinuxDirent64*> (direntBuffer + pos);
            pos += d->d_reclen;
            if (! isRecordName (d->d_name) || lengthOf (d->d_name) >= sizeof (Entry::name) || count >= 256)
                continue;

            struct stat info {};
            if (::fstatat (dir, d->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (info.st_mode))
                continue;

            // Insertion sort, newest first.
            const long long mtime = (long long) info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
            int i = count++;
            while (i > 0 && entries[i - 1].mtime < mtime)
            {
                entries[i] = entries[i - 1];
                --i;
            }
            std::memcpy (entries[i].name, d->d_name, lengthOf (d->d_name) + 1);
            entries[i].mtime = mtime;
        }
    }

    for (int i = keep; i < count; ++i)
        ::unlinkat (dir, entries[i].name, 0);

    ::close (dir);
}

// Symbolised frames go through a pipe so the same text can be written to the record and, with
// CR LF line ends, to the crash log. The write end never blocks: a full pipe cuts the text.
void captureBacktrace() noexcept
{
    backtraceLength = 0;
    const int frameCount = ::backtrace (frames, (int) (sizeof (frames) / sizeof (frames[0])));
    if (frameCount <= 0)
        return;

    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        ::backtrace_symbols_fd (frames, frameCount, fds[1]);
        ::close (fds[1]);
        for (;;)
        {
            if (backtraceLength >= sizeof (backtraceText))
                break;
            const auto n = ::read (fds[0], backtraceText + backtraceLength, sizeof (backtraceText) - backtraceLength);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            backtraceLength += (size_t) n;
        }
        ::close (fds[0]);
        if (backtraceLength > 0)
            return;
    }

    // No pipe: bare addresses.
    for (int i = 0; i < frameCount && backtraceLength + 24 < sizeof (backtraceText); ++i)
    {
        uintptr_t value = reinterpret_cast<uintptr_t> (frames[i]);
        char digits[2 * sizeof (uintptr_t)];
        int n = 0;
        do
        {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        backtraceText[backtraceLength++] = '[';
        backtraceText[backtraceLength++] = '0';
        backtraceText[backtraceLength++] = 'x';
        while (n > 0)
            backtraceText[backtraceLength++] = digits[--n];
        backtraceText[backtraceLength++] = ']';
        backtraceText[backtraceLength++] = '\n';
    }
}

void writeBacktrace (Out& out) noexcept
{
    out.text (backtraceText, backtraceLength);
    if (backtraceLength > 0 && backtraceText[backtraceLength - 1] != '\n')
        out.put ('\n');
}

// Executable file mappings of /proc/self/maps: the loaded modules and where they lie.
void writeModules (Out& out) noexcept
{
    const int maps = ::open ("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;

    static char chunk[4096];
    static char line[1024];
    size_t lineLength = 0;

    const auto emit = [&out] (const char* l, size_t n)
    {
        // "start-end perms offset dev inode path": perms is the second field.
        size_t i = 0;
        while (i < n && l[i] != ' ')
            ++i;
        if (i + 4 >= n || l[i + 3] != 'x')
            return;
        bool hasPath = false;
        for (size_t j = i; j < n; ++j)
            if (l[j] == '/')
                hasPath = true;
        if (! hasPath)
            return;
        out.text (l, n);
        out.put ('\n');
    };

    for (;;)
    {
        const auto n = ::read (maps, chunk, sizeof (chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
        {
            if (chunk[i] == '\n')
            {
                emit (line, lineLength);
                lineLength = 0;
            }
            else if (lineLength < sizeof (line))
            {
                line[lineLength++] = chunk[i];
            }
        }
    }
    if (lineLength > 0)
        emit (line, lineLength);
    ::close (maps);
}

void copyTruncated (char* dest, size_t capacity, const char* src) noexcept
{
    size_t n = 0;
    for (; src != nullptr && src[n] != 0 && n + 1 < capacity; ++n)
        dest[n] = src[n];
    dest[n] = 0;
}

// The noted call, when the crashing thread is the one that made it: "During: <what>".
bool crashedInsideNotedCall() noexcept
{
    const auto caller = callThread.load (std::memory_order_acquire);
    return caller != 0 && caller == (pid_t) ::syscall (SYS_gettid);
}

void writeDuringLine (Out& out) noexcept
{
    if (! crashedInsideNotedCall())
        return;
    out.text ("During: ");
    out.text (callWhat);
    out.put ('\n');
}

// The noted call's line, appended to its file (never created here), so that the next start knows
// which call the process ended in.
void appendNotedCallLine() noexcept
{
    if (! crashedInsideNotedCall() || callLinePath[0] == 0 || callLine[0] == 0)
        return;
    const int fd = openRegularFile (callLinePath, O_WRONLY | O_APPEND);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write (fd, callLine, lengthOf (callLine));
    ::close (fd);
}

// reason: for an end without a signal (sig 0), what ended the process.
bool writeRecordFile (int sig, const siginfo_t* info, const LocalTime& t, const char* reason) noexcept
{
    if (! buildRecordPath (t))
        return false;

    // Whatever is not a regular file there (a FIFO, a folder, a link) gets no record.
    const int fd = openRegularFile (recordPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;

    bool ok;
    {
        Out out (fd, false);
        out.text ("Velmora crash record\n");
        out.text ("Time: ");
        writeReadableTime (out, t);
        if (reason != nullptr)
        {
            out.text ("\nEnd without a signal: ");
            out.text (reason);
            out.put ('\n');
        }
        else
        {
            out.text ("\nSignal: ");
            out.number ((unsigned long long) sig);
            out.text (" (");
            out.text (signalName (sig));
            out.text (")\n");
        }
        if (info != nullptr)
        {
            out.text ("Signal code: ");
            out.signedNumber (info->si_code);
            if (info->si_code <= 0)
            {
                // SI_USER, SI_QUEUE, SI_TKILL...: sent by a process, not a fault; si_addr is meaningless.
                out.text ("\nSignal sent by process ");
                out.signedNumber (info->si_pid);
            }
            else
            {
                out.text ("\nFault address: ");
                out.hex (reinterpret_cast<uintptr_t> (info->si_addr));
            }
            out.put ('\n');
        }
        writeDuringLine (out);
        out.text ("Process: ");
        out.number ((unsigned long long) ::getpid());
        out.text ("\nThread: ");
        out.number ((unsigned long long) ::syscall (SYS_gettid));
        out.text ("\n\nBacktrace:\n");
        writeBacktrace (out);
        out.text ("\nLoaded modules:\n");
        writeModules (out);
        ok = out.flush();
    }
    return (::close (fd) == 0) && ok;
}

void appendCrashLog (const LocalTime& t, bool recordWritten, const char* reason) noexcept
{
    if (crashLogPath[0] == 0)
        return;

    const int fd = openRegularFile (crashLogPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    {
        Out out (fd, true);
        out.text ("==== Crash ");
        writeReadableTime (out, t);
        out.text (" ====\n");
        if (reason != nullptr)
        {
            out.text ("End without a signal: ");
            out.text (reason);
            out.put ('\n');
        }
        writeDuringLine (out);
        if (recordWritten)
        {
            out.text ("Minidump: ");
            out.text (recordPath);
            out.put ('\n');
        }
        writeBacktrace (out);
        out.put ('\n');
    }
    ::close (fd);
}

bool writeEmergencySave() noexcept
{
    const auto* snapshot = currentSnapshot.load (std::memory_order_acquire);
    if (snapshot == nullptr || recoveryPath[0] == 0)
        return false;
    return writeFileReplacingAtomically (recoveryPath, recoveryTempPath, snapshot->data, snapshot->size);
}

void writeCrashRecord (int sig, const siginfo_t* info, const char* reason = nullptr) noexcept
{
    const auto now = localNow();

    if (appDataPath[0] != 0)
        ::mkdir (appDataPath, 0700);

    bool recordWritten = false;
    if (dumpFolderPath[0] != 0)
    {
        ::mkdir (dumpFolderPath, 0700);
        pruneRecords (olderRecordsKept);
    }

    captureBacktrace();
    appendNotedCallLine();

    if (dumpFolderPath[0] != 0)
        recordWritten = writeRecordFile (sig, info, now, reason);

    appendCrashLog (now, recordWritten, reason);
    writeEmergencySave();
}

int indexOfSignal (int sig) noexcept
{
    for (int i = 0; i < numHandledSignals; ++i)
        if (handledSignals[i] == sig)
            return i;
    return -1;
}

void resetToDefaultAndRaise (int sig) noexcept
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset (&action.sa_mask);
    ::sigaction (sig, &action, nullptr);
    // Delivered with the default action once the handler returns (the signal is blocked now);
    // a hardware fault would also simply repeat.
    ::raise (sig);
}

void chainToPrevious (int sig, siginfo_t* info, void* context) noexcept
{
    const int index = indexOfSignal (sig);
    if (index < 0)
        return;
    const auto& previous = previousActions[index];
    if ((previous.sa_flags & SA_SIGINFO) != 0)
    {
        if (previous.sa_sigaction != nullptr)
            previous.sa_sigaction (sig, info, context);
    }
    else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
    {
        previous.sa_handler (sig);
    }
}

void crashSignalHandler (int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const auto self = (pid_t) ::syscall (SYS_gettid);

    // One record per process. The owner stays set: the process is ending, and a handler further
    // down the chain may call us again on this thread, which must not write a second record.
    pid_t expected = 0;
    if (! recordOwner.compare_exchange_strong (expected, self))
    {
        if (expected != self)
        {
            // Another thread is writing the record; give it time to finish before this fault
            // ends the process.
            for (int i = 0; i < 500 && recordInProgress.load(); ++i)
            {
                timespec pause { 0, 10 * 1000 * 1000 };
                ::nanosleep (&pause, nullptr);
            }
        }
        resetToDefaultAndRaise (sig);
        errno = savedErrno;
        return;
    }

    recordInProgress.store (true);
    writeCrashRecord (sig, info);
    recordInProgress.store (false);

    chainToPrevious (sig, info, context);
    resetToDefaultAndRaise (sig);
    errno = savedErrno;
}

void sampleUtcOffset() noexcept
{
    const time_t now = ::time (nullptr);
    struct tm local {};
    if (::localtime_r (&now, &local) != nullptr)
        utcOffsetSeconds.store (local.tm_gmtoff, std::memory_order_relaxed);
}
} // namespace

bool writeFileReplacingAtomically (const char* path, const char* tempPath, const void* data, size_t size,
                                   const std::atomic<bool>* cancelBeforeRename) noexcept
{
    if (path == nullptr || tempPath == nullptr || path[0] == 0 || tempPath[0] == 0)
        return false;

    // The temporary file is ours: a FIFO or link standing there is replaced by a new file (a folder stays, and
    // the save is skipped).
    int fd = openRegularFile (tempPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 && errno != EISDIR && ::unlink (tempPath) == 0)
        fd = openRegularFile (tempPath, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;

    bool ok = writeAll (fd, static_cast<const char*> (data), size) && ::fsync (fd) == 0;
    ok = (::close (fd) == 0) && ok;
    ok = ok && (cancelBeforeRename == nullptr || ! cancelBeforeRename->load());
    ok = ok && ::rename (tempPath, path) == 0;
    if (! ok)
        ::unlink (tempPath);
    return ok;
}

bool installCrashRecordHandlers (const CrashRecordPaths& paths)
{
    if (! (copyPath (appDataPath, sizeof (appDataPath), paths.appDataFolder)
           && copyPath (dumpFolderPath, sizeof (dumpFolderPath), paths.dumpFolder)
           && copyPath (crashLogPath, sizeof (crashLogPath), paths.crashLog)
           && copyPath (recoveryPath, sizeof (recoveryPath), paths.recoveryFile)))
    {
        appDataPath[0] = dumpFolderPath[0] = crashLogPath[0] = recoveryPath[0] = 0;
        return false;
    }

    recoveryTempPath[0] = 0;
    if (recoveryPath[0] != 0)
    {
        const auto n = lengthOf (recoveryPath);
        std::memcpy (recoveryTempPath, recoveryPath, n);
        std::memcpy (recoveryTempPath + n, ".crash-tmp", sizeof (".crash-tmp"));
    }

    sampleUtcOffset();

    // The first back-trace loads the unwinder (and allocates); do it now rather than in the handler.
    void* warmUp[4];
    ::backtrace (warmUp, 4);

    if (installed.exchange (true))
        return true;

    // A stack overflow on the installing thread still gets a stack to write the record on.
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof (alternateStack);
    stack.ss_flags = 0;
    ::sigaltstack (&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = crashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);
    for (const int sig : handledSignals)
        sigaddset (&action.sa_mask, sig);

    for (int i = 0; i < numHandledSignals; ++i)
        ::sigaction (handledSignals[i], &action, &previousActions[i]);

    return true;
}

void uninstallCrashRecordHandlers()
{
    if (! installed.exchange (false))
        return;
    for (int i = 0; i < numHandledSignals; ++i)
        ::sigaction (handledSignals[i], &previousActions[i], nullptr);
}

bool crashRecordHandlersInstalled() noexcept
{
    return installed.load();
}

bool writeExitRecord (const char* reason) noexcept
{
    if (! installed.load())
        return false;

    pid_t expected = 0;
    if (! recordOwner.compare_exchange_strong (expected, (pid_t) ::syscall (SYS_gettid)))
        return false;

    recordInProgress.store (true);
    writeCrashRecord (0, nullptr, reason != nullptr ? reason : "unknown");
    recordInProgress.store (false);
    return true;
}

void noteCallInProgress (const char* what, const char* linePath, const char* line) noexcept
{
    callThread.store (0, std::memory_order_release);
    copyTruncated (callWhat, sizeof (callWhat), what);
    copyTruncated (callLinePath, sizeof (callLinePath), linePath);
    copyTruncated (callLine, sizeof (callLine), line);
    callThread.store ((pid_t) ::syscall (SYS_gettid), std::memory_order_release);
}

void clearCallInProgress() noexcept
{
    callThread.store (0, std::memory_order_release);
}

bool writeEmergencySaveNow() noexcept
{
    return installed.load() && writeEmergencySave();
}

void publishEmergencySnapshot (const char* data, size_t size)
{
    Snapshot* fresh = nullptr;
    if (data != nullptr && size > 0)
    {
        fresh = static_cast<Snapshot*> (std::malloc (sizeof (Snapshot) + size));
        if (fresh == nullptr)
            return;
        fresh->size = size;
        std::memcpy (fresh->data, data, size);
    }

    sampleUtcOffset(); // follows daylight-saving changes during long sessions

    const std::lock_guard<std::mutex> lock (publishMutex);
    auto* old = currentSnapshot.exchange (fresh, std::memory_order_acq_rel);
    if (old != nullptr)
    {
        std::free (retired[retiredNext]);
        retired[retiredNext] = old;
        retiredNext = (retiredNext + 1) % (int) (sizeof (retired) / sizeof (retired[0]));
    }
}
} // namespace velmora::platform
