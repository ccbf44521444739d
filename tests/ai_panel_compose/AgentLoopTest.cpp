#include "ComposeTestSupport.h"

using namespace velmora::test;
using namespace velmora::test::ai;

namespace
{
const juce::String closingInstruction =
    "\n\nIf more steps are needed to finish the original request, call the next tools now. If the request is complete (or a "
    "result above shows it cannot proceed), reply with a short final summary in the user's language and call no tools.";

class AgentLoopTest : public MultiStepPanelTest
{
protected:
    AgentLoopTest()
    {
        // Each step of the scripted tool reports one line, as a dispatcher's handler does.
        panel->scriptedToolHandler = [this] (const AiToolCall& call, const juce::String&)
        {
            ++toolRuns;
            if (stepLines)
                panel->agentStepResults.add (call.name + ": result " + juce::String (toolRuns));
            return true;
        };
    }

    // A song of one track and a chat endpoint that confirms applied music with "Summary." and
    // answers the compose job with text that is not music.
    void makeComposeSong()
    {
        makeSong (1, { { "Verse", { 0 } } }, 0);
        composeServer = std::make_unique<ChatFixtureServer> (scenario ({ rule (wholeReply (200, plainReply ("Summary.")), "compose confirmed"),
                                                                  rule (streamedReply ({ deltaEvent ("not csv"), "data: [DONE]\n\n" }, 300)) }));
        useFixture (*composeServer, 3);
        panel->agentOriginalRequest = "write a song";
        panel->requestSongTabId = editor->getProject().getActiveTabId();
        panel->requestMode = 3;
    }

    // A compose job started from a tool step, and that step's end; the job's request is answered.
    void startComposeJobFromAStep()
    {
        panel->runComposeTool (ai::object ({ { "prompt", "write a song" } }), {});
        ASSERT_TRUE (panel->agentJobPending);
        // The step that started the job ends: nothing is asked while the job runs.
        panel->agentStepResults = juce::StringArray ("compose: started");
        panel->continueAgentLoop();
        EXPECT_EQ (panel->agentStepCount, 0);
        ASSERT_TRUE (waitUntilDone());
    }

    int toolRuns = 0;
    bool stepLines = true;
    std::unique_ptr<ChatFixtureServer> composeServer;
};
} // namespace

TEST_F (AgentLoopTest, ThreeToolStepsThenTextSendTheWholeRecord)
{
    // The reply to the continuation after step 3 is text; every earlier request gets a tool call.
    ChatFixtureServer loop (scenario ({ rule (wholeReply (200, plainReply ("All done.")), "steps 1-3,"),
                                        rule (wholeReply (200, toolReply ("", "get_daw_state"))) }));
    useFixture (loop, 3);

    send ("do three things");
    // Between two steps the panel is briefly idle while the continuation is posted: wait for the answer.
    ASSERT_TRUE (pumpUntil ([this] { return transcript().contains ("All done."); }, 20000)) << transcript();
    ASSERT_TRUE (waitUntilDone());
    EXPECT_EQ (toolRuns, 3);
    const auto requests = chatRequests (loop);
    ASSERT_EQ (requests.size(), 4u);
    EXPECT_EQ (lastUserContent (requests[0]), "do three things");
    for (int step = 1; step <= 3; ++step)
    {
        const auto prompt = lastUserContent (requests[(size_t) step]);
        SCOPED_TRACE (prompt);
        EXPECT_TRUE (prompt.startsWith ("TOOL RESULTS SO FAR (steps 1-" + juce::String (step)
                                        + ", oldest first; everything already learned is here, do not ask for it again unless the project changed since):\n"));
        EXPECT_TRUE (prompt.endsWith ("\n\nOriginal request: do three things" + closingInstruction));
    }
    const auto last = lastUserContent (requests[3]);
    const auto s1 = last.indexOf ("STEP 1:\n- get_daw_state: result 1");
    const auto s2 = last.indexOf ("STEP 2:\n- get_daw_state: result 2");
    const auto s3 = last.indexOf ("STEP 3:\n- get_daw_state: result 3");
    EXPECT_GT (s1, 0);
    EXPECT_GT (s2, s1);
    EXPECT_GT (s3, s2);
    EXPECT_TRUE (transcript().contains ("All done."));

    // A new prompt starts the record again.
    ChatFixtureServer again (scenario ({ rule (wholeReply (200, plainReply ("Fine.")), "steps 1-1,"),
                                         rule (wholeReply (200, toolReply ("", "get_daw_state"))) }));
    useFixture (again, 3);
    send ("one more thing");
    ASSERT_TRUE (waitUntilDone());
    const auto second = chatRequests (again);
    ASSERT_EQ (second.size(), 2u);
    const auto restarted = lastUserContent (second[1]);
    EXPECT_TRUE (restarted.startsWith ("TOOL RESULTS SO FAR (steps 1-1, oldest first;"));
    EXPECT_FALSE (restarted.contains ("STEP 2"));
    EXPECT_TRUE (restarted.contains ("Original request: one more thing"));
}

TEST_F (AgentLoopTest, AStepWithoutResultsEndsTheRun)
{
    stepLines = false;
    ChatFixtureServer server (scenario ({ rule (wholeReply (200, toolReply ("", "get_daw_state"))) }));
    useFixture (server, 3);
    send ("look around");
    ASSERT_TRUE (waitUntilDone());
    EXPECT_EQ (toolRuns, 1);
    EXPECT_EQ (chatRequests (server).size(), 1u);
}

