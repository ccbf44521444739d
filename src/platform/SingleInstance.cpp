#include "SingleInstance.h"

#include <atomic>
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
    juce::String name;
    juce::File socket;
    int listenFd = -1;
    int wakePipe[2] { -1, -1 };
    std::thread listener;
    std::atomic<bool> stopping { false };
    MessageCallback callback;

    ~Impl()
    {
        stopping = true;
        if (wakePipe[1] >= 0)
            (void) ::write (wakePipe[1], "x", 1);
        if (listener.joinable())
            listener.join();
        if (listenFd >= 0)
        {
            ::close (listenFd);
            ::unlink (socket.getFullPathName().toRawUTF8());
        }
        for (int fd : wakePipe)
            if (fd >= 0)
                ::close (fd);
    }

    bool sendTo (const juce::String& commandLine)
    {
        sockaddr_un addr;
        if (! fillAddress (addr, socket))
            return false;
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        bool ok = ::connect (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0;
        if (ok)
        {
            const auto utf8 = commandLine.toStdString();
            const auto size = (uint32_t) juce::jmin (utf8.size(), maxMessageBytes);
            ok = writeAll (fd, &size, sizeof (size)) && writeAll (fd, utf8.data(), size);
            char ack = 0;
            ok = ok && readAll (fd, &ack, 1, 2000) && ack == 'k';
        }
        ::close (fd);
        return ok;
    }

    bool listen()
    {
        sockaddr_un addr;
        if (! fillAddress (addr, socket))
            return false;
        listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0)
            return false;
        ::unlink (socket.getFullPathName().toRawUTF8()); // stale socket of a process that died
        const auto oldMask = ::umask (077);
        const bool bound = ::bind (listenFd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0;
        ::umask (oldMask);
        if (! bound || ::listen (listenFd, 8) != 0 || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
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
            handleClient (client);
            ::close (client);
        }
    }

    void handleClient (int client)
    {
        ucred cred {};
        socklen_t len = sizeof (cred);
        if (::getsockopt (client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
            return; // another user's process: ignored

        uint32_t size = 0;
        if (! readAll (client, &size, sizeof (size), 2000) || size > maxMessageBytes)
            return;
        std::string text (size, '\0');
        if (size > 0 && ! readAll (client, text.data(), size, 2000))
            return;
        (void) writeAll (client, "k", 1);
        if (callback)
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

    // Serialise the connect-or-bind decision between starts that race each other.
    const auto lockPath = impl->socket.getFullPathName() + ".lock";
    const int lockFd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return Outcome::unavailable;
    ::flock (lockFd, LOCK_EX);

    Outcome outcome;
    if (impl->sendTo (commandLine))
    {
        outcome = Outcome::forwarded;
    }
    else
    {
        impl->callback = std::move (onMessage);
        outcome = impl->listen() ? Outcome::becamePrimary : Outcome::unavailable;
    }

    ::flock (lockFd, LOCK_UN);
    ::close (lockFd);
    return outcome;
}
