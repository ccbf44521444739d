#include "ai/quor/QuorTransport.h"
#include "selftest/quor/ScriptedQuorTransports.h"

#include "QuorFormatTestSupport.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace QuorCommands;
using namespace quorformat;

const juce::String key = "qk-watchdog-84e0";

juce::var sampleRequest()
{
    auto questions = object ({});
    addChoiceQuestion (questions, "x", "Pick one.", object ({ { "a", "First" } }));
    return makeRequest (object ({ { "latestPrompt", "x" } }), questions);
}

struct Sent
{
    juce::var result;
    juce::String error;
    double elapsedMs = 0;
    int threadsBefore = 0, threadsAfter = 0;
};

Sent sendTo (const juce::String& url, const CancelCheck& cancel, TransportTimings timings = {})
{
    Sent s;
    int status = -1;
    s.threadsBefore = threadCount();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    s.result = sendHttpRequest (key, sampleRequest(), status, s.error, cancel, url, timings);
    s.elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    // The test server's thread for the connection ends when it sees the connection closed, which on
    // a busy machine may come a little after the request returned; a thread the request left
    // behind stays.
    for (int waited = 0; waited < 2000 && threadCount() > s.threadsBefore; waited += 10)
        juce::Thread::sleep (10);
    s.threadsAfter = threadCount();
    return s;
}

TEST (QuorFormatQuorWatchdog, StalledServerIsStoppedByTheDelayedCancel)
{
    QuorServer server ({ object ({ { "hang", true } }) });
    ASSERT_TRUE (server.isRunning());
    const auto sent = sendTo (server.url(), QuorChecks::delayedCancelCheck());
    EXPECT_TRUE (sent.error.containsIgnoreCase ("cancelled")) << sent.error;
    EXPECT_TRUE (sent.result.isVoid());
    EXPECT_GE (sent.elapsedMs, 190.0);
    EXPECT_LT (sent.elapsedMs, 3000.0);
    EXPECT_EQ (sent.threadsAfter, sent.threadsBefore);
    // On a busy machine the stop may come before the server has read the request.
    EXPECT_LE (server.requestLines().size(), 1);
}

TEST (QuorFormatQuorWatchdog, InjectedDeadlineWithoutCancelTimesOut)
{
    QuorServer server ({ object ({ { "hang", true } }) });
    ASSERT_TRUE (server.isRunning());
    const auto sent = sendTo (server.url(), {}, { 300.0, 10 });
    EXPECT_EQ (sent.error, "Quor request timed out.");
    EXPECT_GE (sent.elapsedMs, 280.0);
    EXPECT_LT (sent.elapsedMs, 3000.0);
    EXPECT_EQ (sent.threadsAfter, sent.threadsBefore);
}

// A watch over no real stream: cancelling it is counted; the clock is the test's.
struct FakeWatch
{
    CancelCheck cancel;
    std::atomic<int> streamCancels { 0 };
    std::atomic<double> nowMs { 1000.0 };
    RequestWatch watch { cancel, nullptr };

    explicit FakeWatch (CancelCheck c, double deadlineMs = 60000.0, int pollMs = 50) : cancel (std::move (c))
    {
        watch.deadlineMs = deadlineMs;
        watch.pollMs = pollMs;
        watch.clock = [this] { return nowMs.load(); };
        watch.cancelStream = [this] { ++streamCancels; };
    }

    void markDone()
    {
        {
            const std::lock_guard<std::mutex> lock (watch.mutex);
            watch.done = true;
        }
        watch.wake.notify_all();
    }
};

TEST (QuorFormatQuorWatchdog, ReplyInsideTheDeadlineLeavesTheStreamAlone)
{
    std::atomic<int> cancelCalls { 0 };
    // Long slices: a watcher that waited for its next slice instead of the signal would be late.
    FakeWatch fake ([&cancelCalls] { ++cancelCalls; return false; }, 60000.0, 1000);
    std::thread watcher ([&fake] { watchRequest (fake.watch); });
    // Let it finish one slice so that it is surely waiting when the reply is in.
    for (int i = 0; i < 500 && cancelCalls.load() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_GE (cancelCalls.load(), 1);
    const auto signalled = juce::Time::getMillisecondCounterHiRes();
    fake.markDone();
    watcher.join();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - signalled, 500.0);
    EXPECT_FALSE (fake.watch.timedOut.load());
    EXPECT_EQ (fake.streamCancels.load(), 0);
}

