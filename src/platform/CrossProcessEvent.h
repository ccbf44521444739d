#pragma once

#include <cstddef>
#include <sys/types.h>

namespace velmora::platform
{
// Watches another process for its end without reaping it (a pidfd where the kernel has one),
// so that whoever started the process can still collect its exit status.
class ProcessWatch final
{
public:
    ProcessWatch() = default;
    explicit ProcessWatch (pid_t pid);
    ~ProcessWatch();

    ProcessWatch (ProcessWatch&&) noexcept;
    ProcessWatch& operator= (ProcessWatch&&) noexcept;

    bool isSet() const noexcept { return pid > 0; }
    pid_t processId() const noexcept { return pid; }

    // True once the process has ended (a zombie counts as ended). False when no process is set.
    bool hasEnded() const noexcept;

private:
    pid_t pid = 0;
    int pidFd = -1;

    ProcessWatch (const ProcessWatch&) = delete;
    ProcessWatch& operator= (const ProcessWatch&) = delete;
};

// An auto-reset event that two processes share: a process-shared semaphore placed in memory
// both of them map (for example a reserved area of a SharedMemory block).
//
// signal() sets the event (setting a set event changes nothing); a successful wait() consumes it,
// so each signal wakes exactly one waiter. Waiting can also end early when a watched process ends.
// signal(), reset() and wait() make no allocation and take no lock: they may run on the audio thread.
class CrossProcessEvent final
{
public:
    // Bytes and alignment the event needs in the shared memory.
    static constexpr size_t storageSize = 64;
    static constexpr size_t storageAlignment = 16;

    enum class WaitResult
    {
        signalled,
        timedOut,
        processEnded,
        failed
    };

    // Creating side: initialises the storage (not signalled). The opening side attaches with
    // initialise = false. The storage must outlive the object.
    CrossProcessEvent (void* storage, bool initialise);
    ~CrossProcessEvent();

    bool isValid() const noexcept { return valid; }

    void signal() noexcept;
    void reset() noexcept;

    // Waits up to timeoutMs (0 polls, negative waits without limit). When a watch is given,
    // the wait also ends, within a few milliseconds, when that process has ended.
    WaitResult wait (int timeoutMs, const ProcessWatch* endOf = nullptr) noexcept;

private:
    void* storage = nullptr;
    bool valid = false;
    bool owner = false;

    CrossProcessEvent (const CrossProcessEvent&) = delete;
    CrossProcessEvent& operator= (const CrossProcessEvent&) = delete;
};
} // namespace velmora::platform
