#include "platform/MessageLoopProbe.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

struct MessageLoopProbe::Impl
{
    Impl (int socketFd, std::function<std::string()> describe) : fd (socketFd), describeShown (std::move (describe)) {}
    ~Impl() { ::close (fd); }

    // The reader's loop: every byte read is answered from the message thread. Posted callbacks
    // hold the connection, so the socket stays open until the last of them has run or been dropped.
    static void read (std::shared_ptr<Impl> self)
    {
        for (;;)
        {
            char byte = 0;
            const auto n = ::recv (self->fd, &byte, 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            juce::MessageManager::callAsync ([self, byte]
            {
                if (byte != '?')
                {
                    (void) ::send (self->fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    return;
                }
                auto line = self->describeShown ? self->describeShown() : std::string();
                for (auto& c : line)
                    c = c == '\n' ? ' ' : c;
                line += '\n';
                (void) ::send (self->fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            });
        }
    }

    const int fd;
    const std::function<std::string()> describeShown;
    std::thread reader;
};

std::unique_ptr<MessageLoopProbe> MessageLoopProbe::startFromEnvironment (std::function<std::string()> describeShown)
{
    const char* path = std::getenv ("VELMORA_MESSAGE_PROBE");
    if (path == nullptr || *path == 0)
        return nullptr;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (std::strlen (path) >= sizeof (address.sun_path))
        return nullptr;
    std::strcpy (address.sun_path, path);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        return nullptr;
    }
    auto impl = std::make_shared<Impl> (fd, std::move (describeShown));
    impl->reader = std::thread (&Impl::read, impl);
    return std::unique_ptr<MessageLoopProbe> (new MessageLoopProbe (std::move (impl)));
}

MessageLoopProbe::MessageLoopProbe (std::shared_ptr<Impl> state) : impl (std::move (state)) {}

MessageLoopProbe::~MessageLoopProbe()
{
    // Wakes the reader's recv; the socket itself closes with the last holder.
    ::shutdown (impl->fd, SHUT_RDWR);
    if (impl->reader.joinable())
        impl->reader.join();
}
