// Opening a track's plug-in editor: hosting switched on with a rebuild, requests folded into a
// running rebuild, the message boxes, and the recovery from a fault while opening.

#include "TrackTestSupport.h"
#include "HostedCalls.h"

#include "audio/AudioEngine.h"

#include <gtest/gtest.h>

using namespace velmora::test;

TEST_F (TrackTest, BuiltInTrackHasNoPluginEditor)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    song().beginUndoableEdit ("edit");
    song().tracks[0].instrument = MusicInstrument::builtinSynth (0);

    EXPECT_FALSE (editor->openPluginEditorForTrack (0, false, true));
    EXPECT_TRUE (alerts.isEmpty());
    EXPECT_FALSE (editor->openPluginEditorForTrack (-1, true, true));
    EXPECT_FALSE (editor->openPluginEditorForTrack ((int) song().tracks.size(), true, true));
    EXPECT_TRUE (alerts.isEmpty());

    EXPECT_FALSE (editor->openPluginEditorForTrack (0, true, true));
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "No Plugin Instrument|The selected track is not assigned to a plugin instrument.");
    EXPECT_FALSE (editor->isRebuildPending());
}

TEST_F (TrackTest, UnloadedPluginWithoutKnownListExplainsTheScan)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    song().beginUndoableEdit ("edit");
    song().tracks[0].name = "Keys";
    song().tracks[0].instrument.kind = "vst3";
    song().tracks[0].instrument.pluginId = "VST3-Gone-1-2";
    song().tracks[0].instrument.preset = "Gone";
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());
    ASSERT_EQ (editor->getPluginHost().knownPlugins.getNumTypes(), 0);

    EXPECT_FALSE (editor->openPluginEditorForTrack (0, false, false));
    EXPECT_TRUE (alerts.isEmpty());
    EXPECT_FALSE (editor->openPluginEditorForTrack (0, true, false));
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "Plugin Not Loaded|Could not open the plugin UI for this track.\n\n"
                          "Track: Keys\nInstrument: Gone\npluginId: VST3-Gone-1-2\nKnown plugins: 0\n\n"
                          "No scanned plugins found. Run plugin scan first.\n\nTry re-assigning the instrument.");
}

#ifdef VELMORA_FIXTURE_VST3_DIR
TEST_F (TrackTest, HostingOffIsSwitchedOnAndTheEditorOpensAfterTheRebuild)
{
    ASSERT_TRUE (haveSynth());
    makeEditor (false);
    ASSERT_TRUE (waitForIdle());
    int opened = 0;
    juce::String title;
    editor->showTrackPluginEditor = [&] (HostedPlugin& plugin, const juce::String& t)
    {
        EXPECT_TRUE (plugin);
        title = t;
        ++opened;
        return true;
    };

    editor->storePluginHostingEnabled (false);
    knowSynth();
    song().beginUndoableEdit ("edit");
    song().tracks[0].name = "Keys";
    song().tracks[0].instrument = synthInstrument();
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());
    ASSERT_EQ (instanceOf (editor->getAudioEngine().getTrackProcessor (0)->getInstrumentPlugin()), nullptr);

    EXPECT_TRUE (editor->openPluginEditorForTrack (0, true, true));
    EXPECT_TRUE (editor->isPluginHostingEnabled());
    EXPECT_TRUE (editor->isRebuildPending());
    EXPECT_EQ (opened, 0);
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (opened, 1);
    EXPECT_EQ (title, "Keys - " + synth.name);
    EXPECT_EQ (track (0).instrument.pluginProgramIndex, 0);
    EXPECT_EQ (track (0).instrument.pluginProgramName, "Warm Sine");
    EXPECT_TRUE (alerts.isEmpty());

    // Loaded and idle: it opens at once.
    EXPECT_TRUE (editor->openPluginEditorForTrack (0, true, false));
    EXPECT_EQ (opened, 2);

    // Asked during a rebuild: folded into it and opened afterwards.
    editor->rebuildProcessorsAsync ({}, true);
    EXPECT_TRUE (editor->openPluginEditorForTrack (0, true, true));
    EXPECT_EQ (opened, 2);
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (opened, 3);

    // The plug-in id changes while the rebuild runs: nothing opens.
    editor->storePluginHostingEnabled (false);
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());
    EXPECT_TRUE (editor->openPluginEditorForTrack (0, true, true));
    song().tracks[0].instrument.pluginId = "VST3-Elsewhere-1-2";
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (opened, 3);

    // No editor window from the plug-in: the box says so when interactive.
    song().tracks[0].instrument = synthInstrument();
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());
    alerts.clear(); // the unknown plug-in's load failure may have been reported
    editor->showTrackPluginEditor = [] (HostedPlugin&, const juce::String&) { return false; };
    EXPECT_FALSE (editor->openPluginEditorForTrack (0, false, false));
    EXPECT_TRUE (alerts.isEmpty());
    EXPECT_FALSE (editor->openPluginEditorForTrack (0, true, false));
    ASSERT_EQ (alerts.size(), 1) << alerts.joinIntoString ("\n---\n");
    EXPECT_EQ (alerts[0], "Plugin UI Unavailable|The plugin loaded, but it did not provide an editor window.\n\nPlugin: " + synth.name);
}

