#include "CrossProcessEvent.h"

#include "platform/ProcessIdentity.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace velmora::platform
{
static_assert (sizeof (sem_t) <= CrossProcessEvent::storageSize);
static_assert (alignof (sem_t) <= CrossProcessEvent::storageAlignment);

namespace
{
sem_t* semaphoreIn (void* storage) noexcept { return static_cast<sem_t*> (storage); }

bool isZombie (pid_t pid) noexcept
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/stat", (int) pid);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[512];
    const auto n = ::read (fd, buffer, sizeof (buffer) - 1);
    ::close (fd);
    if (n <= 0)
        return false;
    buffer[n] = 0;
    // "pid (name) S ...": the state follows the last closing parenthesis.
    const char* close = std::strrchr (buffer, ')');
    return close != nullptr && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

timespec monotonicDeadline (int ms) noexcept
{
    timespec t {};
    ::clock_gettime (CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (long) (ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L)
    {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

bool before (const timespec& a, const timespec& b) noexcept
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Slice length while a process is watched: bounds how late the end of the process is noticed.
constexpr int watchSliceMs = 5;
} // namespace

// ---------------------------------------------------------------------------------------------

ProcessWatch::ProcessWatch (pid_t p) : pid (p > 0 ? p : 0), pidFd (p > 0 ? openPidFd (p) : -1) {}

ProcessWatch::~ProcessWatch()
{
    if (pidFd >= 0)
        ::close (pidFd);
}

ProcessWatch::ProcessWatch (ProcessWatch&& other) noexcept
    : pid (std::exchange (other.pid, 0)), pidFd (std::exchange (other.pidFd, -1))
{
}

ProcessWatch& ProcessWatch::operator= (ProcessWatch&& other) noexcept
{
    if (this != &other)
    {
        if (pidFd >= 0)
            ::close (pidFd);
        pid = std::exchange (other.pid, 0);
        pidFd = std::exchange (other.pidFd, -1);
    }
    return *this;
}

bool ProcessWatch::hasEnded() const noexcept
{
    if (pid <= 0)
        return false;

    if (pidFd >= 0)
    {
        pollfd p { pidFd, POLLIN, 0 };
        return ::poll (&p, 1, 0) > 0;
    }

    // No pidfd (old kernel or a sandbox that forbids it): a process that no longer exists has
    // ended, and so has a zombie, which kill() alone would still report as alive.
    if (::kill (pid, 0) != 0)
        return errno == ESRCH;
    return isZombie (pid);
}

// ---------------------------------------------------------------------------------------------

CrossProcessEvent::CrossProcessEvent (void* s, bool initialise) : storage (s), owner (initialise)
{
    if (storage == nullptr)
        return;
    valid = initialise ? ::sem_init (semaphoreIn (storage), 1, 0) == 0 : true;
}

CrossProcessEvent::~CrossProcessEvent()
{
    // Only the creating side destroys the semaphore; the other side merely stops using it.
    if (valid && owner)
        ::sem_destroy (semaphoreIn (storage));
}

void CrossProcessEvent::signal() noexcept
{
    if (! valid)
        return;
    int value = 0;
    if (::sem_getvalue (semaphoreIn (storage), &value) == 0 && value > 0)
        return;
    ::sem_post (semaphoreIn (storage));
}

void CrossProcessEvent::reset() noexcept
{
    if (! valid)
        return;
    while (::sem_trywait (semaphoreIn (storage)) == 0) {}
}

CrossProcessEvent::WaitResult CrossProcessEvent::wait (int timeoutMs, const ProcessWatch* endOf) noexcept
{
    if (! valid)
        return WaitResult::failed;

    auto* sem = semaphoreIn (storage);
    const bool watching = endOf != nullptr && endOf->isSet();
    const bool unlimited = timeoutMs < 0;
    const auto deadline = monotonicDeadline (unlimited ? 0 : timeoutMs);

    for (;;)
    {
        if (::sem_trywait (sem) == 0)
            return WaitResult::signalled;
        if (errno != EAGAIN && errno != EINTR)
            return WaitResult::failed;

        if (watching && endOf->hasEnded())
            return ::sem_trywait (sem) == 0 ? WaitResult::signalled : WaitResult::processEnded;

        timespec now {};
        ::clock_gettime (CLOCK_MONOTONIC, &now);
        if (! unlimited && ! before (now, deadline))
            return WaitResult::timedOut;

        // Wait in slices when a process is watched (or without limit), else straight to the deadline.
        timespec until = deadline;
        if (watching || unlimited)
        {
            const auto slice = monotonicDeadline (watchSliceMs);
            if (unlimited || before (slice, deadline))
                until = slice;
        }

        if (::sem_clockwait (sem, CLOCK_MONOTONIC, &until) == 0)
            return WaitResult::signalled;
        if (errno != ETIMEDOUT && errno != EINTR)
            return WaitResult::failed;
    }
}
} // namespace velmora::platform
