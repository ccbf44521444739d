#include "ChildProcess.h"

#include "platform/ChildDescriptors.h"
#include "platform/ProcessIdentity.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::platform
{
namespace
{
// PR_SET_PDEATHSIG fires when the *thread* that forked the child ends, not the process. Children
// that must die with us are therefore forked from one thread that lives as long as the process.
class SpawnerThread final
{
public:
    static SpawnerThread& instance()
    {
        // Never destroyed: the thread must outlive every child, and the process ends it.
        static auto* spawner = new SpawnerThread();
        return *spawner;
    }

    void run (std::function<void()> job)
    {
        std::unique_lock lock (mutex);
        bool done = false;
        jobs.push_back ([&]
        {
            job();
            const std::lock_guard finished (mutex);
            done = true;
            doneCondition.notify_all();
        });
        jobCondition.notify_one();
        doneCondition.wait (lock, [&] { return done; });
    }

private:
    SpawnerThread()
    {
        std::thread ([this]
        {
            for (;;)
            {
                std::function<void()> job;
                {
                    std::unique_lock lock (mutex);
                    jobCondition.wait (lock, [this] { return ! jobs.empty(); });
                    job = std::move (jobs.front());
                    jobs.pop_front();
                }
                job();
            }
        }).detach();
    }

    std::mutex mutex;
    std::condition_variable jobCondition, doneCondition;
    std::deque<std::function<void()>> jobs;
};

struct ChildFailure
{
    int stage = 0; // 1 containment, 2 exec
    int error = 0;
};

// Between fork and exec only async-signal-safe calls.
struct ChildStreams
{
    int stdinFd = -1;
    const char* workingDirectory = nullptr;
};

// Puts from onto target without leaving close-on-exec set when they are already the same.
void moveDescriptor (int from, int target) noexcept
{
    if (from == target)
        ::fcntl (target, F_SETFD, 0);
    else
        ::dup2 (from, target);
}

[[noreturn]] void runChild (char* const* argv, const ChildProcess::Options& options, const ChildStreams& streams,
                            pid_t parent, int reportFd)
{
    auto fail = [reportFd] (int stage)
    {
        const ChildFailure failure { stage, errno };
        [[maybe_unused]] auto written = ::write (reportFd, &failure, sizeof (failure));
        ::_exit (127);
    };

    if (options.ownProcessGroup && ::setpgid (0, 0) != 0)
        fail (1);

    if (options.killWhenParentDies)
    {
        if (::prctl (PR_SET_PDEATHSIG, SIGKILL) != 0)
            fail (1);
        // The parent may have died before the request took effect.
        if (::getppid() != parent)
            ::_exit (127);
    }

    // A clean signal state: nothing blocked, nothing ignored (exec keeps both otherwise).
    sigset_t none;
    ::sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            ::sigaction (s, &defaultAction, nullptr);

    if (streams.workingDirectory != nullptr && ::chdir (streams.workingDirectory) != 0)
        fail (2);

    if (streams.stdinFd >= 0)
    {
        moveDescriptor (streams.stdinFd, 0);
    }
    else if (options.nullStdin)
    {
        const int devNull = ::open ("/dev/null", O_RDONLY);
        if (devNull >= 0)
        {
            ::dup2 (devNull, 0);
            if (devNull != 0)
                ::close (devNull);
        }
    }

    if (options.stdoutFd >= 0)
        moveDescriptor (options.stdoutFd, 1);
    else if (options.stdoutToStderr)
        ::dup2 (2, 1);

    using Stderr = ChildProcess::Options::Stderr;
    if (options.stderrMode == Stderr::toStdout)
        ::dup2 (1, 2);
    else if (options.stderrMode == Stderr::toFd && options.stderrFd >= 0)
        moveDescriptor (options.stderrFd, 2);
    else if (options.stderrMode == Stderr::discard)
    {
        const int devNull = ::open ("/dev/null", O_WRONLY);
        if (devNull >= 0)
        {
            ::dup2 (devNull, 2);
            if (devNull != 2)
                ::close (devNull);
        }
    }

    // Only the standard streams and the report pipe (close-on-exec) stay open.
    closeDescriptorsExcept (reportFd, descriptorLimit());

    ::execve (argv[0], argv, environ);
    fail (2);
    ::_exit (127);
}
} // namespace

ChildProcess::~ChildProcess()
{
    if (pid <= 0)
        return;

    if (! reaped.load())
    {
        if (! hasEnded())
            terminate (0);
        waitForExit (3000);
    }

    if (pidFd >= 0)
        ::close (pidFd);
}

ChildProcess::StartResult ChildProcess::start (const juce::StringArray& arguments, const Options& options, juce::String& error)
{
    jassert (pid == 0);
    if (arguments.isEmpty() || pid != 0)
    {
        error = "no program to start";
        return StartResult::notStarted;
    }

    // Everything the child needs is prepared before fork.
    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());

    if (options.searchPath && ! arguments[0].containsChar ('/'))
    {
        const auto found = findOnSearchPath (arguments[0]);
        if (! found.existsAsFile())
        {
            error = "exec: " + arguments[0] + " was not found on PATH";
            return StartResult::notStarted;
        }
        storage[0] = found.getFullPathName().toStdString();
    }

    struct InputFile
    {
        int fd = -1;
        ~InputFile() { if (fd >= 0) ::close (fd); }
    } input;
    if (options.stdinFile != juce::File())
    {
        input.fd = ::open (options.stdinFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (input.fd < 0)
        {
            error = "standard input: " + juce::String (std::strerror (errno));
            return StartResult::notStarted;
        }
    }
    const std::string workingDirectory = options.workingDirectory != juce::File()
                                           ? options.workingDirectory.getFullPathName().toStdString() : std::string();
    ChildStreams streams;
    streams.stdinFd = input.fd;
    streams.workingDirectory = workingDirectory.empty() ? nullptr : workingDirectory.c_str();
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    StartResult result = StartResult::notStarted;
    auto spawn = [&]
    {
        int report[2] = { -1, -1 };
        if (::pipe2 (report, O_CLOEXEC) != 0)
        {
            error = juce::String ("pipe: ") + juce::String (std::strerror (errno));
            return;
        }

        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child < 0)
        {
            error = juce::String ("fork: ") + juce::String (std::strerror (errno));
            ::close (report[0]);
            ::close (report[1]);
            return;
        }
        if (child == 0)
        {
            ::close (report[0]);
            runChild (argv.data(), options, streams, parent, report[1]);
        }

        ::close (report[1]);
        if (options.ownProcessGroup)
            ::setpgid (child, child); // also from this side, so that the group exists before we kill it

        ChildFailure failure;
        ssize_t got = 0;
        do
            got = ::read (report[0], &failure, sizeof (failure));
        while (got < 0 && errno == EINTR);
        ::close (report[0]);

        if (got == (ssize_t) sizeof (failure))
        {
            int status = 0;
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
            error = juce::String (failure.stage == 1 ? "containment: " : "exec: ") + juce::String (std::strerror (failure.error));
            result = failure.stage == 1 ? StartResult::notContained : StartResult::notStarted;
            return;
        }

        pid = child;
        pidFd = openPidFd (child);
        result = StartResult::started;
    };

    if (options.killWhenParentDies)
        SpawnerThread::instance().run (spawn);
    else
        spawn();

    return result;
}