TEST_F (TrackTest, FaultWhileOpeningTurnsHostingOffWithoutStoringIt)
{
    ASSERT_TRUE (haveSynth());
    makeEditor (false);
    ASSERT_TRUE (waitForIdle());
    loadSynthOnTrack0();

    // A real editor window first, so that closing every editor is seen.
    ASSERT_TRUE (editor->openPluginEditorForTrack (0, false, false));
    ASSERT_TRUE (editor->getPluginHost().isAnyEditorOpen());

    editor->showTrackPluginEditor = [] (HostedPlugin&, const juce::String&) -> bool
    {
        throw std::runtime_error ("editor exploded");
    };
    EXPECT_FALSE (editor->openPluginEditorForTrack (0, true, true));
    EXPECT_FALSE (editor->isPluginHostingEnabled());
    EXPECT_FALSE (editor->getAudioEngine().pluginHostingEnabled);
    EXPECT_FALSE (editor->getPluginHost().isAnyEditorOpen());
    EXPECT_TRUE (log.contains ("openPluginEditorForTrack failed: editor exploded"));
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "Plugin Error|Plugin UI could not be opened safely. Plugin hosting was disabled.\n\neditor exploded");

    SettingsFile settings;
    EXPECT_TRUE (settings.getBoolValue ("plugins.hostingEnabled", true));

    // Not interactive and not a standard exception: the same recovery, silently.
    editor->pluginHostingEnabled = true;
    editor->getAudioEngine().pluginHostingEnabled = true;
    editor->showTrackPluginEditor = [] (HostedPlugin&, const juce::String&) -> bool { throw 42; };
    EXPECT_FALSE (editor->openPluginEditorForTrack (0, false, false));
    EXPECT_FALSE (editor->isPluginHostingEnabled());
    EXPECT_TRUE (log.contains ("openPluginEditorForTrack failed with unknown error."));
    EXPECT_EQ (alerts.size(), 1);
}
#endif

TEST_F (TrackTest, HostingSwitchIsStoredAndClosesEditorsWhenOff)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    editor->setPluginHostingEnabled (false);
    EXPECT_FALSE (editor->getAudioEngine().pluginHostingEnabled);
    EXPECT_FALSE (SettingsFile().getBoolValue ("plugins.hostingEnabled", true));
    ASSERT_TRUE (waitForIdle());
    EXPECT_TRUE (editor->lastProcessorSignature.startsWith ("VST:0|")) << editor->lastProcessorSignature;

    editor->setPluginHostingEnabled (true);
    EXPECT_TRUE (SettingsFile().getBoolValue ("plugins.hostingEnabled", false));
    ASSERT_TRUE (waitForIdle());
    EXPECT_TRUE (editor->lastProcessorSignature.startsWith ("VST:1|")) << editor->lastProcessorSignature;
}

TEST_F (TrackTest, InsertEffectForwardsReachTheInspector)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    // No effect plug-in is known and no slot exists: the inspector's own failure texts.
    juce::String error;
    EXPECT_FALSE (editor->addInsertEffect (error, 0, false, "Gain"));
    EXPECT_EQ (error, "No installed effect plugin matches 'Gain'. Use manage_vst_fx action=list for the installed effects.");
    error.clear();
    EXPECT_FALSE (editor->moveInsertEffect (error, 0, true, 0, 1));
    EXPECT_EQ (error, "fxSlot and toSlot must both be existing 1-based slots (see action=list).");

    // The new-track command opens its dialog now (tests/editor_dialogs covers it).
    const int windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
    editor->requestAddTrack();
    ASSERT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore + 1);
    delete juce::TopLevelWindow::getTopLevelWindow (windowsBefore);
    const auto steps = song().undoManager->history.getNumberOfUnitsTakenUpByStoredCommands();
    editor->removeTrackInsertEffect (0); // no slot 0: nothing happens
    EXPECT_EQ (song().undoManager->history.getNumberOfUnitsTakenUpByStoredCommands(), steps);
}

#ifdef VELMORA_FIXTURE_VST3_DIR
TEST_F (TrackTest, BrowserChoiceAssignsAndOpensTheEditorOfTheNewestChoice)
{
    ASSERT_TRUE (haveSynth());
    makeEditor (false);
    ASSERT_TRUE (waitForIdle());
    knowSynth();
    int opened = 0;
    editor->showTrackPluginEditor = [&] (HostedPlugin&, const juce::String&) { ++opened; return true; };

    editor->selectTrack (1);
    editor->applyBrowserInstrument (synthInstrument(), true);
    EXPECT_EQ (track (1).instrument.pluginId, synth.createIdentifierString());
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (opened, 1);

    // The same plug-in again with the editor wanted: no change, the editor opens.
    const int steps = undoSteps();
    editor->applyBrowserInstrument (synthInstrument(), true);
    EXPECT_EQ (undoSteps(), steps);
    EXPECT_EQ (opened, 2);

    // A newer choice makes a pending editor step stale.
    const auto stale = editor->browserChoiceGeneration;
    editor->applyBrowserInstrument (MusicInstrument::builtinSynth (5), false);
    editor->openAssignedPluginEditor (track (1).id, synth.createIdentifierString(), stale, false);
    EXPECT_EQ (opened, 2);
    EXPECT_EQ (track (1).instrument.kind, "builtin_synth");

    // Nothing selected: a new track with the instrument.
    editor->selectTrack (-1);
    const auto count = song().tracks.size();
    editor->applyBrowserInstrument (MusicInstrument::gmDrums(), false);
    ASSERT_EQ (song().tracks.size(), count + 1);
    EXPECT_EQ (track ((int) count).name, "GM Drums");
    EXPECT_EQ (track ((int) count).role, "drums");
    ASSERT_TRUE (waitForIdle());
}
#endif
