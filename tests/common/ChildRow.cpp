#include "ChildRow.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test
{
namespace
{
constexpr char separator = '\x1e';

void writeAll (int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const auto wrote = ::write (fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += (size_t) wrote;
    }
}

void boundMemory()
{
    long pages = 0;
    if (FILE* statm = std::fopen ("/proc/self/statm", "re"))
    {
        if (std::fscanf (statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose (statm);
    }
    if (pages <= 0)
        return;
    const auto bytes = (rlim_t) pages * (rlim_t) ::sysconf (_SC_PAGESIZE) + ((rlim_t) 4 << 30);
    const rlimit limit { bytes, bytes };
    ::setrlimit (RLIMIT_AS, &limit);
    const rlimit noCore { 0, 0 };
    ::setrlimit (RLIMIT_CORE, &noCore);
}

[[noreturn]] void runChild (int out, const std::function<void()>& body)
{
    boundMemory();
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter (::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS,
                                                              &results);
        try
        {
            body();
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << "the row threw " << e.what();
        }
        catch (...)
        {
            ADD_FAILURE() << "the row threw";
        }
    }
    for (int i = 0; i < results.size(); ++i)
    {
        const auto& result = results.GetTestPartResult (i);
        if (! result.failed())
            continue;
        writeAll (out, std::string (result.file_name() != nullptr ? result.file_name() : "") + separator
                           + std::to_string (result.line_number()) + separator + result.message() + separator);
    }
    ::close (out);
    ::_exit (0);
}
} // namespace

void runRowInChild (const std::string& row, const std::function<void()>& body, int timeoutMs)
{
    int fds[2];
    ASSERT_EQ (::pipe2 (fds, O_CLOEXEC), 0) << std::strerror (errno);
    std::fflush (nullptr);
    const pid_t child = ::fork();
    ASSERT_GE (child, 0) << std::strerror (errno);
    if (child == 0)
    {
        ::close (fds[0]);
        runChild (fds[1], body);
    }
    ::close (fds[1]);

    std::string reported;
    bool hung = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
        {
            hung = true;
            break;
        }
        pollfd in { fds[0], POLLIN, 0 };
        const int ready = ::poll (&in, 1, (int) left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char chunk[4096];
        const auto got = ::read (fds[0], chunk, sizeof (chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        reported.append (chunk, (size_t) got);
    }
    ::close (fds[0]);
    if (hung)
        ::kill (child, SIGKILL);
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    // file, line, message, ...
    std::vector<std::string> fields;
    for (size_t start = 0, end; (end = reported.find (separator, start)) != std::string::npos; start = end + 1)
        fields.push_back (reported.substr (start, end - start));
    for (size_t i = 0; i + 2 < fields.size(); i += 3)
        ADD_FAILURE_AT (fields[i].c_str(), std::atoi (fields[i + 1].c_str())) << row << ": " << fields[i + 2];

    if (hung)
        ADD_FAILURE() << row << ": no answer within " << timeoutMs << " ms (the row was killed)";
    else if (WIFSIGNALED (status))
        ADD_FAILURE() << row << ": the row crashed (" << ::strsignal (WTERMSIG (status)) << ")";
    else if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        ADD_FAILURE() << row << ": the row ended with status " << WEXITSTATUS (status) << " before its checks were reported";
}
} // namespace velmora::test
