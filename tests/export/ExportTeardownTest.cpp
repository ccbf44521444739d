// postTeardownToMessageThread: a worker hands its teardown to the message thread and returns without
// waiting for it; the probe reports where it died.

#include "MessagePump.h"

#include "export/ExportPluginLifecycle.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace velmora::test
{
namespace
{
class ExportTeardown : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

TEST_F (ExportTeardown, OnTheMessageThreadTheProbeDiesAtOnce)
{
    bool releasedOnMessageThread = false;
    postTeardownToMessageThread (&releasedOnMessageThread);
    EXPECT_TRUE (releasedOnMessageThread);
}

TEST_F (ExportTeardown, WorkerReturnsBeforeTheMessageThreadRunsAndTheProbeDiesThere)
{
    // Starts false: a probe that died on the worker would write false, so only a release on the
    // message thread makes it true.
    bool releasedOnMessageThread = false;
    auto worker = std::async (std::launch::async, [&] { postTeardownToMessageThread (&releasedOnMessageThread); });

    // The message loop does not run while the worker is awaited: a hand-over that waited for it
    // would not return.
    const bool returned = worker.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    EXPECT_TRUE (returned);
    EXPECT_FALSE (releasedOnMessageThread);

    EXPECT_TRUE (pumpUntil ([&] { return releasedOnMessageThread && worker.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 10000));
}
} // namespace velmora::test
