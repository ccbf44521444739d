#include "platform/ContainedCommand.h"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace velmora::platform
{
namespace
{
// The parent pid from /proc/<pid>/stat (the field after the closing parenthesis and state), or -1.
// Async-signal-safe.
pid_t keeperParentOf (const char* pidText)
{
    char path[64] = "/proc/";
    size_t length = 6;
    for (const char* c = pidText; *c != 0 && length < 40; ++c)
        path[length++] = *c;
    const char suffix[] = "/stat";
    for (size_t i = 0; i < sizeof (suffix); ++i)
        path[length++] = suffix[i];

    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[512];
    const auto got = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    if (got <= 0)
        return -1;
    text[got] = 0;
    char* close = nullptr;
    for (char* c = text; *c != 0; ++c)
        if (*c == ')')
            close = c;
    if (close == nullptr || close[1] != ' ' || close[2] == 0 || close[3] != ' ')
        return -1;
    pid_t parent = 0;
    for (char* c = close + 4; *c >= '0' && *c <= '9'; ++c)
        parent = parent * 10 + (*c - '0');
    return parent;
}

// Kills every child of this process until none is left; orphans of killed children are ours
// again (subreaper) and go in the next round. Async-signal-safe.
void keeperKillDescendants()
{
    const pid_t self = ::getpid();
    for (;;)
    {
        const int proc = ::open ("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc >= 0)
        {
            char buffer[8192];
            for (;;)
            {
                const auto got = ::syscall (SYS_getdents64, proc, buffer, sizeof (buffer));
                if (got <= 0)
                    break;
                for (long offset = 0; offset < got;)
                {
                    // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
                    unsigned short recordLength = 0;
                    std::memcpy (&recordLength, buffer + offset + 16, sizeof (recordLength));
                    const char* name = buffer + offset + 19;
                    if (name[0] >= '1' && name[0] <= '9' && keeperParentOf (name) == self)
                    {
                        pid_t child = 0;
                        for (const char* c = name; *c >= '0' && *c <= '9'; ++c)
                            child = child * 10 + (*c - '0');
                        ::kill (child, SIGKILL);
                    }
                    offset += recordLength;
                }
            }
            ::close (proc);
        }
        int status = 0;
        pid_t reapedPid = 0;
        while ((reapedPid = ::waitpid (-1, &status, WNOHANG)) > 0)
        {
        }
        if (reapedPid < 0 && errno == ECHILD)
            return;
        const timespec pause { 0, 2000000 };
        ::nanosleep (&pause, nullptr);
    }
}

// Closes every descriptor from 3 up except the two kept ones (either may be -1).
void keeperCloseOthers (int keepA, int keepB)
{
    if (keepA > keepB)
    {
        const int swap = keepA;
        keepA = keepB;
        keepB = swap;
    }
    unsigned int from = 3;
    for (const int keep : { keepA, keepB })
    {
        if (keep < 3)
            continue;
        if ((unsigned int) keep > from)
            ::syscall (SYS_close_range, from, (unsigned int) keep - 1, 0u);
        from = (unsigned int) keep + 1;
    }
    ::syscall (SYS_close_range, from, ~0u, 0u);
}

// Standard input, output and error of the program, set up in the keeper (which never uses its
// own) so the program inherits them. The sources are above 2. Async-signal-safe.
bool keeperSetUpStreams (int inputFd, int outputWrite, ContainedCommand::Options::ErrorOutput errorOutput, int errorFd)
{
    using ErrorOutput = ContainedCommand::Options::ErrorOutput;
    const int input = inputFd >= 0 ? inputFd : ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || ::dup2 (input, 0) < 0 || ::dup2 (outputWrite, 1) < 0)
        return false;
    const int error = errorOutput == ErrorOutput::joined      ? outputWrite
                      : errorOutput == ErrorOutput::discarded ? ::open ("/dev/null", O_WRONLY | O_CLOEXEC)
                                                              : errorFd;
    return error >= 0 && ::dup2 (error, 2) >= 0;
}

[[noreturn]] void runKeeper (pid_t parent, char* const* argv, char* const* envp, int workingFd, int outputWrite,
                             int inputFd, ContainedCommand::Options::ErrorOutput errorOutput, int errorFd)
{
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit (1);
    ::prctl (PR_SET_CHILD_SUBREAPER, 1);
    ::setpgid (0, 0);
    if (! keeperSetUpStreams (inputFd, outputWrite, errorOutput, errorFd))
        ::_exit (127);
    keeperCloseOthers (workingFd, -1);

    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction (SIGCHLD, &defaultAction, nullptr);

    const pid_t program = ::fork();
    if (program < 0)
        ::_exit (127);
    if (program == 0)
    {
        sigset_t none;
        ::sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        ::sigaction (SIGTERM, &defaultAction, nullptr);
        ::sigaction (SIGPIPE, &defaultAction, nullptr);
        if (workingFd >= 0 && ::fchdir (workingFd) != 0)
            ::_exit (127);
        ::umask (077);
        ::syscall (SYS_close_range, 3u, ~0u, 0u);
        ::execve (argv[0], argv, envp);
        ::_exit (127);
    }
    // Only the program and its descendants hold the streams now.
    ::close (0);
    ::close (1);
    ::close (2);

    sigset_t waited;
    ::sigemptyset (&waited);
    ::sigaddset (&waited, SIGTERM);
    ::sigaddset (&waited, SIGCHLD);
    for (;;)
    {
        const timespec tick { 0, 100000000 };
        siginfo_t info {};
        const int signal = ::sigtimedwait (&waited, &info, &tick);
        if (signal == SIGTERM)
        {
            ::kill (program, SIGKILL);
            keeperKillDescendants();
            ::_exit (1);
        }
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid (-1, &status, WNOHANG)) > 0)
        {
            if (ended != program)
                continue;
            // The program is done: whatever it left running goes with it.
            keeperKillDescendants();
            ::_exit (WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status));
        }
    }
}
} // namespace

