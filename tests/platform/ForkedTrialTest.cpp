// Calls tried in forked copies: a call whose only thread waits for a lock or condition that one of
// the program's other threads would release ends as a time-out at once; calls that sleep, wait
// with a time limit or work a while are left to end; one that never ends is killed at the limit.

#include "platform/ForkedTrial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using velmora::platform::TrialOutcome;
using Clock = std::chrono::steady_clock;

TEST (ForkedTrial, AWaitNothingInTheCopyCanEndIsATimeOutLongBeforeTheLimitAndOtherWaitsAreLeftToEnd)
{
    // Held by a thread of this process for the whole test: in a copy nobody releases it.
    std::mutex held;
    std::condition_variable release;
    std::mutex releaseLock;
    bool done = false;
    std::thread holder ([&] {
        std::unique_lock<std::mutex> hold (held);
        std::unique_lock<std::mutex> wait (releaseLock);
        release.wait (wait, [&] { return done; });
    });
    while (held.try_lock())
    {
        held.unlock();
        std::this_thread::yield();
    }

    volatile bool spinForever = true;
    struct Case
    {
        const char* what;
        std::function<void()> call;
        TrialOutcome expected;
        double minSeconds, maxSeconds;
    };
    const Case cases[] = {
        { "a lock another thread holds", [&] { const std::lock_guard<std::mutex> lock (held); }, TrialOutcome::timedOut, 0.0, 2.0 },
        { "a condition only another thread signals", [] {
              std::mutex m;
              std::condition_variable never;
              std::unique_lock<std::mutex> lock (m);
              never.wait (lock, [] { return false; });
          }, TrialOutcome::timedOut, 0.0, 2.0 },
        { "a sleep", [] { std::this_thread::sleep_for (std::chrono::milliseconds (600)); }, TrialOutcome::completed, 0.55, 3.0 },
        { "a wait with a time limit", [] {
              std::mutex m;
              std::condition_variable never;
              std::unique_lock<std::mutex> lock (m);
              never.wait_for (lock, std::chrono::milliseconds (600));
          }, TrialOutcome::completed, 0.55, 3.0 },
        { "a thread of the call's own", [] {
              std::mutex m;
              std::unique_lock<std::mutex> lock (m);
              std::thread helper ([] { std::this_thread::sleep_for (std::chrono::milliseconds (600)); });
              helper.join();
          }, TrialOutcome::completed, 0.55, 3.0 },
        { "a loop without end", [&] { while (spinForever) {} }, TrialOutcome::timedOut, 2.9, 6.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto started = Clock::now();
        const auto outcome = velmora::platform::runInForkedCopy ([&c] { c.call(); }, 3000);
        const auto seconds = std::chrono::duration<double> (Clock::now() - started).count();
        EXPECT_EQ (outcome, c.expected);
        EXPECT_GE (seconds, c.minSeconds);
        EXPECT_LT (seconds, c.maxSeconds);
    }

    {
        const std::lock_guard<std::mutex> lock (releaseLock);
        done = true;
    }
    release.notify_all();
    holder.join();
}
