#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The lock of the engine's processor list, in two parts:
// - the callback's gate, one atomic word: the audio callback enters it with a single
//   compare-and-swap and leaves it with a single atomic and; it never spins, sleeps or yields, so a
//   thread of lower priority can never hold it up;
// - a reader/writer lock among the other threads (message thread, workers). Their readers share
//   the list with each other and with the callback and never touch the gate; a writer takes the
//   other threads' write lock, then the gate, waiting until the block under way has left it (at
//   most one block). While a writer waits or holds the gate, the callback's tries fail.
// Writers nest on their thread, and a thread that is the only reader may become a writer (as with
// juce::ReadWriteLock).
class ProcessorListLock
{
public:
    // Audio callback only. True when the callback may use the list until exitCallback.
    bool tryEnterCallback() noexcept
    {
        auto expected = 0u;
        if (gate.compare_exchange_strong (expected, callbackBit, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
        refusedTries.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    void exitCallback() noexcept { gate.fetch_and (~callbackBit, std::memory_order_release); }

    // The callback's failed tries since the last call (diagnostics timer).
    int takeRefusedTries() noexcept { return refusedTries.exchange (0, std::memory_order_relaxed); }

    // Threads other than the audio callback.
    void enterRead() const noexcept { others.enterRead(); }
    void exitRead() const noexcept { others.exitRead(); }

    void enterWrite() const noexcept
    {
        others.enterWrite();
        if (writeDepth++ > 0)
            return;

        // Announced first, so that the callback's next try fails and the gate empties within one
        // block even when blocks follow each other without a gap.
        for (int attempt = 0;; ++attempt)
        {
            auto current = gate.fetch_or (writerWaitingBit, std::memory_order_relaxed) | writerWaitingBit;
            if ((current & callbackBit) == 0
                && gate.compare_exchange_strong (current, writerBit, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            if (attempt < 32)
                juce::Thread::yield();
            else
                juce::Thread::sleep (attempt < 1000 ? 0 : 1);
        }
    }

    void exitWrite() const noexcept
    {
        if (--writeDepth == 0)
            gate.store (0, std::memory_order_release);
        others.exitWrite();
    }

private:
    static constexpr unsigned callbackBit = 1, writerWaitingBit = 2, writerBit = 4;

    mutable std::atomic<unsigned> gate { 0 };
    std::atomic<int> refusedTries { 0 };
    juce::ReadWriteLock others;
    mutable int writeDepth = 0; // guarded by others' write lock
};

struct ScopedProcessorListRead
{
    explicit ScopedProcessorListRead (const ProcessorListLock& l) noexcept : lock (l) { lock.enterRead(); }
    ~ScopedProcessorListRead() { lock.exitRead(); }
    const ProcessorListLock& lock;
    JUCE_DECLARE_NON_COPYABLE (ScopedProcessorListRead)
};

struct ScopedProcessorListWrite
{
    explicit ScopedProcessorListWrite (const ProcessorListLock& l) noexcept : lock (l) { lock.enterWrite(); }
    ~ScopedProcessorListWrite() { lock.exitWrite(); }
    const ProcessorListLock& lock;
    JUCE_DECLARE_NON_COPYABLE (ScopedProcessorListWrite)
};
