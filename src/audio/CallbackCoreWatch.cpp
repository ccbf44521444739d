#include "audio/CallbackCoreWatch.h"

#include <juce_core/juce_core.h>

#include <algorithm>

#if JUCE_LINUX
 #include <pthread.h>
 #include <sched.h>
 #include <sys/syscall.h>
 #include <time.h>
 #include <unistd.h>
#endif

namespace
{
#if JUCE_LINUX
constexpr long watchPeriodNs = 1000000L; // 1 ms
constexpr long idlePeriodNs = 50000000L; // 50 ms, while no block comes
constexpr double idleAfterMs = 250.0;
constexpr double lateMs = 0.25; // a later wake-up is a stop of the core

void addNs (timespec& t, long ns)
{
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L)
    {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

double msOf (const timespec& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6; }

// The real-time priority just above the thread's (1 above a thread of normal priority); 0 where
// there is none above it or the thread has ended.
int priorityAbove (long tid)
{
    const auto policy = sched_getscheduler ((pid_t) tid);
    if (policy < 0)
        return 0;
    if (policy != SCHED_FIFO && policy != SCHED_RR)
        return sched_get_priority_min (SCHED_FIFO);
    sched_param param {};
    if (sched_getparam ((pid_t) tid, &param) != 0)
        return 0;
    return param.sched_priority < sched_get_priority_max (SCHED_FIFO) ? param.sched_priority + 1 : 0;
}
#endif
} // namespace

void CallbackCoreWatch::start()
{
#if JUCE_LINUX
    if (running.exchange (true))
        return;
    thread = std::thread ([this] { run(); });
#endif
}

void CallbackCoreWatch::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
    watchedCore = -1;
}

void CallbackCoreWatch::noteBlock (double nowMs) noexcept
{
#if JUCE_LINUX
    thread_local const long tid = (long) ::syscall (SYS_gettid);
    callbackThread.store (tid, std::memory_order_relaxed);
    callbackCore.store (sched_getcpu(), std::memory_order_relaxed);
#endif
    lastBlockMs.store (nowMs, std::memory_order_relaxed);
}

double CallbackCoreWatch::stoppedWithin (double fromMs, double toMs) const noexcept
{
#if JUCE_LINUX
    const auto core = watchedCore.load();
    if (core < 0 || sched_getcpu() != core || callbackCore.load (std::memory_order_relaxed) != core)
        return 0.0;
    const auto count = stopCount.load (std::memory_order_acquire);
    double stopped = 0.0;
    for (auto i = count > (unsigned) ringSize ? count - (unsigned) ringSize : 0u; i < count; ++i)
    {
        const auto& s = stops[i % (unsigned) ringSize];
        stopped += std::max (0.0, std::min (toMs, s.toMs.load()) - std::max (fromMs, s.fromMs.load()));
    }
    return stopped;
#else
    juce::ignoreUnused (fromMs, toMs);
    return 0.0;
#endif
}

void CallbackCoreWatch::run()
{
#if JUCE_LINUX
    long followedThread = 0;
    int pinnedCore = -1, priority = 0, ticks = 0;
    timespec next {};
    clock_gettime (CLOCK_MONOTONIC, &next);
    while (running.load())
    {
        const auto nowMs = juce::Time::getMillisecondCounterHiRes();
        const auto active = nowMs - lastBlockMs.load (std::memory_order_relaxed) < idleAfterMs;
        const auto tid = callbackThread.load (std::memory_order_relaxed);
        const auto core = callbackCore.load (std::memory_order_relaxed);
        // The callback's priority is looked at again every second: its thread may set it late.
        if (active && tid != 0 && (tid != followedThread || ++ticks >= 1000))
        {
            ticks = 0;
            followedThread = tid;
            const auto wanted = priorityAbove (tid);
            if (wanted != priority)
            {
                sched_param param {};
                param.sched_priority = wanted;
                priority = wanted > 0 && pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0 ? wanted : 0;
                if (priority == 0)
                {
                    param.sched_priority = 0;
                    pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
                }
            }
        }
        if (active && priority > 0 && core >= 0 && core != pinnedCore)
        {
            cpu_set_t one;
            CPU_ZERO (&one);
            CPU_SET (core, &one);
            pinnedCore = pthread_setaffinity_np (pthread_self(), sizeof (one), &one) == 0 ? core : -1;
            clock_gettime (CLOCK_MONOTONIC, &next);
        }
        const auto watching = active && priority > 0 && pinnedCore >= 0;
        watchedCore.store (watching ? pinnedCore : -1);

        addNs (next, watching ? watchPeriodNs : idlePeriodNs);
        clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        timespec woke {};
        clock_gettime (CLOCK_MONOTONIC, &woke);
        const auto askedMs = msOf (next), wokeMs = msOf (woke);
        if (wokeMs - askedMs > lateMs)
        {
            if (watching)
            {
                const auto n = stopCount.load (std::memory_order_relaxed);
                auto& s = stops[n % (unsigned) ringSize];
                s.fromMs.store (askedMs);
                s.toMs.store (wokeMs);
                stopCount.store (n + 1, std::memory_order_release);
            }
            // Counted from now on: a long stop is not followed by a burst of wake-ups.
            next = woke;
        }
    }
    watchedCore = -1;
#endif
}
