// Instrument rules: conversion of legacy records, listening channel, track renaming, program
// selection and program changes from MIDI input.

#include "HostedCalls.h"
#include "TrackTestSupport.h"

#include "audio/AudioEngine.h"
#include "audio/MidiEngine.h"
#include "editor/InstrumentAssignment.h"
#include "model/InstrumentNormalise.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmora::test;

TEST (InstrumentNormalise, ConvertsOnlyLegacyRecords)
{
    struct Case
    {
        const char* kind; const char* pluginId; const char* preset; int channel; int program;
        const char* kindAfter; const char* presetAfter; int channelAfter; int programAfter;
    };
    const Case cases[] = {
        { "vst3", "VST-Synth-1", "", 1, -1, "builtin_synth", "Acoustic Grand Piano", 1, 0 },
        { "vst3", "C:/Plugins/Old.DLL", "celesta", 1, -1, "builtin_synth", "celesta", 1, 8 },
        { " VST2 ", "", "piano", 1, 5, "builtin_synth", "piano", 1, 5 },
        { "vst", "", "piano", 1, -1, "builtin_synth", "piano", 1, 0 },
        { "vst", "", "", 0, -1, "builtin_synth", "Acoustic Grand Piano", 1, 0 },
        { "vst", "", "", 40, -1, "builtin_synth", "Acoustic Grand Piano", 16, 0 },
        { "vst", "", "", 10, 7, "builtin_synth", "GM Drums", 10, -1 },
        { "vst3", "VST3-Synth-1.dll", "Keys", 1, -1, "vst3", "Keys", 1, -1 },
        { "builtin_synth", "", "Strings", 3, 48, "builtin_synth", "Strings", 3, 48 },
    };
    for (const auto& c : cases)
    {
        MusicInstrument in;
        in.kind = c.kind;
        in.pluginId = c.pluginId;
        in.preset = c.preset;
        in.midiChannel = c.channel;
        in.gmProgram = c.program;
        in.state = juce::MemoryBlock ("xy", 2);
        const bool converts = juce::String (c.kindAfter) != c.kind;
        normaliseInstrument (in);
        EXPECT_EQ (in.kind, c.kindAfter) << c.kind << " " << c.pluginId;
        EXPECT_EQ (in.preset, c.presetAfter) << c.kind << " " << c.pluginId;
        EXPECT_EQ (in.midiChannel, c.channelAfter) << c.kind << " " << c.pluginId;
        EXPECT_EQ (in.gmProgram, c.programAfter) << c.kind << " " << c.pluginId;
        if (converts)
        {
            EXPECT_TRUE (in.pluginId.isEmpty());
            EXPECT_TRUE (in.state.isEmpty());
        }
    }
}

TEST (InstrumentRules, EffectiveChannelAndRename)
{
    struct Channel { const char* kind; int channel; int expected; };
    const Channel channels[] = { { "vst3", 5, 1 }, { "vst", 10, 1 }, { "builtin_synth", 0, 1 },
                                 { "builtin_synth", 10, 10 }, { "builtin_synth", 40, 16 } };
    for (const auto& c : channels)
    {
        MusicInstrument in;
        in.kind = c.kind;
        in.midiChannel = c.channel;
        EXPECT_EQ (effectiveMidiChannel (in), c.expected) << c.kind << " " << c.channel;
    }

    struct Case { const char* name; const char* oldPreset; const char* kind; const char* preset; const char* expected; };
    const Case cases[] = {
        { "  new track ", "", "builtin_synth", "Violin", "Violin" },
        { "Track 3", "", "builtin_synth", "", "Built-in Synth" },
        { "MIDI Track", "", "vst3", "", "VST3 Instrument" },
        { "", "", "vst", " ", "VST Instrument" },
        { "instrument", "", "other", "", "Instrument" },
        { "Lead", "lead ", "builtin_synth", "Flute", "Flute" },
        { "Lead", "Piano", "builtin_synth", "Flute", "Lead" },
        { "Tracker", "", "builtin_synth", "Flute", "Tracker" },
    };
    for (const auto& c : cases)
    {
        Track track;
        track.name = c.name;
        track.instrument.kind = c.kind;
        track.instrument.preset = c.preset;
        renameTrackAfterInstrument (track, c.oldPreset);
        EXPECT_EQ (track.name, c.expected) << "'" << c.name << "'";
    }
}

