#include "EditorTestSupport.h"
#include "HostedCalls.h"

using namespace velmora::test;

namespace
{
class EditorRebuild : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        ASSERT_EQ (script.created, 1) << "the constructor's first change builds the processors once";
        script.created = script.stepsRun = 0;
        script.overlayTexts.clear();
        log.clear();
    }
};
} // namespace

TEST_F (EditorRebuild, NoteEditKeepsProcessorsInstrumentChangeRebuildsOnce)
{
    const auto signature = editor->lastProcessorSignature;
    ASSERT_TRUE (signature.startsWith ("VST:1|N:3|")) << signature;

    song().beginUndoableEdit ("edit");
    song().tracks[0].clips.edit()[0].notes.edit()[0].pitch += 1;
    editor->projectChanged (true);
    EXPECT_FALSE (editor->isRebuildPending());
    pump (80);
    EXPECT_EQ (script.created, 0);
    EXPECT_FALSE (editor->getLoadingOverlay().isVisible());

    song().beginUndoableEdit ("edit");
    song().tracks[1].instrument.preset = "Strings";
    editor->projectChanged (true);
    EXPECT_TRUE (editor->isRebuildPending());
    EXPECT_TRUE (editor->getLoadingOverlay().isVisible());
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (script.created, 1);
    EXPECT_FALSE (editor->getLoadingOverlay().isVisible());
    EXPECT_EQ (editor->lastProcessorSignature, editor->computeProcessorSignature());
    EXPECT_NE (editor->lastProcessorSignature, signature);
}

TEST_F (EditorRebuild, TwoRequestsMergeIntoOneRebuildAndCallbacksRunInOrder)
{
    juce::StringArray order;
    editor->rebuildProcessorsAsync ([&] { order.add ("first:" + juce::String ((int) editor->isRebuildPending())); }, true);
    editor->rebuildProcessorsAsync ([&] { order.add ("second"); }, true);
    ASSERT_TRUE (waitForIdle());
    pump (50);

    EXPECT_EQ (script.created, 1);
    EXPECT_EQ (log.count ("rebuildProcessorsAsync: coalesced duplicate rebuild request."), 1);
    EXPECT_EQ (order, juce::StringArray ({ "first:0", "second" }));
    EXPECT_TRUE (editor->pendingRebuildCallbacks.empty());
}

TEST_F (EditorRebuild, StepsRunBackToBackWithinATimeSliceAndTheLoopTurnsBetweenSlices)
{
    // Quick steps share a slice; a step that holds the thread past the slice gets one to itself.
    struct Case { int stepMs; int count; bool mostlyBackToBack; };
    for (const auto& c : { Case { 0, 200, true }, Case { (int) MainComponent::rebuildSliceMs + 4, 4, false } })
    {
        SCOPED_TRACE ("step of " + std::to_string (c.stepMs) + " ms");
        script = {};
        script.count = c.count;
        script.stepMs = c.stepMs;
        editor->rebuildProcessorsAsync ({}, true);
        ASSERT_TRUE (waitForIdle());

        EXPECT_EQ (script.stepsRun, c.count);
        if (c.mostlyBackToBack)
            EXPECT_GE (script.stepsBackToBack, c.count * 3 / 4) << "quick steps wait for no message-loop turn";
        else
            EXPECT_EQ (script.stepsBackToBack, 0) << "the message loop turns after a slice is used up";
        EXPECT_EQ (script.overlayTexts[script.overlayTexts.size() - 1],
                   "Loading track " + juce::String (c.count) + "/" + juce::String (c.count) + ": Track " + juce::String (c.count))
            << "the overlay reports every step";
    }
}

TEST_F (EditorRebuild, QuickStepsPauseAtEachEighthSoThatTimersRun)
{
    // Eight steps far quicker than a slice: a 5 ms timer still runs between them.
    struct Beat final : juce::Timer
    {
        int beats = 0;
        void timerCallback() override { ++beats; }
    } heartbeat;
    script = {};
    script.count = 8;
    bool done = false;
    heartbeat.startTimer (5);
    editor->rebuildProcessorsAsync ([&] { done = true; }, true);
    ASSERT_TRUE (pumpUntil ([&] { return done; }));
    heartbeat.stopTimer();

    EXPECT_EQ (script.stepsRun, 8);
    EXPECT_LE (script.stepsBackToBack, 1) << "only the first step shares a slice";
    EXPECT_GE (heartbeat.beats, 8);
}