bool isAllowedEnvironmentName (const std::string& name, const std::vector<std::string>& extraNames)
{
    static const char* const base[] { "PATH", "HOME", "USER", "LOGNAME", "SHELL", "LANG", "TERM", "TMPDIR", "TZ",
                                      "XDG_RUNTIME_DIR" };
    for (const auto* allowed : base)
        if (name == allowed)
            return true;
    if (name.rfind ("LC_", 0) == 0 && name.size() > 3)
        return true;
    return std::find (extraNames.begin(), extraNames.end(), name) != extraNames.end();
}

std::vector<std::string> allowListedEnvironment (const std::vector<std::string>& extraNames)
{
    std::vector<std::string> kept;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto equals = text.find ('=');
        if (equals != std::string::npos && isAllowedEnvironmentName (text.substr (0, equals), extraNames))
            kept.push_back (text);
    }
    return kept;
}

std::vector<std::string> wholeEnvironment()
{
    std::vector<std::string> all;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        all.emplace_back (*entry);
    return all;
}

ContainedCommand::~ContainedCommand()
{
    if (keeper > 0 && ! reaped)
    {
        ::kill (keeper, SIGTERM);
        reap (true);
    }
    if (outputFd >= 0)
        ::close (outputFd);
}

bool ContainedCommand::start (const Options& options, std::string& error)
{
    if (keeper > 0 || options.arguments.empty())
    {
        error = "invalid start";
        return false;
    }
    // Everything the children need is prepared here: nothing is allocated after fork.
    std::vector<std::string> argumentCopies (options.arguments), environmentCopies (options.environment);
    std::vector<char*> argv, envp;
    for (auto& argument : argumentCopies)
        argv.push_back (argument.data());
    argv.push_back (nullptr);
    for (auto& variable : environmentCopies)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    int pipeFds[2] { -1, -1 };
    if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
    {
        error = std::strerror (errno);
        return false;
    }

    // The keeper waits for these signals; they stay blocked in it from the start.
    sigset_t blocked, previous;
    ::sigemptyset (&blocked);
    ::sigaddset (&blocked, SIGTERM);
    ::sigaddset (&blocked, SIGCHLD);
    ::pthread_sigmask (SIG_BLOCK, &blocked, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close (pipeFds[0]);
        // The write end must survive the program's exec: the keeper makes it 1 (and 2) via dup2.
        runKeeper (parent, argv.data(), envp.data(), options.workingDirectoryFd, pipeFds[1], options.standardInputFd,
                   options.errorOutput, options.errorFd);
    }
    const int forkError = errno;
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    ::close (pipeFds[1]);
    if (pid < 0)
    {
        ::close (pipeFds[0]);
        error = std::strerror (forkError);
        return false;
    }
    keeper = pid;
    outputFd = pipeFds[0];
    ::fcntl (outputFd, F_SETFL, ::fcntl (outputFd, F_GETFL) | O_NONBLOCK);
    return true;
}

ssize_t ContainedCommand::read (char* buffer, size_t capacity)
{
    if (ended || outputFd < 0)
        return -1;
    for (;;)
    {
        const auto got = ::read (outputFd, buffer, capacity);
        if (got > 0)
            return got;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        ended = true;
        return -1;
    }
}

void ContainedCommand::waitForOutput (int timeoutMs)
{
    if (ended || outputFd < 0)
    {
        const timespec pause { timeoutMs / 1000, (long) (timeoutMs % 1000) * 1000000L };
        ::nanosleep (&pause, nullptr);
        return;
    }
    pollfd entry { outputFd, POLLIN, 0 };
    ::poll (&entry, 1, timeoutMs);
}

bool ContainedCommand::reap (bool block)
{
    if (keeper <= 0 || reaped)
        return reaped;
    int status = 0;
    pid_t result = 0;
    do
        result = ::waitpid (keeper, &status, block ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result == keeper)
    {
        reaped = true;
        if (terminated)
            code = 1;
        else
            code = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
    else if (result < 0)
    {
        reaped = true;  // not ours to wait for any more (status unknown)
    }
    return reaped;
}

bool ContainedCommand::hasExited()
{
    return reap (false);
}

void ContainedCommand::terminate()
{
    if (keeper <= 0 || reaped)
        return;
    terminated = true;
    ::kill (keeper, SIGTERM);
    reap (true);
    code = 1;
}
} // namespace velmora::platform
