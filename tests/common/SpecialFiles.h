// What a name may lead to besides a regular file, made at a path for the tests of the roads that
// must refuse it: a named pipe, a socket, a link to /dev/zero, a sparse file of 1 TiB, a folder and
// a link to itself.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <fcntl.h>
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
            // A socket's address holds at most 107 bytes, fewer than a deep temporary folder's
            // path: the socket is bound by a short name of its folder, the folder's descriptor
            // (/proc/self/fd/N/name), which leaves nothing behind.
            const int folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const auto shortPath = "/proc/self/fd/" + std::to_string (folder) + "/" + file.getFileName().toStdString();
            const auto& bound = path.size() < sizeof (address.sun_path) ? path : shortPath;
            if (fd < 0 || folder < 0 || bound.size() >= sizeof (address.sun_path))
            {
                if (fd >= 0)
                    ::close (fd);
                if (folder >= 0)
                    ::close (folder);
                return -1;
            }
            std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", bound.c_str());
            const bool made = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
            ::close (folder);
            if (! made)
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
