// A named pipe that no one writes to, for tests of the roads that must refuse one without waiting.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace velmora::test
{
// Releases a reader that waits in the named pipe at a path: from deadlineMs after arm() on, the
// pipe is opened for writing without waiting and closed again every 20 ms, so that a build that
// waits sees its end and fails on its time instead of hanging the test. `waitedOn` tells that a
// reader was there. arm() again moves the deadline.
class PipeReleaser
{
public:
    explicit PipeReleaser (const juce::File& pipe) : path (pipe.getFullPathName().toStdString())
    {
        releaser = std::thread ([this]
        {
            while (! stop)
            {
                if (armed && std::chrono::steady_clock::now() >= releaseFrom)
                    if (const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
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

    PipeReleaser (const juce::File& pipe, int deadlineMs) : PipeReleaser (pipe) { arm (deadlineMs); }

    ~PipeReleaser() { end(); }

    void arm (int deadlineMs)
    {
        releaseFrom = std::chrono::steady_clock::now() + std::chrono::milliseconds (deadlineMs);
        armed = true;
    }

    void end()
    {
        stop = true;
        if (releaser.joinable())
            releaser.join();
    }

    std::atomic<bool> waitedOn { false };

private:
    const std::string path;
    std::atomic<bool> stop { false }, armed { false };
    std::chrono::steady_clock::time_point releaseFrom;
    std::thread releaser;
};

// A named pipe with no writer, made at the file, with its releaser (see PipeReleaser).
class WriterlessPipe
{
public:
    explicit WriterlessPipe (const juce::File& f) : file (f), made (makePipe (f)), releaser (f) {}

    void arm (int deadlineMs) { releaser.arm (deadlineMs); }

    bool stillAPipe() const
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
    }

    // Puts a regular file of the same name in the pipe's place.
    bool replaceWith (const juce::MemoryBlock& bytes)
    {
        releaser.end();
        return ::unlink (file.getFullPathName().toRawUTF8()) == 0 && file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    const juce::File file;
    const bool made;

private:
    static bool makePipe (const juce::File& f)
    {
        f.deleteFile();
        return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0;
    }

    PipeReleaser releaser;

public:
    std::atomic<bool>& waitedOn = releaser.waitedOn;
};
} // namespace velmora::test