TEST (QuorFormatQuorWatchdog, CancelDeadlineAndBothInOneSlice)
{
    struct Case
    {
        const char* name;
        int cancelFromCall;     // the cancel check answers true from this call on (0: never; -1: empty check)
        double clockStepMs;     // the fake clock advances this much per reading
        bool timedOut;
    };
    const Case cases[] {
        { "cancel", 3, 0.0, false },
        { "deadline, no check", -1, 40000.0, true },
        { "deadline, check never true", 0, 40000.0, true },
        // The first check in the slice says no, the deadline has passed, the second check says
        // yes: a stop, not a time-out.
        { "stop and deadline in one slice", 2, 70000.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<int> calls { 0 };
        CancelCheck check;
        if (c.cancelFromCall >= 0)
            check = [&calls, c] { return ++calls >= c.cancelFromCall && c.cancelFromCall > 0; };
        FakeWatch fake (check, 60000.0, 2);
        // Every reading of the clock moves it on by one step, so each slice sees a later time.
        std::atomic<int> readings { 0 };
        fake.watch.clock = [&readings, c] { return 1000.0 + c.clockStepMs * readings++; };
        watchRequest (fake.watch);
        EXPECT_EQ (fake.watch.timedOut.load(), c.timedOut);
        EXPECT_EQ (fake.streamCancels.load(), 1);
    }
}

TEST (QuorFormatQuorWatchdog, AskFunctionSendsNothingOnceCancelled)
{
    QuorServer server ({ object ({ { "status", 200 }, { "body", R"({"answers":{"x":{"choice":"a"}}})" } }) });
    ASSERT_TRUE (server.isRunning());
    std::atomic<bool> stop { true };
    const CancelCheck isCancelled = [&stop] { return stop.load(); };
    const auto transport = commandTransport (key, isCancelled, server.url());
    const auto ask = makeAskFunction (transport, isCancelled);

    auto questions = object ({});
    addChoiceQuestion (questions, "x", "Pick one.", object ({ { "a", "First" } }));
    juce::String error;
    const auto cancelled = ask (object ({}), questions, error);
    EXPECT_EQ (error, "Cancelled");
    EXPECT_TRUE (cancelled.isVoid() || cancelled.isUndefined());
    EXPECT_TRUE (server.rawLog().isEmpty());

    // A live run gets exactly what the transport returned, the request built as model, state,
    // questions.
    stop = false;
    error.clear();
    const auto answered = ask (object ({ { "latestPrompt", "p" } }), questions, error);
    EXPECT_EQ (error, "");
    EXPECT_EQ (answered["answers"]["x"]["choice"].toString(), "a");
    ASSERT_EQ (server.requestLines().size(), 1);
    const auto body = parse (parse (server.requestLines()[0])["body"].toString());
    EXPECT_EQ (juce::JSON::toString (body, true),
               juce::JSON::toString (makeRequest (object ({ { "latestPrompt", "p" } }), questions), true));

    // And the transport's failure unchanged.
    const RequestTransport failing = [] (const juce::var&, juce::String& e) { e = "Quor request timed out."; return juce::var(); };
    const auto askFailing = makeAskFunction (failing, isCancelled);
    error.clear();
    EXPECT_TRUE (askFailing (object ({}), questions, error).isVoid());
    EXPECT_EQ (error, "Quor request timed out.");

    const RequestTransport empty;
    const auto askEmpty = makeAskFunction (empty, isCancelled);
    EXPECT_THROW (askEmpty (object ({}), questions, error), std::invalid_argument);
}
} // namespace
