#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int handledSignals[] = { SIGTERM, SIGINT, SIGHUP };

int pipeFds[2] = { -1, -1 };
struct sigaction previousActions[3];
std::function<void (int)> callback;
std::atomic<bool> requested { false };
static_assert (std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onSignal (int signalNumber)
{
    // Async-signal-safe: one write, errno preserved. A full pipe already holds a pending request.
    const int savedErrno = errno;
    requested.store (true, std::memory_order_relaxed);
    const unsigned char byte = (unsigned char) signalNumber;
    [[maybe_unused]] const auto written = ::write (pipeFds[1], &byte, 1);
    errno = savedErrno;
}

void drainPipe (int fd)
{
    unsigned char bytes[16];
    ssize_t n = 0;
    int last = 0;
    while ((n = ::read (fd, bytes, sizeof (bytes))) > 0)
        last = bytes[n - 1];

    if (last != 0 && callback)
        callback (last);
}
} // namespace

namespace QuitSignals
{
bool install (std::function<void (int)> onMessageThread)
{
    uninstall();

    if (::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        pipeFds[0] = pipeFds[1] = -1;
        return false;
    }

    callback = std::move (onMessageThread);
    juce::LinuxEventLoop::registerFdCallback (pipeFds[0], drainPipe);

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
} // namespace QuitSignals