TEST_F (EditorRebuild, EditWhileSteppingStartsOverWithoutPrefix)
{
    // Each step uses up its slice; the edit comes with the second step, before the third can run
    // (the toolkit's queue may hand over the next step in the same turn of the loop, so an edit
    // made from the test's own loop could come later).
    script.stepMs = (int) MainComponent::rebuildSliceMs + 2;
    script.count = 6;
    bool edited = false;
    script.afterStep = [&] (int index)
    {
        // A volume edit needs no rebuild of its own, but the running one is now stale.
        if (index == 1 && ! std::exchange (edited, true))
        {
            song().tracks[0].volume = 0.5f;
            editor->projectChanged (true);
        }
    };
    editor->rebuildProcessorsAsync ({}, true);
    ASSERT_TRUE (pumpUntil ([&] { return edited; }));
    ASSERT_TRUE (waitForIdle());

    EXPECT_EQ (script.created, 2);
    ASSERT_GE (script.overlayTexts.size(), 3);
    EXPECT_EQ (script.overlayTexts[0], "Loading track 1/6: Track 1");
    EXPECT_EQ (script.overlayTexts[1], "Loading track 2/6: Track 2");
    EXPECT_EQ (script.overlayTexts[2], "1/6: Track 1") << "the restart reports without the prefix";
    EXPECT_EQ (script.overlayTexts[script.overlayTexts.size() - 1], "6/6: Track 6");
}

TEST_F (EditorRebuild, StepThatThrowsEndsTheRebuildAndReportsToTheWaitingLoad)
{
    // Second case: deferred plug-ins in the shown tab must not start a rebuild that would
    // wipe the failure before the load reports it.
    for (const bool deferred : { false, true })
    {
        SCOPED_TRACE (deferred ? "with deferred plug-ins" : "without deferred plug-ins");
        auto file = appData.folder().getChildFile ("song.vlmx");
        ASSERT_TRUE (file.replaceWithText (MusicProject().toJsonText()));

        script = {};
        script.throwAt = 2;
        script.throwText = "third track exploded";
        int deferredAsked = 0;
        editor->hasDeferredPluginsInShownTab = [&] { ++deferredAsked; return deferred; };
        alerts.clear();
        log.clear();

        ASSERT_TRUE (editor->openProjectFile (file, false));
        ASSERT_TRUE (pumpUntil ([&] { return log.containsStart ("Project load total ms: "); }));
        pump (60);

        EXPECT_TRUE (log.contains ("rebuildProcessorsAsync failed: third track exploded"));
        EXPECT_FALSE (editor->isRebuildPending());
        EXPECT_FALSE (editor->isProjectLoadInProgress());
        EXPECT_FALSE (editor->getLoadingOverlay().isVisible());
        EXPECT_EQ (script.created, 1) << "no further rebuild after the failure";
        const auto line = log.startingWith ("Project load total ms: ");
        ASSERT_EQ (line.size(), 1);
        EXPECT_TRUE (line[0].endsWith (" (failed: third track exploded)")) << line[0];
        EXPECT_EQ (alerts, juce::StringArray ("Project Open Failed|third track exploded"));
        EXPECT_EQ (editor->pendingLoadError, "third track exploded");
        editor->hasDeferredPluginsInShownTab = nullptr;
    }
}

TEST_F (EditorRebuild, NothingRunsAfterTheEditorIsDestroyed)
{
    // Destroyed before the set-up ran, and destroyed between two steps.
    for (const int stepsBefore : { 0, 2 })
    {
        script = {};
        script.count = 8;
        script.stepMs = (int) MainComponent::rebuildSliceMs + 2; // one step per slice
        bool callbackRan = false;
        editor->rebuildProcessorsAsync ([&] { callbackRan = true; }, true);
        if (stepsBefore > 0)
            ASSERT_TRUE (pumpUntil ([&] { return script.stepsRun >= stepsBefore; }));
        const int steps = script.stepsRun, created = script.created;

        editor.reset();
        pump (200);

        EXPECT_EQ (script.stepsRun, steps);
        EXPECT_EQ (script.created, created);
        EXPECT_FALSE (callbackRan);
        makeEditor();
        ASSERT_TRUE (waitForIdle());
    }
}

