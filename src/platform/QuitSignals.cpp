#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace
{
constexpr int handledSignals[] = { SIGTERM, SIGINT, SIGHUP };

int pipeFds[2] = { -1, -1 };
struct sigaction previousActions[3];
std::function<void (int)> callback;
std::atomic<bool> requested { false };
static_assert (std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// When the first quit signal arrived (CLOCK_MONOTONIC, ms); 0 before.
std::atomic<long long> requestedAtMs { 0 };
static_assert (std::atomic<long long>::is_always_lock_free, "set from a signal handler");

// The last turn of the message loop (CLOCK_MONOTONIC, ms), noted by a timer on the message thread.
std::atomic<long long> lastTurnMs { 0 };

long long monotonicWholeMs() noexcept
{
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    return (long long) now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

struct TurnTimer final : juce::Timer
{
    void timerCallback() override { lastTurnMs.store (monotonicWholeMs()); }
};
std::unique_ptr<TurnTimer> turnTimer;

// The watchdog: a thread woken by the same signal through a pipe of its own. A stop byte (0) ends it.
int watchdogFds[2] = { -1, -1 };
std::atomic<bool> quitBegun { false };
std::atomic<bool> quitHeld { false };
// How long a quit begun on the message thread may take before the shutdown starts.
constexpr double stalledQuitMs = 5000.0;

void onSignal (int signalNumber)
{
    // Async-signal-safe: one write per pipe, errno preserved. A full pipe already holds a pending request.
    const int savedErrno = errno;
    requested.store (true, std::memory_order_relaxed);
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    long long none = 0;
    requestedAtMs.compare_exchange_strong (none, std::max (1LL, (long long) now.tv_sec * 1000 + now.tv_nsec / 1000000));
    const unsigned char byte = (unsigned char) signalNumber;
    [[maybe_unused]] const auto written = ::write (pipeFds[1], &byte, 1);
    if (watchdogFds[1] >= 0)
    {
        [[maybe_unused]] const auto woken = ::write (watchdogFds[1], &byte, 1);
    }
    errno = savedErrno;
}

double monotonicMs() noexcept
{
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

// Waits for a signal; when the message thread has not begun the quit within the grace time (its
// loop is held up), the stuck callback runs here and the process ends with status 0.
void runWatchdog (int readFd, std::function<void()> whenStuck, int graceMs)
{
    for (;;)
    {
        pollfd entry { readFd, POLLIN, 0 };
        if (::poll (&entry, 1, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        unsigned char byte = 0;
        const auto n = ::read (readFd, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0 || byte == 0)
            break;

        const auto deadline = monotonicMs() + graceMs;
        while (! quitBegun.load() && monotonicMs() < deadline)
            ::usleep (10 * 1000);
        if (quitBegun.load())
        {
            // The quit runs on the message thread until the shutdown uninstalls the handlers (the
            // stop byte); one held longer than that in a call that never returns is ended here.
            const auto held = monotonicMs() + stalledQuitMs;
            bool stopped = false;
            while (! stopped && monotonicMs() < held)
            {
                pollfd stop { readFd, POLLIN, 0 };
                if (::poll (&stop, 1, 50) > 0)
                {
                    unsigned char next = 1;
                    const auto got = ::read (readFd, &next, 1);
                    stopped = got == 0 || (got == 1 && next == 0);
                }
            }
            if (stopped)
                break;
            quitHeld.store (true);
        }
        if (whenStuck)
            whenStuck();
        ::_exit (0);
    }
    ::close (readFd);
}

void drainPipe (int fd)
{
    unsigned char bytes[16];
    ssize_t n = 0;
    int last = 0;
    while ((n = ::read (fd, bytes, sizeof (bytes))) > 0)
        last = bytes[n - 1];

    if (last != 0 && callback)
    {
        quitBegun.store (true);
        callback (last);
    }
}
} // namespace

namespace QuitSignals
{
bool install (std::function<void (int)> onMessageThread, std::function<void()> whenStuck, int graceMs)
{
    uninstall();

    if (::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        pipeFds[0] = pipeFds[1] = -1;
        return false;
    }

    callback = std::move (onMessageThread);
    juce::LinuxEventLoop::registerFdCallback (pipeFds[0], drainPipe);

    quitBegun.store (false);
    lastTurnMs.store (monotonicWholeMs());
    turnTimer = std::make_unique<TurnTimer>();
    turnTimer->startTimer (100);
    if (whenStuck && ::pipe2 (watchdogFds, O_CLOEXEC) == 0)
    {
        ::fcntl (watchdogFds[1], F_SETFL, O_NONBLOCK);
        std::thread (runWatchdog, watchdogFds[0], std::move (whenStuck), graceMs).detach();
    }
    else
    {
        watchdogFds[0] = watchdogFds[1] = -1;
    }

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size (handledSignals); ++i)
        ::sigaction (handledSignals[i], &action, &previousActions[i]);
    return true;
}

void uninstall()
{
    if (pipeFds[0] < 0)
        return;

    for (size_t i = 0; i < std::size (handledSignals); ++i)
        ::sigaction (handledSignals[i], &previousActions[i], nullptr);

    if (watchdogFds[1] >= 0)
    {
        const unsigned char stop = 0;
        [[maybe_unused]] const auto written = ::write (watchdogFds[1], &stop, 1);
        ::close (watchdogFds[1]);
        watchdogFds[0] = watchdogFds[1] = -1;
    }

    turnTimer.reset();
    juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
    callback = nullptr;
}

const std::atomic<bool>& quitRequested() noexcept
{
    return requested;
}

int millisecondsSinceQuitRequest() noexcept
{
    const auto at = requestedAtMs.load();
    return at == 0 ? -1 : (int) std::max (0LL, (long long) monotonicMs() - at);
}

bool quitWasHeld() noexcept
{
    return quitHeld.load();
}

int messageThreadHeldAtQuitMs() noexcept
{
    const auto at = requestedAtMs.load();
    return at == 0 ? -1 : (int) std::max (0LL, at - lastTurnMs.load());
}
} // namespace QuitSignals
