// Track and clip commands of the editor: new tracks and their instruments, instrument changes
// and their completion, empty clips.

#include "TrackTestSupport.h"
#include "HostedCalls.h"

#include "audio/AudioEngine.h"
#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "audio/TrackProcessor.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
void removeAllTracks (MainComponent& editor)
{
    auto& song = editor.getProject();
    song.beginUndoableEdit ("edit");
    while (! song.tracks.empty())
        song.removeTrack ((int) song.tracks.size() - 1);
    editor.projectChanged (true);
    editor.selectTrack (-1);
}
} // namespace

// Switching hosting off for the run (what the typography self-test does) reaches the editor and its
// engine and writes nothing: the stored setting and the settings file stay as they were.
TEST_F (TrackTest, HostingSwitchedOffForTheRunIsNotStored)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    editor->storePluginHostingEnabled (false);
    editor->storePluginHostingEnabled (true);
    pump (400);
    const auto file = appDataDirectory().getChildFile ("Velmora.settings");
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    ASSERT_TRUE (before.toString().contains ("plugins.hostingEnabled"));

    editor->setPluginHostingForRun (false);
    EXPECT_FALSE (editor->isPluginHostingEnabled());
    EXPECT_FALSE (editor->getAudioEngine().pluginHostingEnabled);
    pump (400); // longer than the settings' save delay

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == before) << after.toString();
    SettingsFile settings;
    EXPECT_TRUE (settings.getBoolValue ("plugins.hostingEnabled", false));
}

TEST_F (TrackTest, NewDrumTrackWithHostingOffPlaysOnChannelTen)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    if (haveSynth())
        knowSynth();
    editor->storePluginHostingEnabled (false);

    struct Case { const char* preset; const char* expected; };
    for (const auto& c : { Case { "", "GM Drums" }, Case { "Built-in Synth", "GM Drums" }, Case { "Strings", "Strings" } })
    {
        const int before = (int) song().tracks.size();
        editor->addNewTrack ("Beat", "drums", c.preset);
        ASSERT_EQ ((int) song().tracks.size(), before + 1);
        const auto& added = track (before);
        EXPECT_EQ (editor->getSelectedTrack(), before);
        EXPECT_EQ (editor->getSelectedClip(), -1);
        EXPECT_EQ (added.role, "drums");
        EXPECT_EQ (added.instrument.kind, "builtin_synth") << c.preset;
        EXPECT_EQ (added.instrument.preset, c.expected) << c.preset;
        EXPECT_EQ (added.instrument.midiChannel, 10) << c.preset;
        EXPECT_TRUE (song().isTrackInActiveTab (before));
    }
}

TEST_F (TrackTest, NewTrackTakesSuggestedPluginOnlyWhenBuiltInWasNotChosen)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());

    // Hosting on but no known plug-ins: the built-in synth, named by default.
    editor->addNewTrack ({}, {}, {});
    const auto& plain = track ((int) song().tracks.size() - 1);
    EXPECT_EQ (plain.name, "New Track");
    EXPECT_EQ (plain.role, "melody");
    EXPECT_EQ (plain.instrument.kind, "builtin_synth");
    EXPECT_EQ (plain.instrument.preset, "Built-in Synth");
    EXPECT_EQ (plain.instrument.midiChannel, 1);

    if (! haveSynth())
        GTEST_SKIP() << "fixture synth not built";
    knowSynth();

    // "Built-in Synth" said by the caller stays built-in, although "synth" matches the fixture.
    editor->addNewTrack ("Synth 4", "melody", "Built-in Synth");
    EXPECT_EQ (track ((int) song().tracks.size() - 1).instrument.kind, "builtin_synth");
    EXPECT_TRUE (track ((int) song().tracks.size() - 1).instrument.pluginId.isEmpty());

    // No preset: the suggestion is taken and names the instrument.
    editor->addNewTrack ("Lead", "melody", {});
    const auto& suggested = track ((int) song().tracks.size() - 1);
    EXPECT_EQ (suggested.instrument.kind, "vst3");
    EXPECT_EQ (suggested.instrument.pluginId, synth.createIdentifierString());
    EXPECT_EQ (suggested.instrument.preset, synth.name);
    ASSERT_TRUE (waitForIdle());
}

