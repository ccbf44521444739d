// A named pipe that no one writes to, for tests of the roads that must refuse one without waiting.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmora::test
{
// A named pipe with no writer. From deadlineMs after arm() on, it is opened for writing without
// waiting and closed again every 20 ms: a reader that waits in it then sees its end, so that a
// build that waits fails on its time instead of hanging the test. `waitedOn` tells that a reader
// was there. arm() again moves the deadline.
class WriterlessPipe
{
public:
    explicit WriterlessPipe (const juce::File& f) : file (f)
    {
        file.deleteFile();
        made = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
        releaser = std::thread ([this]
        {
            while (! stop)
            {
                if (armed && std::chrono::steady_clock::now() >= releaseFrom)
                    if (const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                    {
                        // Only a pipe opens for writing without waiting when it has a reader (a
                        // regular file put in its place opens always).
                        struct stat info {};
                        if (::fstat (fd, &info) == 0 && S_ISFIFO (info.st_mode))
                            waitedOn = true;
                        ::close (fd);
                    }
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });
    }

    void arm (int deadlineMs)
    {
        releaseFrom = std::chrono::steady_clock::now() + std::chrono::milliseconds (deadlineMs);
        armed = true;
    }

    ~WriterlessPipe() { end(); }

    bool stillAPipe() const
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
    }

    // Puts a regular file of the same name in the pipe's place.
    bool replaceWith (const juce::MemoryBlock& bytes)
    {
        end();
        return ::unlink (file.getFullPathName().toRawUTF8()) == 0 && file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    const juce::File file;
    bool made = false;
    std::atomic<bool> waitedOn { false };

private:
    void end()
    {
        stop = true;
        if (releaser.joinable())
            releaser.join();
    }

    std::atomic<bool> stop { false }, armed { false };
    std::chrono::steady_clock::time_point releaseFrom;
    std::thread releaser;
};
} // namespace velmora::test
