#include "QuorRunsTestSupport.h"

using namespace velmora::test;
using quorcommands::ScriptedRouter;

namespace
{
ScriptedRouter& tempoRouter (ScriptedRouter& router)
{
    return router.answer ("action", "tempo").answer ("tempoMode", "free").answer ("bpm", "b100");
}

juce::AlertWindow* quorRunsShownAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

ScriptedRouter& compoundRouter (ScriptedRouter& router)
{
    return tempoRouter (router)
        .answer ("action", "multiple")
        .answer ("compoundMeaning", "multiple")
        .answer ("step0", "tempo")
        .answer ("step1", "inspect_sounds")
        .answer ("step2", "clarify")
        .answer ("step3", "none");
}
} // namespace

TEST_F (QuorRuns, ResultsThatMustNotApply)
{
    const auto staleText = "The project changed while Quor was planning. Send the request again; nothing was applied.";

    // One note moved while the router was asking.
    {
        ScriptedRouter router;
        auto job = commandJob ("tempo 100");
        auto& project = editor->getProject();
        project.tracks[0].clips[0].notes[0].startTick = 240;
        const auto moved = project.toJsonText();
        planCommand (job, tempoRouter (router));
        pump (50);
        EXPECT_EQ (lastMessage(), staleText);
        EXPECT_EQ (project.toJsonText(), moved);
        EXPECT_FALSE (panel->generating.load());
    }

    // Stop while planning: the sender's "Cancelled" never shows, only the stop message.
    {
        ScriptedRouter router;
        auto job = commandJob ("tempo 100");
        panel->stopping = true;
        job.cancelFlag->store (true);
        const auto before = transcript();
        planCommand (job, tempoRouter (router));
        pump (50);
        EXPECT_TRUE (router.requests.empty());
        EXPECT_EQ (transcript().substring (before.length()).trim(), "Generation stopped.");
    }

    // Another song tab shown meanwhile: the panel's active-song warning.
    {
        ScriptedRouter router;
        const auto job = commandJob ("tempo 100");
        editor->setActiveTab (1);
        waitForRebuild();
        planCommand (job, tempoRouter (router));
        pump (50);
        EXPECT_TRUE (lastMessage().contains ("The active song changed while the AI was responding")) << lastMessage();
        EXPECT_FLOAT_EQ (editor->getProject().tempoBpm, 120.0f);
        editor->setActiveTab (0);
        waitForRebuild();
    }

    // A newer request owns the panel: nothing at all.
    {
        ScriptedRouter router;
        const auto job = commandJob ("tempo 100");
        planCommand (job, tempoRouter (router));
        ++panel->requestSerial;
        const auto before = transcript();
        const auto song = editor->getProject().toJsonText();
        pump (50);
        EXPECT_EQ (transcript(), before);
        EXPECT_EQ (editor->getProject().toJsonText(), song);
        EXPECT_TRUE (panel->generating.load());
    }
}

TEST_F (QuorRuns, ComposePlanFollowsTheMode)
{
    juce::StringArray starts;
    panel->quorComposeStartHook = [&] (const juce::String& prompt, bool score, const juce::String& key, int mode)
    {
        starts.add (prompt + "|" + (score ? "score" : "audio") + "|" + key + "|" + juce::String (mode));
    };

    panel->modeBox.setSelectedId (4, juce::dontSendNotification);
    ScriptedRouter arrange;
    planCommand (commandJob ("write a new song"), arrange.answer ("action", "compose"));
    pump (50);
    EXPECT_EQ (lastMessage(), "Arrange edits the current song only. Use Auto or Compose for a new song.");
    EXPECT_TRUE (starts.isEmpty());

    panel->modeBox.setSelectedId (2, juce::dontSendNotification);
    ScriptedRouter analyze;
    planCommand (commandJob ("tempo 100"), tempoRouter (analyze));
    pump (50);
    EXPECT_EQ (lastMessage(), "Switch to Auto or Compose to change the project.");

    panel->modeBox.setSelectedId (3, juce::dontSendNotification);
    ScriptedRouter compose;
    planCommand (commandJob ("write a new song as sheet music"), compose.answer ("action", "compose"));
    pump (50);
    EXPECT_EQ (starts, juce::StringArray ({ "write a new song as sheet music|score|key|3" }));
}

TEST_F (QuorRuns, TempoPlanRunsThroughTheDispatcherAndEndsTheRun)
{
    ScriptedRouter router;
    int modelRequests = 0;
    panel->requestWorkerHook = [&] { ++modelRequests; };
    planCommand (commandJob ("a suitable tempo"), tempoRouter (router));
    pump (100);

    EXPECT_TRUE (transcript().contains ("Quor selected 100 BPM for the current song."));
    EXPECT_FLOAT_EQ (editor->getProject().tempoBpm, 100.0f);
    EXPECT_FALSE (panel->agentFinalStep);
    EXPECT_FALSE (panel->generating.load());
    EXPECT_EQ (panel->agentStepCount, 0);
    EXPECT_EQ (modelRequests, 0);
}

