#include "platform/ForkedTrial.h"

#include "platform/FaultGuard.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::platform
{
namespace
{
void invokeCatching (void* context)
{
    auto* call = static_cast<std::pair<void (*) (void*), void*>*> (context);
    call->first (call->second);
}

[[noreturn]] void runCopy (void (*function) (void*), void* context, int reportFd)
{
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
    // An abort in the copy ends the copy; it is not a crash of the program to be recorded.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (const int s : { SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGPIPE })
        ::sigaction (s, &defaultAction, nullptr);

    // The copy ends right after the call: a fault inside the allocator is contained here too.
    FaultGuard::containFaultsInsideTheCLibrary();
    char outcome = 'f';
    try
    {
        std::pair<void (*) (void*), void*> call { function, context };
        if (FaultGuard::callRaw (&invokeCatching, &call))
            outcome = 'c';
    }
    catch (...)
    {
    }
    // Nothing after the call touches the allocator: it may be the one that faulted.
    [[maybe_unused]] const auto written = ::write (reportFd, &outcome, 1);
    ::_exit (0);
}
} // namespace

TrialOutcome runInForkedCopy (void (*function) (void*), void* context, int timeoutMs)
{
    int report[2] { -1, -1 };
    if (::pipe2 (report, O_CLOEXEC) != 0)
        return TrialOutcome::notRun;
    const pid_t copy = ::fork();
    if (copy < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
        return TrialOutcome::notRun;
    }
    if (copy == 0)
    {
        ::close (report[0]);
        runCopy (function, context, report[1]);
    }
    ::close (report[1]);

    char outcome = 0;
    ssize_t got = 0;
    timespec start {};
    ::clock_gettime (CLOCK_MONOTONIC, &start);
    for (;;)
    {
        timespec now {};
        ::clock_gettime (CLOCK_MONOTONIC, &now);
        const auto elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsedMs >= timeoutMs)
            break;
        pollfd entry { report[0], POLLIN, 0 };
        const int ready = ::poll (&entry, 1, (int) (timeoutMs - elapsedMs));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        do
            got = ::read (report[0], &outcome, 1);
        while (got < 0 && errno == EINTR);
        break;
    }
    ::close (report[0]);

    const bool answered = got == 1;
    const bool hungUp = got == 0;
    if (! answered && ! hungUp)
        ::kill (copy, SIGKILL);
    while (::waitpid (copy, nullptr, 0) < 0 && errno == EINTR) {}

    if (answered)
        return outcome == 'c' ? TrialOutcome::completed : TrialOutcome::faulted;
    return hungUp ? TrialOutcome::died : TrialOutcome::timedOut;
}
} // namespace velmora::platform
