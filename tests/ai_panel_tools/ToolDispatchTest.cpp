#include "ToolPanelTestSupport.h"

using namespace velmora::test;

TEST_F (ToolPanelTest, ComposeHoldsLaterCallsUntilItsMusicIsApplied)
{
    script ({ "set_tempo", "compose", "set_key" });
    run ({ call ("set_tempo", "{\"bpm\": 100}"), call ("compose", "{\"prompt\": \"a waltz\"}"), call ("set_key") });

    EXPECT_EQ (dispatched, juce::StringArray ({ "set_tempo", "compose" }));
    EXPECT_TRUE (panel->deferredToolStep != nullptr);
    EXPECT_FALSE (panel->agentStepActive);
    EXPECT_TRUE (transcript().contains ("Composition is pending. Remaining dependent tools must wait for the generated music to be applied."));
    EXPECT_EQ (panel->agentStepCount, 0);

    applyComposition();
    EXPECT_EQ (dispatched, juce::StringArray ({ "set_tempo", "compose", "set_key" }));
    EXPECT_TRUE (panel->deferredToolStep == nullptr);
    // One step with every line of the reply, set_tempo's first.
    ASSERT_EQ (panel->agentStepCount, 1);
    EXPECT_EQ (panel->agentStepResults,
               juce::StringArray ({ "set_tempo ran", "compose confirmed: generated music applied to the active tab.", "set_key ran" }));
    EXPECT_TRUE (panel->agentStepSummaries[0].startsWith ("STEP 1:\n- set_tempo ran\n- compose confirmed"));
    EXPECT_TRUE (panel->transcriptEditor.getText().isNotEmpty());
    EXPECT_TRUE (panel->generating.load());
}

TEST_F (ToolPanelTest, AccessAndModePolicy)
{
    script ({ "get_daw_state", "get_plugin_status", "open_score", "agent_command" });

    // Read-only access: only the read-only tools run.
    panel->requestAgentAccess = 0;
    run ({ call ("get_daw_state"), call ("delete_track", "{\"trackId\": \"Bass\"}") });
    EXPECT_EQ (dispatched, juce::StringArray ({ "get_daw_state" }));
    EXPECT_TRUE (panel->agentStepResults.contains ("access_denied: tool=delete_track; actual=read_only"));
    EXPECT_TRUE (panel->agentStepResults.contains (
        "[error] Inspection access: this action is disabled. Change access before sending a new request."));
    EXPECT_EQ (editor->getProject().tracks.size(), 4u);

    // Workspace tools need full access; the plug-in status is read at any level.
    dispatched.clear();
    panel->requestAgentAccess = 1;
    run ({ call ("agent_command", "{\"command\": \"dir\"}") });
    EXPECT_TRUE (dispatched.isEmpty());
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "[error] This action requires Full access and an editing mode." }));
    panel->requestAgentAccess = 0;
    run ({ call ("get_plugin_status") });
    EXPECT_EQ (dispatched, juce::StringArray ({ "get_plugin_status" }));
    panel->requestAgentAccess = 2;
    panel->requestMode = 5;
    dispatched.clear();
    run ({ call ("agent_command", "{\"command\": \"dir\"}") });
    EXPECT_TRUE (dispatched.isEmpty());

    // Analyze: a score may be opened for viewing, not imported.
    dispatched.clear();
    panel->requestAgentAccess = 1;
    panel->requestMode = 2;
    run ({ call ("open_score", "{\"importAsMidi\": true}"), call ("open_score", "{\"importAsMidi\": false}"),
           call ("set_volume", "{\"trackId\": \"Bass\", \"mute\": true}") });
    EXPECT_EQ (dispatched, juce::StringArray ({ "open_score" }));
    const auto refusal = juce::String ("is disabled in Analyze/Chat mode. Switch to Auto, Context, or Arrange to change the project.");
    EXPECT_EQ (panel->agentStepResults[0], "'open_score' " + refusal);
    EXPECT_EQ (panel->agentStepResults[2], "'set_volume' " + refusal);
    EXPECT_FALSE (track (1).muted);
}

