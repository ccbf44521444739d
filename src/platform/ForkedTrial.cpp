#include "platform/ForkedTrial.h"

#include "platform/FaultGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::platform
{
namespace
{
struct Call
{
    void (*function) (void*, size_t);
    void* context;
    size_t index;
};

void invokeCall (void* context)
{
    auto* call = static_cast<Call*> (context);
    call->function (call->context, call->index);
}

// Runs calls first .. count - 1 and reports each by one byte: 'c' when it ended, 'f' when a fault
// or an exception ended it (then nothing more runs: the copy's state is no longer trusted).
[[noreturn]] void runCopy (void (*function) (void*, size_t), void* context, size_t first, size_t count, int reportFd)
{
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
    // An abort in the copy ends the copy; it is not a crash of the program to be recorded.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (const int s : { SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGPIPE })
        ::sigaction (s, &defaultAction, nullptr);

    // The copy ends right after a faulting call: a fault inside the allocator is contained here too.
    FaultGuard::containFaultsInsideTheCLibrary();
    for (size_t i = first; i < count; ++i)
    {
        char outcome = 'f';
        try
        {
            Call call { function, context, i };
            if (FaultGuard::callRaw (&invokeCall, &call))
                outcome = 'c';
        }
        catch (...)
        {
        }
        // Nothing after a faulted call touches the allocator: it may be the one that faulted.
        ssize_t written = 0;
        do
            written = ::write (reportFd, &outcome, 1);
        while (written < 0 && errno == EINTR);
        if (outcome != 'c' || written != 1)
            break;
    }
    ::_exit (0);
}

long long millisecondsSince (const timespec& start)
{
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Whether the copy sleeps for good: its only thread waits on a private futex without a time limit
// (a lock or condition that one of the program's other threads would have released, and the copy
// has none of them). Nothing can wake such a wait. False when the kernel does not say.
bool waitsForAThreadItLacks (pid_t copy)
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/status", (int) copy);
    std::ifstream status (path);
    std::string line;
    bool sleeping = false, oneThread = false;
    while (std::getline (status, line))
    {
        if (line.rfind ("State:", 0) == 0)
            sleeping = line.find ("S (sleeping)") != std::string::npos;
        else if (line.rfind ("Threads:", 0) == 0)
            oneThread = std::strtol (line.c_str() + 8, nullptr, 10) == 1;
    }
    if (! sleeping || ! oneThread)
        return false;

    std::snprintf (path, sizeof (path), "/proc/%d/syscall", (int) copy);
    std::ifstream syscall (path);
    long number = -1;
    unsigned long long args[6] {};
    syscall >> number >> std::hex;
    for (auto& arg : args)
        syscall >> arg;
    if (! syscall || number != SYS_futex)
        return false;
    constexpr unsigned long long privateFlag = 128, commandMask = 127;
    constexpr unsigned long long wait = 0, waitBitset = 9, lockPi = 6, lockPi2 = 13;
    const auto command = args[1] & commandMask;
    return (args[1] & privateFlag) != 0 && args[3] == 0 // no time limit
           && (command == wait || command == waitBitset || command == lockPi || command == lockPi2);
}

// The copy's report of one call: 1 (outcome set), 0 (the copy hung up) or -1 (no word within the
// limit, the copy sleeps for good, or the pipe failed).
int readReport (int fd, pid_t copy, int timeoutMs, char& outcome)
{
    constexpr int sliceMs = 20;
    timespec start {};
    ::clock_gettime (CLOCK_MONOTONIC, &start);
    int stuckSlices = 0;
    for (;;)
    {
        const auto elapsedMs = millisecondsSince (start);
        if (elapsedMs >= timeoutMs)
            return -1;
        pollfd entry { fd, POLLIN, 0 };
        const int ready = ::poll (&entry, 1, (int) std::min<long long> (sliceMs, timeoutMs - elapsedMs));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
        {
            // Seen twice a slice apart, so that a wait caught while it begins is not mistaken.
            stuckSlices = waitsForAThreadItLacks (copy) ? stuckSlices + 1 : 0;
            if (stuckSlices >= 2)
                return -1;
            continue;
        }
        ssize_t got = 0;
        do
            got = ::read (fd, &outcome, 1);
        while (got < 0 && errno == EINTR);
        return got == 1 ? 1 : (got == 0 ? 0 : -1);
    }
}
} // namespace

std::vector<TrialOutcome> runEachInForkedCopy (size_t count, void (*function) (void*, size_t), void* context, int timeoutMs)
{
    std::vector<TrialOutcome> outcomes (count, TrialOutcome::notRun);
    std::vector<pid_t> killedCopies;
    size_t next = 0;
    while (next < count)
    {
        int report[2] { -1, -1 };
        if (::pipe2 (report, O_CLOEXEC) != 0)
            break;
        const pid_t copy = ::fork();
        if (copy < 0)
        {
            ::close (report[0]);
            ::close (report[1]);
            break;
        }
        if (copy == 0)
        {
            ::close (report[0]);
            runCopy (function, context, next, count, report[1]);
        }
        ::close (report[1]);

        bool killed = false;
        while (next < count)
        {
            char outcome = 0;
            const int got = readReport (report[0], copy, timeoutMs, outcome);
            if (got == 1)
            {
                outcomes[next++] = outcome == 'c' ? TrialOutcome::completed : TrialOutcome::faulted;
                if (outcome != 'c')
                    break;
                continue;
            }
            if (got < 0)
            {
                ::kill (copy, SIGKILL);
                killed = true;
            }
            outcomes[next++] = killed ? TrialOutcome::timedOut : TrialOutcome::died;
            break;
        }
        ::close (report[0]);
        // A killed copy is reaped after the others have run: its teardown need not hold them up.
        if (killed)
            killedCopies.push_back (copy);
        else
            while (::waitpid (copy, nullptr, 0) < 0 && errno == EINTR) {}
    }
    for (const auto copy : killedCopies)
        while (::waitpid (copy, nullptr, 0) < 0 && errno == EINTR) {}
    return outcomes;
}

TrialOutcome runInForkedCopy (void (*function) (void*), void* context, int timeoutMs)
{
    std::pair<void (*) (void*), void*> call { function, context };
    const auto outcomes = runEachInForkedCopy (1, [] (void* c, size_t)
    {
        auto* single = static_cast<std::pair<void (*) (void*), void*>*> (c);
        single->first (single->second);
    }, &call, timeoutMs);
    return outcomes.front();
}
} // namespace velmora::platform
