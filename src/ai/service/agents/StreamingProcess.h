#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::platform { class ContainedCommand; }

// A hidden console program whose standard output is collected by a reader thread. The program
// runs under the process keeper (platform/ContainedCommand), so everything it starts, even a
// descendant that left its group with setsid, ends when it exits, on terminate(), at the latest
// in the destructor, and when we die. Threads: one caller thread (start, polling, takeOutput,
// terminate, destruction) and the reader; output is shared under outputLock, finished is
// written once by the reader.
class StreamingProcess final
{
public:
    struct Launch
    {
        juce::StringArray arguments;   // arguments[0]: a full path or a bare name looked up on PATH
        bool mergeStandardError = false;
        int standardErrorFd = -1;      // when >= 0 (and not merged): standard error goes there, else to /dev/null
        juce::File standardInput;      // a file that must exist, or none for /dev/null
        juce::File workingFolder;      // none: ours
        // "NAME=value" entries, the program's whole environment; none: ours.
        std::optional<std::vector<std::string>> environment;
    };

    StreamingProcess();
    ~StreamingProcess();

    // True when the program runs. At most once per object.
    bool start (const Launch& launch);
    bool start (const juce::StringArray& arguments, bool mergeStandardError, const juce::File& standardInput);

    // Moves the bytes collected so far out of the object.
    juce::MemoryBlock takeOutput();

    // The output pipe has ended and the program has exited (or never ran).
    bool isFinished() const;

    // Polls isFinished() every 20 ms; false after limitMs.
    bool waitForExit (int limitMs);

    // The exit code; 128 + the signal for a program killed by a signal we did not send; 1 after
    // terminate(); 0 while it runs, without a process or when the status cannot be read.
    int getExitCode();

    // True when the program ended through a signal that terminate() did not send.
    bool endedBySignal();

    // Kills the program and every descendant (its exit code then reads 1).
    void terminate();

private:
    void readOutput();

    std::mutex outputLock;
    juce::MemoryBlock output;
    std::atomic<bool> finished { false };
    std::thread readerThread;
    std::unique_ptr<velmora::platform::ContainedCommand> process;
    int wakeFd = -1;

    JUCE_DECLARE_NON_COPYABLE (StreamingProcess)
};

std::shared_ptr<StreamingProcess> makeStreamingProcess();

// Appends bytes to carry and returns, decoded as UTF-8, its longest front part that does not end
// inside a character; the rest stays in carry.
juce::String takeCompleteUtf8Prefix (juce::MemoryBlock& carry, const juce::MemoryBlock& bytes);