TEST (InstrumentRules, ReplacesMidiOnlyPlugins)
{
    MusicProject project;
    project.tracks.clear();
    Track a, b;
    a.instrument.kind = "vst3";
    a.instrument.pluginId = "VST3-InstaComposer 2-1-2";
    a.instrument.midiChannel = 4;
    a.instrument.gmProgram = 12;
    b.instrument.kind = "vst3";
    b.instrument.pluginId = "VST3-Other-1-2";
    project.tracks.push_back (a);
    project.tracks.push_back (b);
    replaceMidiOnlyInstruments (project);
    const auto& tracks = std::as_const (project.tracks);
    EXPECT_EQ (tracks[0].instrument.kind, "builtin_synth");
    EXPECT_EQ (tracks[0].instrument.preset, "Built-in Synth");
    EXPECT_TRUE (tracks[0].instrument.pluginId.isEmpty());
    EXPECT_EQ (tracks[0].instrument.midiChannel, 4);
    EXPECT_EQ (tracks[0].instrument.gmProgram, 12);
    EXPECT_EQ (tracks[1].instrument.kind, "vst3");
}

TEST_F (TrackTest, ProgramSelectionOfBuiltInAndPluginInstruments)
{
    MusicInstrument builtIn = MusicInstrument::builtinSynth (0);
    builtIn.gmBankMsb = 3;
    builtIn.gmBankLsb = 4;
    auto unchanged = builtIn;
    EXPECT_EQ (applyProgramSelection (unchanged, 128, 1, 1, nullptr).getErrorMessage(), "Invalid MIDI program");
    EXPECT_TRUE (unchanged == builtIn);

    ASSERT_TRUE (applyProgramSelection (builtIn, 40, -1, 7, nullptr).wasOk());
    EXPECT_EQ (builtIn.gmProgram, 40);
    EXPECT_EQ (builtIn.gmBankMsb, 3);
    EXPECT_EQ (builtIn.gmBankLsb, 7);
    EXPECT_EQ (builtIn.preset, "Violin");

    MusicInstrument other;
    other.kind = "vst3";
    EXPECT_EQ (applyProgramSelection (other, 2, -1, -1, nullptr).getErrorMessage(), "Program is unavailable");

    if (! haveSynth())
        GTEST_SKIP() << "fixture synth not built";
    makeEditor();
    juce::String error;
    auto plugin = takeInstance (editor->getPluginHost().loadPlugin (synth, 44100.0, 512, error));
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_EQ (plugin->getNumPrograms(), 20);

    auto instrument = synthInstrument();
    EXPECT_EQ (applyProgramSelection (instrument, 128, -1, -1, plugin.get()).getErrorMessage(), "Invalid MIDI program");
    EXPECT_EQ (applyProgramSelection (instrument, 25, -1, -1, plugin.get()).getErrorMessage(), "Program is unavailable");
    EXPECT_EQ (instrument.pluginProgramIndex, -1);

    ASSERT_TRUE (applyProgramSelection (instrument, 4, -1, -1, plugin.get()).wasOk());
    EXPECT_EQ (instrument.pluginProgramIndex, 4);
    EXPECT_EQ (instrument.pluginProgramName, "Glass Bell");
    EXPECT_FALSE (instrument.state.isEmpty());
    EXPECT_EQ (instrument.statePluginId, instrument.pluginId);
}

