#include "SendTestSupport.h"

#include <stdexcept>

using namespace velmora::test;
using namespace velmora::test::ai;

namespace
{
class SendStopTest : public SendPanelTest
{
protected:
    SendStopTest()
    {
        panel->millisecondClock = [this] { return fakeNowMs; };
    }

    void clickSend() { panel->sendButton.onClick(); }

    juce::uint32 fakeNowMs = 100000;
};

const juce::String squareIcon = juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xa0"));
const juce::String arrowIcon = juce::String (juce::CharPointer_UTF8 ("\xe2\x9e\xa4"));
} // namespace

TEST_F (SendStopTest, StopAfterTheClickGuardDropsTheResultAndLateText)
{
    ChatFixtureServer server (scenario ({ rule (object ({ { "status", 200 },
                                                          { "headers", object ({ { "Content-Type", "text/event-stream" } }) },
                                                          { "chunks", juce::Array<juce::var> {
                                                                object ({ { "delay", 0.0 }, { "data", deltaEvent ("early ") } }),
                                                                object ({ { "delay", 1.5 }, { "data", deltaEvent ("LATE-TEXT") } }) } } })) }));
    useFixture (server, 5);
    panel->promptEditor.setText ("hello", false);
    clickSend();
    ASSERT_TRUE (panel->generating.load());
    EXPECT_EQ (panel->sendButton.getButtonText(), squareIcon);
    EXPECT_EQ (panel->sendButton.getTooltip(), "Stop generation");
    pumpUntil ([&] { return server.chunksStarted() >= 1; }, 5000);

    fakeNowMs += 700;
    clickSend();
    EXPECT_TRUE (panel->stopping.load());
    EXPECT_TRUE (panel->requestCancelFlag->load());
    EXPECT_EQ (panel->sendButton.getButtonText(), squareIcon);
    EXPECT_EQ (panel->sendButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff5f5550));
    EXPECT_EQ (panel->sendButton.getTooltip(), "Stopping generation...");
    EXPECT_FALSE (panel->sendButton.isEnabled());
    ASSERT_FALSE (panel->progressSteps.empty());
    EXPECT_EQ (panel->progressSteps.back().label, "Stopping generation");
    snapshot ("send-stopping.png");

    ASSERT_TRUE (waitUntilIdle (10000));
    pump (300);
    EXPECT_TRUE (transcript().contains ("Generation stopped."));
    EXPECT_FALSE (transcript().contains ("LATE-TEXT"));
    EXPECT_FALSE (panel->stopping.load());
    EXPECT_TRUE (panel->sendButton.isEnabled());
    EXPECT_EQ (panel->sendButton.getButtonText(), arrowIcon);
    ASSERT_NE (session(), nullptr);
    // What streamed before Stop stays in the closed turn; nothing after it arrives.
    for (const auto& turn : session()->turns)
        EXPECT_FALSE (turn.text.contains ("LATE-TEXT"));
}

TEST_F (SendStopTest, SecondClickWithinTheGuardNeitherSendsNorStops)
{
    ChatFixtureServer server (scenario ({ rule (object ({ { "hang", true } })) }));
    useFixture (server, 5);
    panel->promptEditor.setText ("hello", false);
    clickSend();
    fakeNowMs += 300;
    panel->promptEditor.setText ("hello again", false);
    clickSend();
    EXPECT_FALSE (panel->stopping.load());
    EXPECT_TRUE (panel->generating.load());
    pump (300);
    EXPECT_EQ (chatRequests (server).size(), 1u);
    EXPECT_FALSE (panel->stopping.load());

    panel->requestStop();
    ASSERT_TRUE (waitUntilIdle (10000));
}

TEST_F (SendStopTest, ResultOfAnOlderRequestChangesNothing)
{
    ChatFixtureServer server (scenario ({ rule (streamedReply ({ deltaEvent ("OLD-ANSWER"), "data: [DONE]\n\n" }, 400)) }));
    useFixture (server, 5);
    send ("hello");
    ASSERT_TRUE (panel->generating.load());
    ++panel->requestSerial; // as if a newer request had started
    ASSERT_TRUE (pumpUntil ([] { return AIPanelComponent::getLiveRequestWorkerCount() == 0; }, 10000));
    pump (200);
    EXPECT_TRUE (panel->generating.load());
    EXPECT_FALSE (transcript().contains ("OLD-ANSWER"));
    EXPECT_EQ (session()->turns.size(), 1u);
    panel->resetGenerationFlags();
}

