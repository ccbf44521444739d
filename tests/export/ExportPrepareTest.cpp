// The hand-over of ExportPluginLifecycle::prepare: a job runs on the message thread; a waiting
// thread that is asked to exit gives it up only before it has started.

#include "LogCapture.h"
#include "MessagePump.h"

#include "export/ExportPluginLifecycle.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace velmora::test
{
namespace
{
double prepareNowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Calls prepare<int> with job on a thread of its own and keeps what it returned and when.
class PrepareCaller final : public juce::Thread
{
public:
    explicit PrepareCaller (std::function<std::unique_ptr<int>()> jobToRun)
        : juce::Thread ("prepare caller"), job (std::move (jobToRun)) {}

    ~PrepareCaller() override { stopThread (5000); }

    void run() override
    {
        result = ExportPluginLifecycle::prepare<int> (job);
        returnedAtMs = prepareNowMs();
        returned = true;
    }

    std::function<std::unique_ptr<int>()> job;
    std::unique_ptr<int> result;
    std::atomic<double> returnedAtMs { 0.0 };
    std::atomic<bool> returned { false };
};

class ExportPrepare : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::atomic<int> runs { 0 };
};
} // namespace

TEST_F (ExportPrepare, OnTheMessageThreadRunsAtOnceAndNeverPosts)
{
    auto result = ExportPluginLifecycle::prepare<int> ([this]
    {
        ++runs;
        return std::make_unique<int> (5);
    });
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (*result, 5);
    EXPECT_EQ (runs.load(), 1);

    // A posted copy would run the job a second time here.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (runs.load(), 1);
}

TEST_F (ExportPrepare, ThreadAskedToExitBeforeTheJobStartsGivesItUp)
{
    PrepareCaller caller ([this]
    {
        ++runs;
        return std::make_unique<int> (1);
    });
    caller.startThread();
    juce::Thread::sleep (60); // the job is queued: this thread does not dispatch yet

    const auto askedAtMs = prepareNowMs();
    caller.signalThreadShouldExit();
    ASSERT_TRUE (caller.waitForThreadToExit (2000));
    EXPECT_EQ (caller.result, nullptr);
    EXPECT_LT (caller.returnedAtMs.load() - askedAtMs, 100.0);

    // The queued message is delivered now and finds the job given up.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (runs.load(), 0);
}

TEST_F (ExportPrepare, ThreadAskedToExitWhileTheJobRunsWaitsForItsResult)
{
    PrepareCaller* callerPtr = nullptr;
    PrepareCaller caller ([this, &callerPtr]
    {
        ++runs;
        // Asked to exit mid-job, the caller sees several 20 ms waits end with the job running.
        callerPtr->signalThreadShouldExit();
        juce::Thread::sleep (150);
        return std::make_unique<int> (7);
    });
    callerPtr = &caller;
    caller.startThread();

    ASSERT_TRUE (pumpUntil ([&] { return caller.returned.load(); }, 5000));
    ASSERT_NE (caller.result, nullptr);
    EXPECT_EQ (*caller.result, 7);
    EXPECT_EQ (runs.load(), 1);
}

TEST_F (ExportPrepare, ThrowingJobGivesAnEmptyResultAndOneLogLine)
{
    LogCapture log;
    PrepareCaller caller ([this]() -> std::unique_ptr<int>
    {
        ++runs;
        throw std::runtime_error ("boom");
    });
    caller.startThread();

    ASSERT_TRUE (pumpUntil ([&] { return caller.returned.load(); }, 5000));
    EXPECT_EQ (caller.result, nullptr);
    EXPECT_EQ (runs.load(), 1);
    EXPECT_EQ (log.count ("Export plugin preparation failed."), 1);
    EXPECT_EQ (log.lines().size(), 1);
}
} // namespace velmora::test