// Plug-in failures reported one after another (a song whose instruments are not installed) gather
// into one "Instrument problem" alert once they stop: one failure reads as the track and its
// message, many list the first eight and count the rest.
TEST_F (EditorRebuild, PluginFailuresOfOneRebuildGatherIntoOneAlert)
{
    const juce::String footer = "\n\nThe track keeps this instrument, so nothing else needs to be set up again.";
    struct Case
    {
        int failures;
        juce::String message;
        juce::String expected;
    };
    const Case cases[] = {
        { 1, "not found", "Instrument problem|T1 / Absent\n\nnot found" + footer },
        { 30, "gone", "Instrument problem|T1 / Absent: gone\nT2 / Absent: gone\nT3 / Absent: gone\n"
              "T4 / Absent: gone\nT5 / Absent: gone\nT6 / Absent: gone\nT7 / Absent: gone\n"
              "T8 / Absent: gone\n\nOther tracks with an instrument problem: 22" + footer },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.failures);
        song().tracks.resize (30);
        for (int i = 0; i < 30; ++i)
        {
            song().tracks[(size_t) i].name = "T" + juce::String (i + 1);
            song().tracks[(size_t) i].instrument.preset = "Absent";
        }
        alerts.clear();
        for (int i = 0; i < c.failures; ++i)
        {
            editor->reportPluginFailure (i, c.message);
            pump (5);
        }
        EXPECT_TRUE (alerts.isEmpty()) << "no alert while failures still come";
        ASSERT_TRUE (pumpUntil ([this] { return ! alerts.isEmpty(); }, 2000));
        pump (400);
        ASSERT_EQ (alerts.size(), 1) << alerts.joinIntoString ("\n---\n");
        EXPECT_EQ (alerts[0], c.expected);
    }

    // Every rebuild reports each silent track again: a track's problem told once is not told again
    // in this run, and one told anew with it counts once.
    alerts.clear();
    for (int rebuild = 0; rebuild < 8; ++rebuild)
        for (int i = 0; i < 3; ++i)
        {
            editor->reportPluginFailure (i, "gone");
            pump (5);
        }
    editor->reportPluginFailure (3, "crashed");
    editor->reportPluginFailure (3, "crashed");
    ASSERT_TRUE (pumpUntil ([this] { return ! alerts.isEmpty(); }, 2000));
    pump (400);
    ASSERT_EQ (alerts.size(), 1) << alerts.joinIntoString ("\n---\n");
    EXPECT_EQ (alerts[0], "Instrument problem|T4 / Absent\n\ncrashed" + footer);
}

#ifdef VELMORA_FIXTURE_VST3_DIR
TEST_F (EditorTest, RealEngineLoadsFixtureSynthTrackByTrack)
{
    {
        SettingsFile settings;
        settings.setValue ("plugins.vstFolders", juce::String (VELMORA_FIXTURE_VST3_DIR));
        settings.saveIfNeeded();
    }
    makeEditor (false);
    ASSERT_TRUE (waitForIdle());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3").getFullPathName());
    ASSERT_EQ (found.size(), 1);
    editor->getPluginHost().knownPlugins.addType (*found[0]);

    juce::StringArray overlayTexts;
    auto real = editor->createRebuildSteps;
    editor->createRebuildSteps = [&, real] (MusicProject& project, bool replaced, const MainComponent::RebuildProgress& progress)
    {
        return real (project, replaced, [&, progress] (int index, int count, const juce::String& name)
        {
            progress (index, count, name);
            overlayTexts.add (editor->getLoadingOverlay().getText());
        });
    };

    song().beginUndoableEdit ("edit");
    for (auto& track : song().tracks)
    {
        track.instrument.kind = "vst3";
        track.instrument.pluginId = found[0]->createIdentifierString();
    }
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());

    ASSERT_FALSE (overlayTexts.isEmpty());
    EXPECT_TRUE (overlayTexts[0].startsWith ("Loading track 1/3: ")) << overlayTexts[0];
    EXPECT_TRUE (editor->lastProcessorSignature.startsWith ("VST:1|N:3|")) << editor->lastProcessorSignature;
    ASSERT_EQ (editor->getAudioEngine().getNumTrackProcessors(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE (instanceOf (editor->getAudioEngine().getTrackProcessor (i)->getInstrumentPlugin()), nullptr) << "track " << i;
}
#endif