TEST_F (TrackTest, TrackWithInstrumentIsNormalisedAndSwitchesHostingOn)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    editor->storePluginHostingEnabled (false);

    MusicInstrument legacy;
    legacy.kind = " VST2 ";
    legacy.preset = "celesta";
    editor->addTrackWithInstrument (legacy);
    const auto& converted = track ((int) song().tracks.size() - 1);
    EXPECT_EQ (converted.instrument.kind, "builtin_synth");
    EXPECT_EQ (converted.instrument.gmProgram, 8);
    EXPECT_EQ (converted.name, "celesta");
    EXPECT_EQ (converted.role, "melody");
    EXPECT_FALSE (editor->isPluginHostingEnabled());

    editor->addTrackWithInstrument (MusicInstrument::gmDrums());
    EXPECT_EQ (track ((int) song().tracks.size() - 1).role, "drums");

    MusicInstrument plugin;
    plugin.kind = "vst3";
    plugin.pluginId = "VST3-Missing-1-2";
    editor->addTrackWithInstrument (plugin);
    EXPECT_EQ (track ((int) song().tracks.size() - 1).name, "New Track");
    EXPECT_EQ (editor->getSelectedTrack(), (int) song().tracks.size() - 1);
    EXPECT_TRUE (editor->isPluginHostingEnabled());
    EXPECT_TRUE (editor->getAudioEngine().pluginHostingEnabled);
    ASSERT_TRUE (waitForIdle());
}

TEST_F (TrackTest, InstrumentChangeSetsRoleOnlyForBuiltInSynth)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());

    MusicInstrument plugin;
    plugin.kind = "vst3";
    plugin.pluginId = "VST3-Other-1-2";
    plugin.preset = "Other";

    struct Case { const char* startRole; MusicInstrument to; const char* role; };
    const Case cases[] = {
        { "melody", MusicInstrument::gmDrums(), "drums" },
        { "drums", MusicInstrument::builtinSynth (40), "melody" },
        { "bass", MusicInstrument::builtinSynth (33), "bass" },
        { "drums", plugin, "drums" },
        { "melody", plugin, "melody" },
    };
    for (const auto& c : cases)
    {
        song().beginUndoableEdit ("edit");
        song().tracks[0].role = c.startRole;
        song().tracks[0].instrument = MusicInstrument::builtinSynth (0);
        const int steps = undoSteps();
        editor->changeTrackInstrument (0, c.to);
        EXPECT_EQ (track (0).role, c.role) << c.startRole << " -> " << c.to.preset;
        EXPECT_EQ (undoSteps(), steps + 1);
        EXPECT_EQ (song().undoManager->history.getUndoDescription(), "change instrument");
        ASSERT_TRUE (waitForIdle());
    }
}

TEST_F (TrackTest, InvalidOrUnchangedInstrumentChangesNothing)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    const int steps = undoSteps();
    editor->changeTrackInstrument (-1, MusicInstrument::gmDrums());
    editor->changeTrackInstrument ((int) song().tracks.size(), MusicInstrument::gmDrums());
    editor->changeTrackInstrument (0, track (0).instrument);
    EXPECT_EQ (undoSteps(), steps);
    EXPECT_FALSE (editor->isRebuildPending());
    EXPECT_TRUE (editor->pendingInstrumentChanges.empty());
}

