#pragma once

#include <atomic>
#include <thread>

// Sees the stops of the audio callback's core: a thread of real-time priority just above the
// callback's, on the core the callback last ran on, waking every millisecond. A wake-up later than
// it asked is a time that core ran nothing of the callback's priority or below: the machine held
// the core (a virtual machine's host ran something else, or a thread above the callback's priority
// took it). A virtual machine's stop shows neither in the callback's own CPU time nor as a wait, so
// without this a block it made late would be blamed on the plug-ins or on a lock.
//
// Watches only where the system grants the priority (and the callback is not at the highest one
// already); elsewhere, and on platforms without thread affinity, it sees nothing. While no block
// came for a while it sleeps in long steps and counts nothing.
class CallbackCoreWatch
{
public:
    CallbackCoreWatch() = default;
    ~CallbackCoreWatch() { stop(); }

    // Device start and stop (message thread); stop also ends the thread.
    void start();
    void stop();

    // Audio callback, at a block's start: the calling thread and its core, for the watch to follow.
    // Allocates nothing and makes no system call after a thread's first block.
    void noteBlock (double nowMs) noexcept;

    // Audio callback: how long within [fromMs, toMs) (juce::Time::getMillisecondCounterHiRes) the
    // watch saw the callback's core stopped; 0 when it did not watch that core all along.
    double stoppedWithin (double fromMs, double toMs) const noexcept;

    // Whether the watch runs above the callback's priority on the core the callback last ran on.
    bool isWatching() const noexcept { return watchedCore.load() >= 0; }

private:
    void run();

    static constexpr int ringSize = 32;
    struct Stop
    {
        std::atomic<double> fromMs { 0.0 }, toMs { 0.0 };
    };

    std::thread thread;
    std::atomic<bool> running { false };
    std::atomic<long> callbackThread { 0 }; // kernel thread id, 0 before the first block
    std::atomic<int> callbackCore { -1 };
    std::atomic<double> lastBlockMs { 0.0 };
    std::atomic<int> watchedCore { -1 }; // -1: not watching
    Stop stops[ringSize];
    std::atomic<unsigned> stopCount { 0 };
};
