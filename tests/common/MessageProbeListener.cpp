#include "MessageProbeListener.h"

#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::test
{
namespace
{
double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

MessageProbeListener::MessageProbeListener (const juce::File& socketFile) : path (socketFile.getFullPathName().toStdString())
{
    ::unlink (path.c_str());
    listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (listener < 0 || path.size() >= sizeof (address.sun_path))
        return;
    std::strcpy (address.sun_path, path.c_str());
    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (listener, 1) != 0)
    {
        ::close (listener);
        listener = -1;
    }
}

MessageProbeListener::~MessageProbeListener()
{
    disconnect();
    if (listener >= 0)
        ::close (listener);
    ::unlink (path.c_str());
}

bool MessageProbeListener::accept (int timeoutMs)
{
    disconnect();
    pollfd p { listener, POLLIN, 0 };
    if (listener < 0 || ::poll (&p, 1, timeoutMs) <= 0)
        return false;
    connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
    return connection >= 0;
}

void MessageProbeListener::disconnect()
{
    if (connection >= 0)
        ::close (connection);
    connection = -1;
}

double MessageProbeListener::ask (int limitMs)
{
    const char question = (char) ('a' + (asked++ % 26));
    const auto sent = std::chrono::steady_clock::now();
    if (::send (connection, &question, 1, MSG_NOSIGNAL) != 1)
        return -1.0;
    for (;;)
    {
        const int left = limitMs - (int) msSince (sent);
        pollfd p { connection, POLLIN, 0 };
        if (left <= 0 || ::poll (&p, 1, left) <= 0)
            return -1.0;
        char answer = 0;
        if (::recv (connection, &answer, 1, 0) != 1)
            return -1.0;
        if (answer == question)
            return msSince (sent);
    }
}

std::string MessageProbeListener::shown()
{
    if (connection < 0 && ! accept (10000))
        return {};
    if (::send (connection, "?", 1, MSG_NOSIGNAL) != 1)
        return {};
    std::string line;
    for (char c = 0; line.size() < 200;)
    {
        pollfd p { connection, POLLIN, 0 };
        if (::poll (&p, 1, 10000) <= 0 || ::recv (connection, &c, 1, 0) != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}
} // namespace velmora::test