TEST_F (AgentLoopTest, FinalStepRunsItsFollowUpOnlyWithoutFailure)
{
    struct Case
    {
        const char* line;
        bool runs;
    };
    panel->startNewChatSession();
    for (const auto& c : { Case { "[ERROR] x", false }, Case { "access_DENIED: tool=set_tempo", false },
                           Case { "[error] lower", false }, Case { "tempo set to 90", true } })
    {
        SCOPED_TRACE (c.line);
        const auto start = transcript().length();
        int runs = 0;
        panel->generating = true;
        panel->agentFinalStep = true;
        panel->agentStepActive = true;
        panel->agentStepResults = juce::StringArray (c.line);
        panel->afterAgentRunCallback = [&runs] { ++runs; };
        panel->continueAgentLoop();
        EXPECT_EQ (runs, c.runs ? 1 : 0);
        EXPECT_EQ (transcript().substring (start).contains ("Later operations were stopped because the previous operation failed."), ! c.runs);
        EXPECT_FALSE (panel->afterAgentRunCallback);
        EXPECT_FALSE (panel->agentFinalStep);
        EXPECT_FALSE (panel->generating.load());
        ASSERT_NE (session(), nullptr);
        EXPECT_EQ (session()->turns.back().text, juce::String (c.line));
        pump (50);
        EXPECT_EQ (runs, c.runs ? 1 : 0);
    }
}

TEST_F (AgentLoopTest, StopOrATabSwitchBeforeTheContinuationSendsNothing)
{
    makeSong (2, { { "Alpha", { 0 } }, { "Beta", { 1 } } }, 0);
    ChatFixtureServer server (scenario ({ rule (wholeReply (200, plainReply ("x"))) }));
    useFixture (server, 3);
    panel->agentOriginalRequest = "tidy up";
    panel->requestSongTabId = editor->getProject().getActiveTabId();

    // Stop between the step and the continuation.
    panel->agentStepResults = juce::StringArray ("set_tempo: ok");
    panel->continueAgentLoop();
    EXPECT_TRUE (panel->generating.load());
    EXPECT_TRUE (panel->streamingTurnOpen);
    const int serial = panel->requestSerial.load();
    panel->requestStop();
    pump (300);
    EXPECT_TRUE (transcript().contains ("Generation stopped."));
    EXPECT_FALSE (panel->generating.load());
    EXPECT_EQ (panel->requestSerial.load(), serial);

    // A tab switch before it.
    panel->agentStepResults = juce::StringArray ("set_tempo: ok");
    panel->continueAgentLoop();
    editor->getProject().activeTabIndex = 1;
    pump (300);
    EXPECT_TRUE (transcript().contains ("The active song changed while the AI was responding"));
    EXPECT_TRUE (chatRequests (server).empty());
}

TEST_F (AgentLoopTest, AComposeJobHoldsTheLoopUntilItsCandidateIsApplied)
{
    makeComposeSong();
    ASSERT_NO_FATAL_FAILURE (startComposeJobFromAStep());
    EXPECT_EQ (chatRequests (*composeServer).size(), 1u);

    // Applying the staged candidate continues the run with the confirmation line.
    bool parkedRan = false;
    auto applied = panel->makeComposeAppliedCallback (panel->requestSerial.load(), nullptr);
    panel->agentStepResults.clear();
    applied();
    EXPECT_FALSE (panel->composePending);
    ASSERT_TRUE (waitUntilDone());
    const auto requests = chatRequests (*composeServer);
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_TRUE (lastUserContent (requests[1]).contains ("STEP 1:\n- compose confirmed: generated music applied to the active tab."));

    // A parked step runs instead of a continuation; a newer request makes the callback a no-op.
    auto withParked = panel->makeComposeAppliedCallback (panel->requestSerial.load(), [&parkedRan] { parkedRan = true; });
    withParked();
    EXPECT_TRUE (parkedRan);
    parkedRan = false;
    auto stale = panel->makeComposeAppliedCallback (panel->requestSerial.load() - 1, [&parkedRan] { parkedRan = true; });
    const auto lines = panel->agentStepResults.size();
    stale();
    EXPECT_FALSE (parkedRan);
    EXPECT_EQ (panel->agentStepResults.size(), lines);
}

// A candidate applied while the processors rebuild continues the run only once the rebuild ended,
// so that the next step meets the applied song's instruments.
TEST_F (AgentLoopTest, AppliedCandidateWaitsForARunningRebuild)
{
    makeComposeSong();
    ASSERT_NO_FATAL_FAILURE (startComposeJobFromAStep());
    ASSERT_EQ (chatRequests (*composeServer).size(), 1u);

    // A rebuild whose steps go on until the test lets it finish.
    int rebuildSteps = 0;
    bool finishRebuild = false;
    editor->createRebuildSteps = [&rebuildSteps, &finishRebuild] (MusicProject&, bool, const MainComponent::RebuildProgress&)
    {
        return MainComponent::StepFunction ([&rebuildSteps, &finishRebuild] { ++rebuildSteps; return finishRebuild; });
    };
    editor->rebuildProcessorsAsync ({}, true);
    ASSERT_TRUE (editor->isRebuildPending());

    auto applied = panel->makeComposeAppliedCallback (panel->requestSerial.load(), nullptr);
    panel->agentStepResults.clear();
    applied();
    EXPECT_FALSE (panel->composePending);
    pump (400);
    EXPECT_GE (rebuildSteps, 3) << "the rebuild runs meanwhile";
    EXPECT_EQ (panel->agentStepCount, 0) << "no continuation while the rebuild runs";
    EXPECT_EQ (chatRequests (*composeServer).size(), 1u);

    finishRebuild = true;
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->isRebuildPending(); }));
    ASSERT_TRUE (waitUntilDone());
    EXPECT_EQ (panel->agentStepCount, 1);
    const auto requests = chatRequests (*composeServer);
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_TRUE (lastUserContent (requests[1]).contains ("STEP 1:\n- compose confirmed: generated music applied to the active tab."));
}