TEST_F (TrackTest, ProgramChangesReachTheSelectedTrackOnItsChannel)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    song().beginUndoableEdit ("edit");
    song().tracks[0].instrument = MusicInstrument::builtinSynth (0);
    editor->projectChanged (true);
    editor->selectTrack (0);
    const int steps = song().undoManager->history.getUndoDescriptions().size();

    editor->handleMidiInputProgramChange (2, 40);
    EXPECT_EQ (track (0).instrument.gmProgram, 0);

    auto& midi = editor->getMidiEngine();
    ASSERT_TRUE (midi.onController != nullptr);
    midi.onController (1, 0, 5);
    midi.onController (2, 32, 9);
    editor->handleMidiInputProgramChange (1, 40);
    EXPECT_EQ (track (0).instrument.gmProgram, 40);
    EXPECT_EQ (track (0).instrument.gmBankMsb, 5);
    EXPECT_EQ (track (0).instrument.gmBankLsb, -1);
    EXPECT_EQ (track (0).instrument.preset, "Violin");
    EXPECT_EQ (song().undoManager->history.getUndoDescriptions().size(), steps);

    // Nothing selected: nothing happens.
    editor->selectTrack (-1);
    editor->handleMidiInputProgramChange (1, 41);
    EXPECT_EQ (track (0).instrument.gmProgram, 40);
    ASSERT_TRUE (waitForIdle());
}

#ifdef VELMORA_FIXTURE_VST3_DIR
TEST_F (TrackTest, PluginTrackListensOnChannelOne)
{
    ASSERT_TRUE (haveSynth());
    makeEditor (false);
    ASSERT_TRUE (waitForIdle());
    loadSynthOnTrack0();
    song().tracks[0].instrument.midiChannel = 5;
    editor->selectTrack (0);

    const int before = track (0).instrument.pluginProgramIndex;
    ASSERT_NE (before, 3);
    editor->handleMidiInputProgramChange (5, 3);
    EXPECT_EQ (track (0).instrument.pluginProgramIndex, before);
    editor->handleMidiInputProgramChange (1, 3);
    EXPECT_EQ (track (0).instrument.pluginProgramIndex, 3);
    EXPECT_EQ (track (0).instrument.pluginProgramName, "Hollow Lead");
    editor->handleMidiInputProgramChange (1, 30);
    EXPECT_EQ (track (0).instrument.pluginProgramIndex, 3);
    ASSERT_TRUE (waitForIdle());
}
#endif

TEST (InstrumentRules, SameVstProductSelectionKeepsTheLoadedSound)
{
    // Each case changes one field of the request (or of the current record) away from a plain
    // re-selection of the same product.
    struct Case
    {
        const char* what;
        std::function<void (MusicInstrument& current, MusicInstrument& requested)> change;
        bool same;
    };
    const Case cases[] = {
        { "same id, nothing requested", [] (MusicInstrument&, MusicInstrument&) {}, true },
        { "current state and program play no part", [] (MusicInstrument& c, MusicInstrument&)
          { c.state = juce::MemoryBlock ("st", 2); c.pluginProgramIndex = 4; c.pluginProgramName = "Pad"; }, true },
        { "program index 2", [] (MusicInstrument&, MusicInstrument& r) { r.pluginProgramIndex = 2; }, false },
        { "saved state", [] (MusicInstrument&, MusicInstrument& r) { r.state = juce::MemoryBlock ("st", 2); }, false },
        { "parameter values", [] (MusicInstrument&, MusicInstrument& r) { r.parameterState["cutoff"] = 0.5f; }, false },
        { "program name", [] (MusicInstrument&, MusicInstrument& r) { r.pluginProgramName = "Warm Piano"; }, false },
        { "another id", [] (MusicInstrument&, MusicInstrument& r) { r.pluginId = "/plugins/Other.vst3"; }, false },
        { "empty current id", [] (MusicInstrument& c, MusicInstrument& r) { c.pluginId = {}; r.pluginId = {}; }, false },
        { "current built-in", [] (MusicInstrument& c, MusicInstrument&) { c.kind = "builtin_synth"; }, false },
        { "requested built-in", [] (MusicInstrument&, MusicInstrument& r) { r.kind = "builtin_synth"; }, false },
    };
    for (const auto& c : cases)
    {
        MusicInstrument current, requested;
        current.kind = requested.kind = "vst3";
        current.pluginId = requested.pluginId = "/plugins/Synth.vst3";
        current.pluginProgramIndex = requested.pluginProgramIndex = -1;
        c.change (current, requested);
        EXPECT_EQ (isSameVstProductSelection (current, requested), c.same) << c.what;
    }
}
