// A regular file and a named pipe that trade places again and again, for tests of a reader that
// looks at a path before it opens it: the path may be replaced between the look and the open.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmora::test
{
// From construction to destruction `path` is a regular file holding `text` or a named pipe, the
// two exchanged by renameat2 (RENAME_EXCHANGE) in a tight loop on a thread of its own. The pipe is
// opened for writing and closed again between exchanges, so that a reader that opened it and
// waits sees its end instead of hanging the test. `made` tells that both stand and the exchange
// works here.
class PathSwap
{
public:
    PathSwap (const juce::File& path, const juce::String& text) : file (path), pipe (path.getSiblingFile (path.getFileName() + ".pipe"))
    {
        made = file.replaceWithText (text) && ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) == 0 && exchange() && exchange();
        if (made)
            swapper = std::thread ([this]
            {
                for (int n = 0; ! stop; ++n)
                {
                    if (exchange())
                        ++exchanges;
                    // Whichever of the two names the pipe stands at now.
                    if (n % 64 == 0)
                        for (const auto& f : { file, pipe })
                            if (const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                                ::close (fd);
                }
            });
    }

    ~PathSwap()
    {
        stop = true;
        if (swapper.joinable())
            swapper.join();
        pipe.deleteFile();
    }

    const juce::File file, pipe;
    bool made = false;
    std::atomic<long> exchanges { 0 };

private:
    bool exchange() const
    {
        return ::renameat2 (AT_FDCWD, file.getFullPathName().toRawUTF8(), AT_FDCWD, pipe.getFullPathName().toRawUTF8(), RENAME_EXCHANGE) == 0;
    }

    std::atomic<bool> stop { false };
    std::thread swapper;
};
} // namespace velmora::test
