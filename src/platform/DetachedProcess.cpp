#include "DetachedProcess.h"
#include "platform/ChildDescriptors.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::platform
{
namespace
{
// Between fork and exec only async-signal-safe calls.
[[noreturn]] void runGrandchild (char* const* argv, int reportFd, long fdLimit)
{
    sigset_t none;
    ::sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            ::sigaction (s, &defaultAction, nullptr);

    const int devNull = ::open ("/dev/null", O_RDWR);
    if (devNull >= 0)
    {
        ::dup2 (devNull, 0);
        ::dup2 (devNull, 1);
        ::dup2 (devNull, 2);
        if (devNull > 2)
            ::close (devNull);
    }

    closeDescriptorsExcept (reportFd, fdLimit);

    ::execve (argv[0], argv, environ);
    const int error = errno;
    [[maybe_unused]] auto written = ::write (reportFd, &error, sizeof (error));
    ::_exit (127);
}
} // namespace

bool startDetachedProcess (const juce::StringArray& arguments, juce::String& error)
{
    if (arguments.isEmpty())
    {
        error = "no program to start";
        return false;
    }

    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);
    const long fdLimit = descriptorLimit();

    // The report pipe is close-on-exec: a successful exec closes it without a word, a failed one
    // writes its errno.
    int report[2] = { -1, -1 };
    if (::pipe2 (report, O_CLOEXEC) != 0)
    {
        error = juce::String ("pipe failed: ") + juce::String (std::strerror (errno));
        return false;
    }

    const pid_t intermediate = ::fork();
    if (intermediate < 0)
    {
        error = juce::String ("fork failed: ") + juce::String (std::strerror (errno));
        ::close (report[0]);
        ::close (report[1]);
        return false;
    }

    if (intermediate == 0)
    {
        ::close (report[0]);
        if (::setsid() < 0)
            ::_exit (126);
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            ::_exit (126);
        if (grandchild == 0)
            runGrandchild (argv.data(), report[1], fdLimit);
        ::_exit (0);
    }

    ::close (report[1]);
    int status = 0;
    while (::waitpid (intermediate, &status, 0) < 0 && errno == EINTR) {}

    int execError = 0;
    ssize_t got = 0;
    do
        got = ::read (report[0], &execError, sizeof (execError));
    while (got < 0 && errno == EINTR);
    ::close (report[0]);

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        error = "could not start a new session for the process";
        return false;
    }

    if (got == (ssize_t) sizeof (execError))
    {
        error = juce::String ("exec failed: ") + juce::String (std::strerror (execError));
        return false;
    }

    return true;
}
} // namespace velmora::platform