TEST_F (QuorRuns, CompoundRequestRunsOneOperationPerRun)
{
    std::vector<std::unique_ptr<ScriptedRouter>> routers;
    juce::StringArray queues;
    panel->quorCommandStartHook = [&] (const juce::String& prompt, const juce::String&, const juce::StringArray& queue)
    {
        queues.add (queue.joinIntoString (","));
        routers.push_back (std::make_unique<ScriptedRouter>());
        planCommand (commandJob (prompt, queue), *routers.back());
    };

    routers.push_back (std::make_unique<ScriptedRouter>());
    planCommand (commandJob ("tempo then list sounds then something"), compoundRouter (*routers.back()));
    pump (200);

    ASSERT_EQ (routers.size(), 3u);
    EXPECT_EQ (queues, juce::StringArray ({ "inspect_sounds,clarify", "clarify" }));
    EXPECT_TRUE (routers[0]->allQuestionIds().contains ("action"));
    for (size_t i = 1; i < routers.size(); ++i)
        EXPECT_FALSE (routers[i]->allQuestionIds().contains ("action")) << i;
    EXPECT_FLOAT_EQ (editor->getProject().tempoBpm, 100.0f);
    EXPECT_TRUE (transcript().contains ("No scanned VST3 instruments are available."));
    EXPECT_TRUE (lastMessage().startsWith ("I could not map this request to a supported command."));
    EXPECT_TRUE (panel->afterAgentRunCallback == nullptr);
}

TEST_F (QuorRuns, FailedStepDropsTheLaterOperations)
{
    int starts = 0;
    panel->quorCommandStartHook = [&] (const juce::String&, const juce::String&, const juce::StringArray&) { ++starts; };
    panel->scriptedToolHandler = [this] (const AiToolCall& c, const juce::String&)
    {
        if (c.name != "set_tempo")
            return false;
        panel->agentStepResults.add ("[error] set_tempo: refused");
        return true;
    };

    ScriptedRouter router;
    planCommand (commandJob ("tempo then list sounds then something"), compoundRouter (router));
    pump (100);

    EXPECT_EQ (starts, 0);
    EXPECT_EQ (lastMessage(), "Later operations were stopped because the previous operation failed.");
    EXPECT_FALSE (panel->generating.load());
}

TEST_F (QuorRuns, ReduceTracks)
{
    auto& project = editor->getProject();
    const auto before = project.toJsonText();
    int starts = 0;
    panel->quorCommandStartHook = [&] (const juce::String&, const juce::String&, const juce::StringArray&) { ++starts; };

    // Confirmation answered with Cancel: nothing changes and the compound request ends.
    panel->applySafetyMode = "confirm_destructive";
    ScriptedRouter cancelled;
    cancelled.answer ("action", "multiple").answer ("compoundMeaning", "multiple").answer ("step0", "reduce_tracks")
        .answer ("step1", "inspect_sounds").answer ("step2", "none").answer ("count", "n1");
    planCommand (commandJob ("keep one track, then list sounds"), cancelled);
    ASSERT_TRUE (pumpUntil ([] { return quorRunsShownAlert() != nullptr; }, 3000)) << transcript();
    EXPECT_EQ (quorRunsShownAlert()->getName(), "Confirm Quor Edit");
    quorRunsShownAlert()->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([this] { return transcript().contains ("AI destructive action was cancelled."); }, 3000));
    pump (50);
    EXPECT_EQ (lastMessage(), "AI destructive action was cancelled.");
    EXPECT_EQ (project.toJsonText(), before);
    EXPECT_EQ (starts, 0);

    // Direct mode: no box, one undo step that brings the tracks back.
    panel->applySafetyMode = "direct";
    ScriptedRouter direct;
    planCommand (commandJob ("keep one track"), direct.answer ("action", "reduce_tracks").answer ("count", "n1"));
    pump (100);
    EXPECT_EQ (quorRunsShownAlert(), nullptr);
    EXPECT_EQ (lastMessage(), "Reduced tracks from 3 to 1; retained MIDI and instruments are unchanged.");
    EXPECT_EQ (project.tabs[0].trackIndices.size(), 1u);
    EXPECT_EQ (undoNames(), juce::StringArray ("quor-command"));
    EXPECT_TRUE (panel->lastAiBackupFile.existsAsFile());
    project.undo();
    waitForRebuild();
    EXPECT_EQ (project.tabs[0].trackIndices.size(), 3u);
}

TEST_F (QuorRuns, ConfirmationAfterAnotherRequestIsRefused)
{
    auto& project = editor->getProject();
    const auto job = commandJob ("keep one track");
    QuorCommandPlan plan;
    plan.operation = "reduce_tracks";
    plan.keepCount = 1;
    ++panel->requestSerial;
    const auto before = project.toJsonText();
    applyConfirmedQuorEdit (job, plan, { "t1", "t2" });
    EXPECT_EQ (lastMessage(), "The project changed before confirmation. Nothing was applied.");
    EXPECT_EQ (project.toJsonText(), before);
}

TEST_F (QuorRuns, InspectSoundsListsEachLabelOnce)
{
    auto job = commandJob ("which sounds are there");
    for (const auto* label : { "Grand Piano", "Strings", "Grand Piano", "grand piano" })
        job.soundChoices.push_back ([label] { SoundChoice c; c.label = label; return c; }());
    ScriptedRouter router;
    planCommand (job, router.answer ("action", "inspect_sounds"));
    pump (50);
    EXPECT_TRUE (transcript().trimEnd().endsWith ("Grand Piano\nStrings\ngrand piano")) << transcript();
}