TEST_F (ToolPanelTest, UnknownToolsDoNotStopTheBatch)
{
    run ({ call ("set_tmepo", "{\"bpm\": 90}"), call ("get_plugin_status"), call ("recommend_vst"),
           call ("rename_track", "{\"trackId\": \"Keys\", \"name\": \"Piano\"}") });
    EXPECT_EQ (panel->agentStepResults[0], "Unknown tool: set_tmepo");
    EXPECT_TRUE (panel->agentStepResults[1].startsWith ("get_plugin_status: {\"scanning\":")) << panel->agentStepResults[1];
    EXPECT_TRUE (panel->agentStepResults[2].startsWith ("recommend_vst: no live catalogue lookup is available."));
    EXPECT_EQ (track (2).name, "Piano");
    // Each call was announced with its transcript line.
    EXPECT_TRUE (transcript().contains (juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb8 ")) + "set tmepo  (bpm=90)"));
    EXPECT_TRUE (transcript().contains ("Rename track  (trackId=Keys, name=Piano)"));
}

TEST_F (ToolPanelTest, StopWhileCallsWaitDropsThem)
{
    script ({ "compose", "set_key" });
    panel->generating = true;
    run ({ call ("compose"), call ("set_key") });
    ASSERT_TRUE (panel->deferredToolStep != nullptr);

    panel->stopping = true;
    applyComposition();
    EXPECT_EQ (dispatched, juce::StringArray ({ "compose" }));
    EXPECT_TRUE (panel->deferredToolStep == nullptr);
    EXPECT_FALSE (panel->generating.load());
    EXPECT_TRUE (transcript().trimEnd().endsWith ("Generation stopped."));
}

TEST_F (ToolPanelTest, ContinuationOfAnOlderRequestDoesNothing)
{
    script ({ "compose", "set_key" });
    run ({ call ("compose"), call ("set_key") });
    auto continuation = panel->deferredToolStep;
    ASSERT_TRUE (continuation != nullptr);
    ++panel->requestSerial;
    continuation();
    EXPECT_EQ (dispatched, juce::StringArray ({ "compose" }));

    // And once the panel is gone.
    editor.reset();
    continuation();
}

TEST_F (ToolPanelTest, CallsDuringARebuildRunAfterIt)
{
    script ({ "set_key" });
    editor->rebuildProcessorsAsync ({}, true);
    ASSERT_TRUE (editor->isRebuildPending());
    run ({ call ("set_key") });
    EXPECT_TRUE (dispatched.isEmpty());
    EXPECT_TRUE (panel->deferredToolStep != nullptr);

    waitForRebuild();
    ASSERT_TRUE (pumpUntil ([this] { return dispatched.contains ("set_key"); }, 5000));
    EXPECT_TRUE (panel->agentStepResults.contains ("set_key ran"));
}

TEST_F (ToolPanelTest, ChangedSongTabEndsTheBatchBeforeItStarts)
{
    script ({ "set_key" });
    panel->agentStepResults.add ("earlier");
    panel->requestSongTabId = "beta";
    run ({ call ("set_key") });
    EXPECT_TRUE (dispatched.isEmpty());
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "earlier" }));
    EXPECT_TRUE (transcript().contains ("The active song changed while the AI was responding"));
}

TEST_F (ToolPanelTest, QuorRunEndsAfterItsStepAndStopsFollowUpsOnFailure)
{
    script ({ "set_key" });
    int followUps = 0;
    panel->agentFinalStep = true;
    panel->afterAgentRunCallback = [&followUps] { ++followUps; };
    run ({ call ("set_key") });
    EXPECT_EQ (followUps, 1);
    EXPECT_FALSE (panel->agentFinalStep);

    panel->agentFinalStep = true;
    panel->afterAgentRunCallback = [&followUps] { ++followUps; };
    run ({ call ("set_volume", "{\"trackId\": \"Nobody\", \"mute\": true}") });
    EXPECT_EQ (followUps, 1);
    EXPECT_TRUE (transcript().trimEnd().endsWith ("Later operations were stopped because the previous operation failed."));
}
