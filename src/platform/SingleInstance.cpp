#include "SingleInstance.h"

#include <atomic>
#include <list>
#include <mutex>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
bool isPrivateFolderOfUser (const char* path)
{
    struct stat st {};
    if (::lstat (path, &st) != 0)
        return false;
    return S_ISDIR (st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool ensurePrivateFolder (const juce::String& path)
{
    const auto* p = path.toRawUTF8();
    if (::mkdir (p, 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolderOfUser (p);
}

bool writeAll (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::send (fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= (size_t) n;
    }
    return true;
}

bool readAll (int fd, void* data, size_t size, int timeoutMs)
{
    auto* bytes = static_cast<char*> (data);
    while (size > 0)
    {
        pollfd pfd { fd, POLLIN, 0 };
        const int ready = ::poll (&pfd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const auto n = ::recv (fd, bytes, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= (size_t) n;
    }
    return true;
}

bool fillAddress (sockaddr_un& addr, const juce::File& file)
{
    std::memset (&addr, 0, sizeof (addr));
    addr.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();
    if (path.size() >= sizeof (addr.sun_path))
        return false;
    std::memcpy (addr.sun_path, path.c_str(), path.size());
    return true;
}
} // namespace

struct SingleInstance::Impl
{
    static constexpr int maxConnections = 16;

    struct Connection
    {
        std::thread thread;
        std::atomic<bool> finished { false };
    };

    juce::String name;
    juce::File socket;
    int lockFd = -1;
    int listenFd = -1;
    int wakePipe[2] { -1, -1 };
    std::thread listener;
    std::atomic<bool> stopping { false };
    int forwardTimeoutMs = 10000;
    MessageCallback callback;
    std::mutex connectionsMutex;
    std::list<Connection> connections;

    ~Impl()
    {
        stopping = true;
        if (wakePipe[1] >= 0)
            (void) ::write (wakePipe[1], "x", 1);
        if (listener.joinable())
            listener.join();
        {
            const std::lock_guard<std::mutex> lock (connectionsMutex);
            for (auto& c : connections)
                if (c.thread.joinable())
                    c.thread.join();
            connections.clear();
        }
        if (listenFd >= 0)
        {
            ::close (listenFd);
            ::unlink (socket.getFullPathName().toRawUTF8());
        }
        for (int fd : wakePipe)
            if (fd >= 0)
                ::close (fd);
        if (lockFd >= 0)
            ::close (lockFd); // releases the lock last: the socket is gone by then
    }

    // The primary's lock, held until destruction. False when another live process holds it.
    bool tryTakeLock()
    {
        const auto lockPath = socket.getFullPathName() + ".lock";
        const int fd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            ::close (fd);
            return false;
        }
        lockFd = fd;
        return true;
    }

    enum class Delivery { notConnected, delivered, noAnswer };

    Delivery sendTo (const juce::String& commandLine)
    {
        sockaddr_un addr;
        if (! fillAddress (addr, socket))
            return Delivery::notConnected;
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Delivery::notConnected;

        // connect() on a Unix socket waits for the backlog within the send time-out.
        timeval timeout { 2, 0 };
        (void) ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));

        auto outcome = Delivery::notConnected;
        if (::connect (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0)
        {
            const auto utf8 = commandLine.toStdString();
            const auto size = (uint32_t) juce::jmin (utf8.size(), maxMessageBytes);
            char ack = 0;
            // Once connected, a missing answer is not retried: the primary may have the message.
            outcome = writeAll (fd, &size, sizeof (size)) && writeAll (fd, utf8.data(), size)
                              && readAll (fd, &ack, 1, forwardTimeoutMs) && ack == 'k'
                          ? Delivery::delivered
                          : Delivery::noAnswer;
        }
        ::close (fd);
        return outcome;
    }

    // Called with the lock held: any socket file is a dead primary's.
    bool listen()
    {
        sockaddr_un addr;
        if (! fillAddress (addr, socket))
            return false;
        listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0)
            return false;
        ::unlink (socket.getFullPathName().toRawUTF8());
        const auto oldMask = ::umask (077);
        const bool bound = ::bind (listenFd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0;
        ::umask (oldMask);
        if (! bound || ::listen (listenFd, 32) != 0 || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
        {
            ::close (listenFd);
            listenFd = -1;
            return false;
        }
        listener = std::thread ([this] { run(); });
        return true;
    }

    void run()
    {
        while (! stopping)
        {
            pollfd fds[2] { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
            if (::poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (stopping || (fds[1].revents & POLLIN) != 0)
                return;
            if ((fds[0].revents & POLLIN) == 0)
                continue;

            const int client = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            serveOnItsOwn (client);
        }
    }

    void serveOnItsOwn (int client)
    {
        const std::lock_guard<std::mutex> lock (connectionsMutex);
        for (auto it = connections.begin(); it != connections.end();)
        {
            if (it->finished)
            {
                it->thread.join();
                it = connections.erase (it);
            }
            else
                ++it;
        }

        if ((int) connections.size() >= maxConnections)
        {
            ::close (client); // a flood of idle connections: the sender retries or gives up
            return;
        }

        auto& c = connections.emplace_back();
        c.thread = std::thread ([this, client, &c]
        {
            handleClient (client);
            ::close (client);
            c.finished = true;
        });
    }

    void handleClient (int client)
    {
        ucred cred {};
        socklen_t len = sizeof (cred);
        if (::getsockopt (client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
            return; // another user's process: ignored

        uint32_t size = 0;
        if (! readAll (client, &size, sizeof (size), readTimeoutMs) || size > maxMessageBytes)
            return;
        std::string text (size, '\0');
        if (size > 0 && ! readAll (client, text.data(), size, readTimeoutMs))
            return;
        (void) writeAll (client, "k", 1);
        if (callback && ! stopping)
            callback (juce::String::fromUTF8 (text.data(), (int) text.size()));
    }
};

SingleInstance::SingleInstance (const juce::String& applicationName) : impl (std::make_unique<Impl>())
{
    impl->name = applicationName;
    const auto folder = runtimeFolder();
    if (folder != juce::File())
        impl->socket = folder.getChildFile (juce::File::createLegalFileName (applicationName) + ".sock");
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::setForwardTimeout (int milliseconds)
{
    impl->forwardTimeoutMs = juce::jmax (0, milliseconds);
}

juce::File SingleInstance::socketFile() const
{
    return impl->socket;
}

juce::File SingleInstance::runtimeFolder()
{
    const auto uid = (int) ::getuid();
    if (const char* xdg = std::getenv ("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/' && isPrivateFolderOfUser (xdg))
    {
        const auto path = juce::String (xdg) + "/velmora";
        if (ensurePrivateFolder (path))
            return juce::File (path);
    }
    const auto path = "/tmp/velmora-" + juce::String (uid);
    if (ensurePrivateFolder (path))
        return juce::File (path);
    return {};
}

SingleInstance::Outcome SingleInstance::forwardOrListen (const juce::String& commandLine, MessageCallback onMessage)
{
    if (impl->socket == juce::File())
        return Outcome::unavailable;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) impl->forwardTimeoutMs;
    for (;;)
    {
        if (impl->tryTakeLock())
        {
            impl->callback = std::move (onMessage);
            if (impl->listen())
                return Outcome::becamePrimary;
            ::close (impl->lockFd);
            impl->lockFd = -1;
            return Outcome::unavailable;
        }

        // Another process is primary (or is just starting to listen): deliver, or wait for it.
        switch (impl->sendTo (commandLine))
        {
            case Impl::Delivery::delivered:    return Outcome::forwarded;
            case Impl::Delivery::noAnswer:     return Outcome::primaryBusy;
            case Impl::Delivery::notConnected: break;
        }

        if (juce::Time::getMillisecondCounter() >= deadline)
            return Outcome::primaryBusy;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}