TEST_F (SendStopTest, DeletedPanelDropsItsResultAndCancelsItsRequest)
{
    ChatFixtureServer server (scenario ({ rule (object ({ { "hang", true } })) }));
    useFixture (server, 5);
    send ("hello");
    ASSERT_TRUE (panel->generating.load());
    pumpUntil ([&] { return chatRequests (server).size() == 1; }, 5000);
    auto flag = panel->requestCancelFlag;

    // A further panel of the same editor goes mid-request: its cancel flag is set and its worker's
    // late result finds nobody.
    auto other = std::make_unique<AIPanelComponent> (*editor);
    other->modelId = "fixture-model";
    other->modeBox.setSelectedId (5, juce::dontSendNotification);
    other->promptEditor.setText ("other", false);
    other->sendPromptFromEditor();
    ASSERT_TRUE (other->generating.load());
    auto otherFlag = other->requestCancelFlag;
    other.reset();
    EXPECT_TRUE (otherFlag->load());
    EXPECT_FALSE (flag->load());

    panel->requestStop();
    EXPECT_TRUE (waitUntilIdle (10000));
}

TEST_F (SendStopTest, ThrowingWorkerReportsTheCrash)
{
    ChatFixtureServer server (scenario ({ rule (wholeReply (200, plainReply ("ok"))) }));
    useFixture (server, 5);

    panel->requestWorkerHook = [] { throw std::runtime_error ("boom"); };
    send ("hello");
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_TRUE (transcript().contains ("AI generation crashed: boom"));

    panel->requestWorkerHook = [] { throw 42; };
    send ("hello");
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_TRUE (transcript().contains ("AI generation crashed due to an unexpected internal error."));
    EXPECT_TRUE (chatRequests (server).empty());
    EXPECT_FALSE (panel->generating.load());
}

TEST_F (SendStopTest, SendButtonFollowsTheRequestState)
{
    struct Case { bool stopping, generating, conversation; juce::String icon; juce::uint32 colour; const char* tooltip; bool enabled; };
    for (const auto& c : { Case { true, true, true, squareIcon, 0xff5f5550, "Stopping generation...", false },
                           Case { true, true, false, squareIcon, 0xff5f5550, "Stopping generation...", false },
                           Case { false, true, true, squareIcon, 0xff8a3238, "Stop generation", true },
                           Case { false, true, false, arrowIcon, 0xff2e2820, "Send (Enter)", true },
                           Case { false, false, true, arrowIcon, 0xff2e2820, "Send (Enter)", true } })
    {
        panel->stopping = c.stopping;
        panel->generating = c.generating;
        panel->conversationShown = c.conversation;
        panel->updateSendButton();
        SCOPED_TRACE (c.tooltip);
        EXPECT_EQ (panel->sendButton.getButtonText(), c.icon);
        EXPECT_EQ (panel->sendButton.findColour (juce::TextButton::buttonColourId), juce::Colour (c.colour));
        EXPECT_EQ (panel->sendButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (c.colour));
        EXPECT_EQ (panel->sendButton.getTooltip(), c.tooltip);
        EXPECT_EQ (panel->sendButton.isEnabled(), c.enabled);
    }
    panel->stopping = false;
    panel->generating = false;
}

TEST_F (SendStopTest, QuitWaitsForTheCancelledWorkersOfDeletedPanels)
{
    ChatFixtureServer server (scenario ({ rule (object ({ { "hang", true } })) }));
    useFixture (server, 5);
    send ("hello");
    ASSERT_TRUE (pumpUntil ([&] { return chatRequests (server).size() == 1; }, 5000));
    ASSERT_EQ (AIPanelComponent::getLiveRequestWorkerCount(), 1);

    // As at quit: the window and its panels go first, then the wait before the logger goes.
    editor.reset();
    panel = nullptr;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (AIPanelComponent::waitForRequestWorkers (5000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 6000.0);
    EXPECT_EQ (AIPanelComponent::getLiveRequestWorkerCount(), 0);
    pump (100); // the orphaned result is delivered to nobody
}