TEST_F (TrackTest, SamePluginOnUnhealthyProcessorReloadsWithSavedState)
{
    // The scripted rebuild installs no processors, so the track has no healthy plug-in instance.
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    song().beginUndoableEdit ("edit");
    auto& instrument = song().tracks[0].instrument;
    instrument.kind = "vst3";
    instrument.pluginId = "VST3-Saved-1-2";
    instrument.preset = "Saved";
    instrument.state = juce::MemoryBlock ("abc", 3);
    instrument.parameterState["0"] = 0.25f;
    song().tracks[0].name = "Keys";

    MusicInstrument again;
    again.kind = "vst3";
    again.pluginId = "vst3-saved-1-2";
    const int steps = undoSteps();
    editor->changeTrackInstrument (0, again);

    EXPECT_EQ (undoSteps(), steps + 1);
    EXPECT_EQ (song().undoManager->history.getUndoDescription(), "change instrument");
    EXPECT_EQ (track (0).instrument.state.getSize(), 3u);
    EXPECT_EQ (track (0).instrument.pluginId, "VST3-Saved-1-2");
    EXPECT_EQ (track (0).instrument.preset, "Saved");
    EXPECT_EQ (track (0).name, "Keys");
    EXPECT_TRUE (track (0).instrument.pendingStateRestore);
    EXPECT_TRUE (editor->isRebuildPending());
    ASSERT_TRUE (waitForIdle());
}

#ifdef VELMORA_FIXTURE_VST3_DIR
TEST_F (TrackTest, SamePluginOnHealthyProcessorTakesNoStepAndNoRebuild)
{
    ASSERT_TRUE (haveSynth());
    makeEditor (false);
    ASSERT_TRUE (waitForIdle());
    loadSynthOnTrack0();

    const int steps = undoSteps();
    auto again = synthInstrument();
    again.pluginId = again.pluginId.toUpperCase();
    editor->changeTrackInstrument (0, again);
    EXPECT_EQ (undoSteps(), steps);
    EXPECT_FALSE (editor->isRebuildPending());

    // A program asked for is a change.
    again.pluginProgramIndex = 3;
    editor->changeTrackInstrument (0, again);
    EXPECT_EQ (undoSteps(), steps + 1);
    ASSERT_TRUE (waitForIdle());
}
#endif

#ifdef VELMORA_FIXTURE_VST3_DIR
namespace
{
[[noreturn]] void exitWithFindings (const juce::StringArray& problems)
{
    std::fprintf (stderr, "%s\n", problems.joinIntoString ("; ").toRawUTF8());
    std::fflush (stderr);
    std::_Exit (problems.isEmpty() ? 0 : 1);
}

// The fixture instrument that faults in its first audio block, loaded on track 0 with a saved
// state; its block is rendered once, then the same plug-in is chosen again. Runs in a child
// process that ends with _Exit: the faulted instance is let go, never destroyed, and the module's
// unload at a normal exit would meet it. The child's findings go to stderr.
[[noreturn]] void chooseTheCrashedPluginAgain (TrackTest& test, MainComponent& editor, MusicProject& song)
{
    juce::StringArray problems;
    const auto expect = [&problems] (bool ok, const juce::String& what) { if (! ok) problems.add (what); };
    const auto finish = [&problems] { exitWithFindings (problems); };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Crash In Audio.vst3").getFullPathName());
    expect (found.size() == 1, "the crashing fixture is built");
    if (found.size() != 1)
        finish();
    editor.getPluginHost().knownPlugins.addType (*found[0]);

    song.beginUndoableEdit ("edit");
    auto& instrument = song.tracks[0].instrument;
    instrument.kind = "vst3";
    instrument.pluginId = found[0]->createIdentifierString();
    instrument.preset = found[0]->name;
    instrument.parameterState["0"] = 0.25f;
    editor.projectChanged (true);
    expect (test.idle(), "the first rebuild ends");

    auto* processor = editor.getAudioEngine().getTrackProcessor (0);
    expect (processor != nullptr && instanceOf (processor->getInstrumentPlugin()) != nullptr, "the crashing fixture loads");
    if (! problems.isEmpty())
        finish();
    processor->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    processor->renderInstrument (buffer, midi);
    expect (processor->isInstrumentFaulted(), "the block's fault is contained and marks the processor");

    const auto steps = song.undoManager->history.getUndoDescriptions().size();
    auto again = instrument;
    again.pluginId = again.pluginId.toUpperCase();
    again.parameterState.clear();
    editor.changeTrackInstrument (0, again);
    expect (song.undoManager->history.getUndoDescriptions().size() == steps + 1, "one undo step");
    expect (song.undoManager->history.getUndoDescription() == "change instrument", "named change instrument");
    const auto& after = std::as_const (song.tracks)[0].instrument;
    expect (after.parameterState.count ("0") == 1 && after.parameterState.at ("0") == 0.25f, "the saved settings are kept");
    expect (after.pendingStateRestore, "and applied to the reloaded instance");
    expect (editor.isRebuildPending(), "a rebuild reloads it");
    expect (test.idle(), "the rebuild ends");
    auto* reloaded = editor.getAudioEngine().getTrackProcessor (0);
    expect (reloaded != nullptr && instanceOf (reloaded->getInstrumentPlugin()) != nullptr && ! reloaded->isInstrumentFaulted(),
            "a fresh instance replaces the faulted one");
    exitWithFindings (problems);
}
} // namespace

