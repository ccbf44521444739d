// Linked into the suites labelled gui: their tests open windows, menus and dialogs, which need an X
// server. Run where none answers (no DISPLAY, or one that no server serves), the suite starts a
// virtual X server of its own before its first test, as tests/on-own-display.sh does, and the server
// ends with the process; where none can be started, the suite's tests are skipped with the reason. Under
// test.sh (Xvfb, a display pool) the display is served and nothing happens.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Whether an X server takes a connection on the display: ":N" (or ":N.S") on this machine's socket,
// by its path or the abstract name X servers also listen on. A display on another host is taken as
// served; the toolkit then reports what it meets.
bool serverAnswers (const char* display)
{
    if (display == nullptr || display[0] == 0)
        return false;
    if (display[0] != ':')
        return true;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string (std::atoi (display + 1));
    for (const bool abstract : { false, true })
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        std::memcpy (address.sun_path + offset, path.c_str(), path.size());
        const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
        const bool connected = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), length) == 0;
        ::close (fd);
        if (connected)
            return true;
    }
    return false;
}

class OwnXServer final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A test that runs its own suite again without an X server on purpose (WithoutAnXServer.h).
        if (serverAnswers (std::getenv ("DISPLAY")) || std::getenv ("VELMORA_TEST_WITHOUT_AN_X_SERVER") != nullptr)
            return;
        const auto why = start();
        if (why.empty())
            return;
        // GoogleTest would count the tests of a skipped environment as passed: the run ends here,
        // in the words CTest takes for a skip.
        std::printf ("[  SKIPPED ] no X server answers on DISPLAY=%s and none could be started (%s); these tests open windows\n",
                     std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "", why.c_str());
        std::fflush (stdout);
        std::exit (0);
    }

    void TearDown() override
    {
        if (server <= 0)
            return;
        ::kill (server, SIGTERM);
        int status = 0;
        ::waitpid (server, &status, 0);
        server = -1;
    }

private:
    // Xvfb on a display number it picks (-displayfd), 1920 x 1080 at 24 bits; empty when it takes
    // clients, else why not.
    std::string start()
    {
        int number[2];
        if (::pipe2 (number, O_CLOEXEC) != 0)
            return std::strerror (errno);
        const auto parent = ::getpid();
        server = ::fork();
        if (server < 0)
            return std::strerror (errno);
        if (server == 0)
        {
            // The server ends with the suite, also when the suite is killed.
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit (1);
            ::dup2 (number[1], 3);
            const int quiet = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
            ::dup2 (quiet, 1);
            ::dup2 (quiet, 2);
            ::execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset", nullptr);
            ::_exit (127);
        }
        ::close (number[1]);
        std::string text;
        pollfd wait { number[0], POLLIN, 0 };
        // A limit that only ends a hang: a busy machine's start takes what it takes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (text.find ('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
        {
            if (::poll (&wait, 1, 100) <= 0)
                continue;
            char buffer[32];
            const auto n = ::read (number[0], buffer, sizeof (buffer));
            if (n <= 0)
                break;
            text.append (buffer, (size_t) n);
        }
        ::close (number[0]);
        const auto display = ":" + std::to_string (std::atoi (text.c_str()));
        if (text.find ('\n') == std::string::npos || ! serverAnswers (display.c_str()))
        {
            TearDown();
            return "Xvfb did not start";
        }
        ::setenv ("DISPLAY", display.c_str(), 1);
        ::unsetenv ("WAYLAND_DISPLAY");
        std::printf ("[          ] no X server answered; the suite runs on its own Xvfb at DISPLAY=%s\n", display.c_str());
        return {};
    }

    pid_t server = -1;
};

::testing::Environment* const ownXServer = ::testing::AddGlobalTestEnvironment (new OwnXServer());
} // namespace