bool ChildProcess::hasEnded() const noexcept
{
    if (pid <= 0)
        return false;
    if (reaped.load())
        return true;

    if (pidFd >= 0)
    {
        pollfd p { pidFd, POLLIN, 0 };
        return ::poll (&p, 1, 0) > 0;
    }

    // Without a pidfd: peek at the status without reaping.
    siginfo_t info {};
    if (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid;
}

void ChildProcess::terminate (int exitCode) noexcept
{
    if (pid <= 0 || reaped.load())
        return;

    int expected = -1;
    requestedExitCode.compare_exchange_strong (expected, exitCode);

    // The group first (helpers the child started), then the child itself through its pidfd,
    // which cannot hit a reused process id.
    ::kill (-pid, SIGKILL);
#ifdef SYS_pidfd_send_signal
    if (pidFd >= 0 && ::syscall (SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0) == 0)
        return;
#endif
    ::kill (pid, SIGKILL);
}

bool ChildProcess::reapIfEnded (bool block)
{
    const std::lock_guard lock (statusMutex);
    if (reaped.load())
        return true;

    int status = 0;
    pid_t r = 0;
    do
        r = ::waitpid (pid, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);

    if (r == pid)
    {
        rawStatus = status;
        statusKnown = true;
        reaped.store (true);
        return true;
    }
    if (r < 0)
    {
        // Someone else reaped it (SIGCHLD ignored, or a stray waitpid(-1)): ended, status unknown.
        statusKnown = false;
        reaped.store (true);
        return true;
    }
    return false;
}

bool ChildProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return false;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        if (reapIfEnded (false))
            return true;

        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        if (timeoutMs >= 0 && elapsed >= timeoutMs)
            return false;

        const int slice = timeoutMs < 0 ? 50 : juce::jlimit (1, 50, (int) (timeoutMs - elapsed));
        if (pidFd >= 0)
        {
            pollfd p { pidFd, POLLIN, 0 };
            ::poll (&p, 1, slice);
        }
        else
        {
            ::usleep ((useconds_t) juce::jmin (slice, 5) * 1000u);
        }
    }
}

