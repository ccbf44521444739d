// What a name may lead to besides a regular file, made at a path for the tests of the roads that
// must refuse it: a named pipe, a socket, a link to /dev/zero, a sparse file of 1 TiB, a folder and
// a link to itself.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::test
{
enum class SpecialFileKind
{
    pipe,
    socket,
    deviceLink,
    sparse,
    folder,
    linkLoop
};

// Puts the kind at file (whatever file was is removed first): the socket's descriptor, to keep
// open while it is used and close afterwards, or 0; -1 on failure.
inline int makeSpecialFile (SpecialFileKind kind, const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    file.deleteFile();
    switch (kind)
    {
        case SpecialFileKind::pipe: return ::mkfifo (path.c_str(), 0600) == 0 ? 0 : -1;
        case SpecialFileKind::deviceLink: return ::symlink ("/dev/zero", path.c_str()) == 0 ? 0 : -1;
        case SpecialFileKind::sparse: return file.create().wasOk() && ::truncate (path.c_str(), (off_t) 1 << 40) == 0 ? 0 : -1;
        case SpecialFileKind::folder: return file.createDirectory().wasOk() ? 0 : -1;
        case SpecialFileKind::linkLoop: return ::symlink (path.c_str(), path.c_str()) == 0 ? 0 : -1;
        case SpecialFileKind::socket:
        {
            const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            if (fd < 0 || path.size() >= sizeof (address.sun_path))
            {
                if (fd >= 0)
                    ::close (fd);
                return -1;
            }
            std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", path.c_str());
            if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
            {
                ::close (fd);
                return -1;
            }
            return fd;
        }
    }
    return -1;
}
} // namespace velmora::test
