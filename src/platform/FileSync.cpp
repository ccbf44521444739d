#include "platform/FileSync.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
bool syncPath (const juce::File& path, int flags)
{
    const int fd = ::open (path.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;

    int result;
    do
        result = ::fsync (fd);
    while (result != 0 && errno == EINTR);

    ::close (fd);
    return result == 0;
}
} // namespace

bool syncFileToStorage (const juce::File& file)
{
    return syncPath (file, O_RDONLY);
}

bool syncFolderToStorage (const juce::File& folder)
{
    return syncPath (folder, O_RDONLY | O_DIRECTORY);
}