ChildProcess::ExitStatus ChildProcess::exitStatus()
{
    ExitStatus s;
    if (pid <= 0 || ! reapIfEnded (false))
        return s;

    const std::lock_guard lock (statusMutex);
    const int requested = requestedExitCode.load();

    if (! statusKnown)
    {
        s.kind = ExitStatus::Kind::unknown;
        if (requested >= 0)
        {
            s.kind = ExitStatus::Kind::exited;
            s.code = requested;
            s.terminatedByUs = true;
        }
        return s;
    }

    if (WIFEXITED (rawStatus))
    {
        s.kind = ExitStatus::Kind::exited;
        s.code = WEXITSTATUS (rawStatus);
        return s;
    }

    if (WIFSIGNALED (rawStatus))
    {
        s.signal = WTERMSIG (rawStatus);
        if (s.signal == SIGKILL && requested >= 0)
        {
            // Our own terminate(): reported with the exit code it was given.
            s.kind = ExitStatus::Kind::exited;
            s.code = requested;
            s.terminatedByUs = true;
            return s;
        }
        s.kind = ExitStatus::Kind::signalled;
        return s;
    }

    s.kind = ExitStatus::Kind::unknown;
    return s;
}

juce::String ChildProcess::selfExecutablePath()
{
    return "/proc/self/exe";
}

juce::File ChildProcess::runningExecutableFile()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::File ChildProcess::findOnSearchPath (const juce::String& name)
{
    if (name.isEmpty() || name.containsChar ('/'))
        return {};
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");
    for (const auto& folder : juce::StringArray::fromTokens (path, ":", ""))
    {
        if (! folder.startsWithChar ('/'))
            continue; // a relative entry would depend on our working folder
        const juce::File candidate (folder + "/" + name);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

juce::String ChildProcess::describe (const ExitStatus& s)
{
    switch (s.kind)
    {
        case ExitStatus::Kind::running:   return "running";
        case ExitStatus::Kind::exited:    return "exit code " + juce::String (s.code);
        case ExitStatus::Kind::signalled:
        {
            const char* name = ::sigabbrev_np (s.signal);
            return "signal " + juce::String (s.signal) + (name != nullptr ? " (SIG" + juce::String (name) + ")" : juce::String());
        }
        case ExitStatus::Kind::unknown:
        default:                          return "unknown status";
    }
}
} // namespace velmora::platform
