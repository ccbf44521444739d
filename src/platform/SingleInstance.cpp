#include "SingleInstance.h"

#include <atomic>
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
#include <string>
#include <vector>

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
    // Connections served at once; past this the one nearest its deadline is dropped for the new one.
    static constexpr size_t maxConnections = 256;

    // One client being read: the length prefix, then the message, within its own deadline.
    struct Connection
    {
        int fd = -1;
        juce::uint32 deadline = 0;
        uint32_t size = 0;
        size_t sizeBytes = 0;  // of the length prefix read so far
        std::string text;
        size_t textBytes = 0;
    };

    juce::String name;
    juce::File socket;
    int lockFd = -1;
    int listenFd = -1;
    int wakePipe[2] { -1, -1 };
    std::thread listener;
    std::atomic<bool> stopping { false };
    int forwardTimeoutMs = defaultForwardTimeoutMs;
    MessageCallback callback;
    std::vector<Connection> connections; // the listener thread's own

    ~Impl()
    {
        stopping = true;
        if (wakePipe[1] >= 0)
            (void) ::write (wakePipe[1], "x", 1);
        if (listener.joinable())
            listener.join();
        for (auto& c : connections)
            ::close (c.fd);
        connections.clear();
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

    Delivery sendTo (const juce::String& commandLine, int answerTimeoutMs)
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
            // The primary answers only once it holds the whole message; a connection closed without
            // an answer delivered nothing and is tried again.
            outcome = writeAll (fd, &size, sizeof (size)) && writeAll (fd, utf8.data(), size)
                              && readAll (fd, &ack, 1, answerTimeoutMs) && ack == 'k'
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

    // One thread serves every connection: each is read without blocking as its bytes arrive and
    // dropped at its own deadline, so idle or slowly dripping clients hold up no one.
    void run()
    {
        std::vector<pollfd> fds;
        while (! stopping)
        {
            const auto now = juce::Time::getMillisecondCounter();
            int timeoutMs = -1;
            for (const auto& c : connections)
            {
                const int left = (int) (c.deadline - now);
                timeoutMs = timeoutMs < 0 ? juce::jmax (0, left) : juce::jmin (timeoutMs, juce::jmax (0, left));
            }

            fds.assign ({ { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } });
            for (const auto& c : connections)
                fds.push_back ({ c.fd, POLLIN, 0 });

            if (::poll (fds.data(), (nfds_t) fds.size(), timeoutMs) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (stopping || (fds[1].revents & POLLIN) != 0)
                return;

            // Read what arrived; finished, failed and expired connections close.
            const auto checked = juce::Time::getMillisecondCounter();
            for (size_t i = connections.size(); i-- > 0;)
            {
                auto& c = connections[i];
                const bool finished = (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && readSome (c);
                if (finished || (int) (c.deadline - checked) <= 0)
                {
                    ::close (c.fd);
                    connections.erase (connections.begin() + (std::ptrdiff_t) i);
                }
            }

            if ((fds[0].revents & POLLIN) != 0)
                accept();
        }
    }

    void accept()
    {
        const int client = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;

        ucred cred {};
        socklen_t len = sizeof (cred);
        if (::getsockopt (client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
        {
            ::close (client); // another user's process: ignored
            return;
        }

        if (connections.size() >= maxConnections)
        {
            // A flood: the connection nearest its deadline makes room for the new one.
            ::close (connections.front().fd);
            connections.erase (connections.begin());
        }
        Connection c;
        c.fd = client;
        c.deadline = juce::Time::getMillisecondCounter() + (juce::uint32) readTimeoutMs;
        connections.push_back (std::move (c));
    }

    // Reads what the client sent so far. True when the connection is finished: the whole message
    // was answered and handed on, or the client failed (closed early, sent too much).
    bool readSome (Connection& c)
    {
        for (;;)
        {
            char* into;
            size_t wanted;
            if (c.sizeBytes < sizeof (c.size))
            {
                into = reinterpret_cast<char*> (&c.size) + c.sizeBytes;
                wanted = sizeof (c.size) - c.sizeBytes;
            }
            else
            {
                if (c.textBytes == c.text.size())
                    break;
                into = c.text.data() + c.textBytes;
                wanted = c.text.size() - c.textBytes;
            }

            const auto n = ::recv (c.fd, into, wanted, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            if (n <= 0)
                return true;

            if (c.sizeBytes < sizeof (c.size))
            {
                c.sizeBytes += (size_t) n;
                if (c.sizeBytes == sizeof (c.size))
                {
                    if (c.size > maxMessageBytes)
                        return true;
                    c.text.assign (c.size, '\0');
                }
            }
            else
            {
                c.textBytes += (size_t) n;
            }
        }

        (void) writeAll (c.fd, "k", 1);
        if (callback && ! stopping)
            callback (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()));
        return true;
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

        // Another process is primary (or is just starting to listen): deliver, or try again until
        // the deadline; a connection that got no answer delivered nothing.
        const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
        if (impl->sendTo (commandLine, juce::jmax (1, left)) == Impl::Delivery::delivered)
            return Outcome::forwarded;

        if (juce::Time::getMillisecondCounter() >= deadline)
            return Outcome::primaryBusy;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}