TEST_F (TrackTest, SamePluginOnACrashedProcessorReloadsWithSavedState)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    makeEditor (false);
    ASSERT_TRUE (waitForIdle());
    const ScopedChildTemp childTemp (appData.folder()); // the child ends with _exit
    EXPECT_EXIT (chooseTheCrashedPluginAgain (*this, *editor, song()), ::testing::ExitedWithCode (0), "");
}
#endif

TEST_F (TrackTest, OnlyTheNewestInstrumentChangeCompletes)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    const auto id = track (0).id;

    editor->changeTrackInstrument (0, MusicInstrument::builtinSynth (40));
    const auto first = editor->instrumentChangeGeneration;
    editor->changeTrackInstrument (0, MusicInstrument::builtinSynth (73));
    ASSERT_EQ (editor->pendingInstrumentChanges.at (id), first + 1);

    // The first completion finds a newer change and stays silent.
    editor->setStatusText ("marker");
    editor->finishInstrumentChange (id, MusicInstrument::builtinSynth (40), first);
    EXPECT_EQ (editor->getStatusText(), "marker");
    EXPECT_EQ (editor->pendingInstrumentChanges.size(), 1u);

    editor->selectTrack (1);
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (editor->getStatusText(), "Instrument applied: Flute");
    EXPECT_EQ (editor->getSelectedTrack(), 0);
    EXPECT_TRUE (editor->pendingInstrumentChanges.empty());

    // A plug-in that cannot load keeps the assignment and says so.
    MusicInstrument missing;
    missing.kind = "vst3";
    missing.pluginId = "VST3-Missing-1-2";
    missing.preset = "Missing";
    editor->changeTrackInstrument (0, missing);
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (editor->getStatusText(), "Could not load VST: Missing");
    EXPECT_EQ (track (0).instrument.pluginId, "VST3-Missing-1-2");
    EXPECT_EQ (track (0).name, "Missing");

}

TEST_F (TrackTest, EmptyClipsAreClampedAndPlacedOnFreeSpace)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    removeAllTracks (*editor);
    ASSERT_TRUE (waitForIdle());

    EXPECT_EQ (editor->addClipToTrack (0, 0, 100, {}), -1);
    EXPECT_EQ (editor->addClipToSelectedTrack (-5, 10, {}), 0);
    ASSERT_EQ (song().tracks.size(), 1u);
    EXPECT_EQ (track (0).name, "New Track");
    EXPECT_EQ (track (0).instrument.kind, "builtin_synth");
    const int ppq = song().ppq;
    const auto& first = std::as_const (track (0).clips)[0];
    EXPECT_EQ (first.startTick, 0);
    EXPECT_EQ (first.lengthTick, ppq);
    EXPECT_EQ (first.name, "Clip");

    EXPECT_EQ (editor->addClipToTrack (0, 0, 4 * ppq, "Verse"), 1);
    const auto& second = std::as_const (track (0).clips)[1];
    EXPECT_EQ (second.startTick, ppq);
    EXPECT_EQ (second.name, "Verse");
    EXPECT_EQ (editor->getSelectedClip(), 1);
    EXPECT_EQ (editor->addClipToTrack (-1, 0, 10, {}), -1);
    ASSERT_TRUE (waitForIdle());
}
