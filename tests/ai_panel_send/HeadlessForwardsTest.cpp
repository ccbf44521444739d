#include "../ai_http/ChatFixtureServer.h"

#include "ai/service/cli/HeadlessForwards.h"
#include "model/MusicProject.h"
#include "TestAppData.h"

#include <atomic>

using namespace velmora::test::ai;

TEST (HeadlessForwardsTest, ForwardersUseTheirOwnCopyOfTheRecord)
{
    auto cancelled = std::make_shared<std::atomic<bool>> (false);
    juce::StringArray statuses;
    auto poll = HeadlessForwards::makeCancelPoll ({});
    auto forward = HeadlessForwards::makeStatusForwarder ({});
    {
        AiRequestCallbacks record;
        record.isCancelled = [cancelled] { return cancelled->load(); };
        record.onStatus = [&statuses] (const juce::String& text) { statuses.add (text); };
        EXPECT_FALSE (poll());
        forward ("dropped: the empty record has no status callback");
        poll = HeadlessForwards::makeCancelPoll (record);
        forward = HeadlessForwards::makeStatusForwarder (record);
    }
    // The record went out of scope; the forwarders still reach its callables.
    EXPECT_FALSE (poll());
    cancelled->store (true);
    EXPECT_TRUE (poll());
    forward ("Planning");
    EXPECT_EQ (statuses, juce::StringArray ("Planning"));

    EXPECT_TRUE (HeadlessForwards::makeControlsProvider (nullptr, 120) ("louder").isVoid());
    auto project = std::make_shared<MusicProject>();
    EXPECT_TRUE (HeadlessForwards::makeControlsProvider (project, 120) ("set the tempo to 100").isArray());
}

TEST (HeadlessForwardsTest, QuorTransportSendsTheRequestWithTheKeyAndItsCancelPoll)
{
    ChatFixtureServer server (scenario ({ rule (wholeReply (200, "{\"answers\": {\"q1\": \"m1\"}}")) }));
    ASSERT_TRUE (server.isRunning());
    bool cancel = false;
    const auto transport = HeadlessForwards::makeQuorTransport ("quor-key", [&cancel] { return cancel; }, server.url ("/v1/mirelight"));

    juce::String error;
    const auto reply = transport (juce::JSON::parse ("{\"question\": \"which?\"}"), error);
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (reply["answers"]["q1"].toString(), "m1");
    ASSERT_EQ (server.requests().size(), 1u);
    EXPECT_EQ (server.requests()[0].path, "/v1/mirelight");
    EXPECT_EQ (server.requests()[0].header ("Authorization"), "Bearer quor-key");
    EXPECT_TRUE (server.requests()[0].body.contains ("which?"));

    cancel = true;
    transport (juce::JSON::parse ("{\"question\": \"again?\"}"), error);
    EXPECT_FALSE (error.isEmpty());
    EXPECT_EQ (server.requests().size(), 1u);
}
