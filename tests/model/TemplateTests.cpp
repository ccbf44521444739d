#include "ModelTestSupport.h"

#include <set>

using namespace velmora::test;

class NewSongTemplate : public EnglishModelTest {};

TEST_F (NewSongTemplate, ThreeTracksWithFiveDemoClips)
{
    MusicProject p;

    struct Expected { const char* name; const char* role; const char* preset; juce::uint32 colour; float volume; int channel; };
    const Expected expected[] {
        { "Track 1", "melody", "BBC Symphony Orchestra", 0xFFD88A62, 0.74f, 1 },
        { "Melody", "chords", "Electric Piano", 0xFF9B6AC9, 0.58f, 1 },
        { "Drums", "drums", "GM Drums", 0xFF6D98C8, 0.82f, 10 },
    };

    ASSERT_EQ (p.tracks.size(), 3u);
    std::set<juce::String> ids;

    for (size_t i = 0; i < 3; ++i)
    {
        const auto& t = p.tracks[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (t.name, e.name);
        EXPECT_EQ (t.role, e.role);
        EXPECT_EQ (t.instrument.kind, "builtin_synth");
        EXPECT_EQ (t.instrument.preset, e.preset);
        EXPECT_EQ (t.instrument.midiChannel, e.channel);
        EXPECT_EQ (t.instrument.pluginProgramIndex, -1);
        EXPECT_EQ (t.colour, e.colour);
        EXPECT_FLOAT_EQ (t.volume, e.volume);
        EXPECT_EQ (t.pan, 0.0f);
        EXPECT_TRUE (isHexId (t.id));
        ids.insert (t.id);

        ASSERT_EQ (t.clips.size(), 5u);
        for (size_t c = 0; c < 5; ++c)
        {
            const auto& clip = t.clips[c];
            EXPECT_EQ (clip.startTick, (int) c * 3840);
            EXPECT_EQ (clip.lengthTick, 3840);
            EXPECT_EQ (clip.name, "Clip");
            EXPECT_FALSE (clip.sourceMidi);
            EXPECT_TRUE (clip.midiEvents.empty());
            ASSERT_EQ (clip.notes.size(), 32u);
            EXPECT_TRUE (isHexId (clip.id));
            ids.insert (clip.id);
            for (const auto& n : clip.notes)
            {
                EXPECT_TRUE (isHexId (n.id));
                ids.insert (n.id);
                EXPECT_GE (n.velocity, 76);
                EXPECT_LE (n.velocity, 111);
                EXPECT_TRUE (n.durationTick == 160 || n.durationTick == 80);
                EXPECT_TRUE (n.startTick % 120 == 0 || n.startTick % 120 == 20 || n.startTick % 120 == 40);
            }
        }
    }

    EXPECT_EQ (ids.size(), 3u + 15u + 15u * 32u);
    ASSERT_EQ (p.tabs.size(), 1u);
    EXPECT_EQ (p.tabs[0].trackIndices, (std::vector<int> { 0, 1, 2 }));
}

TEST_F (NewSongTemplate, FirstNotesOfTrackOne)
{
    MusicProject p;
    const auto& notes = p.tracks[0].clips[0].notes;

    struct Case { size_t index; int pitch, start, duration, velocity; };
    for (auto c : { Case { 0, 63, 0, 160, 76 }, Case { 1, 68, 140, 80, 83 }, Case { 2, 73, 280, 80, 90 }, Case { 31, 64, 3740, 80, 77 } })
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (notes[c.index].pitch, c.pitch);
        EXPECT_EQ (notes[c.index].startTick, c.start);
        EXPECT_EQ (notes[c.index].durationTick, c.duration);
        EXPECT_EQ (notes[c.index].velocity, c.velocity);
        EXPECT_EQ (notes[c.index].releaseVelocity, 0);
        EXPECT_FALSE (notes[c.index].releaseAsNoteOn);
    }
}

TEST_F (NewSongTemplate, DemoClipScalesWithPpq)
{
    MusicProject p;
    p.ppq = 96;
    const auto clip = makeDemoClip (p, 3, 60, 4);
    EXPECT_EQ (clip.startTick, 3 * 96 * 4);
    EXPECT_EQ (clip.lengthTick, 96 * 8);
    // i = 0: pitch 60 + (12 % 14) - 4, start (4 % 3) * 4
    EXPECT_EQ (clip.notes[0].pitch, 68);
    EXPECT_EQ (clip.notes[0].startTick, 4);
    EXPECT_EQ (clip.notes[0].durationTick, 32);
    EXPECT_EQ (clip.notes[1].durationTick, 16);
    EXPECT_EQ (clip.notes[0].velocity, (44 % 36) + 76);
}

TEST_F (NewSongTemplate, ResetKeepsCounterLoopFlagAndSnap)
{
    MusicProject p;
    p.beginUndoableEdit ("edit");
    p.tracks.clear();
    p.tempoBpm = 80.0f;
    p.loopEnabled = true;
    p.loopEndTick = 999;
    p.snapGridTicks = 30;
    p.agentMetadata.model = "m";
    p.markers.push_back ({ 1, "x" });

    p.resetToDefaultSong();
    EXPECT_EQ (p.tracks.size(), 3u);
    EXPECT_EQ (p.tempoBpm, 120.0f);
    EXPECT_TRUE (p.loopEnabled);
    EXPECT_EQ (p.loopEndTick, 0);
    EXPECT_EQ (p.snapGridTicks, 30);
    EXPECT_EQ (p.changeCounter, 1);
    EXPECT_TRUE (p.canUndo());
    EXPECT_TRUE (p.agentMetadata.model.isEmpty());
    EXPECT_TRUE (p.markers.empty());
    EXPECT_TRUE (p.tabs[0].markers.empty());
}

TEST_F (NewSongTemplate, ClearGivesEmptyProjectWithOneEmptyTab)
{
    MusicProject p;
    for (int i = 0; i < 7; ++i)
        p.tracks.push_back (makeTrack ("extra"));
    p.loopEnabled = true;
    p.loopStartTick = 480;
    p.loopEndTick = 1920;
    p.markers.push_back ({ 10, "m" });
    p.snapGridTicks = 240;
    p.masterFxChain.push_back ({});
    p.numerator = 3;
    const int counter = p.changeCounter;

    p.clear();
    EXPECT_TRUE (p.tracks.empty());
    ASSERT_EQ (p.tabs.size(), 1u);
    EXPECT_EQ (p.tabs[0].name, "Tab 1");
    EXPECT_TRUE (p.tabs[0].trackIndices.empty());
    EXPECT_TRUE (p.tabs[0].markers.empty());
    EXPECT_FALSE (p.loopEnabled);
    EXPECT_EQ (p.loopStartTick, 0);
    EXPECT_EQ (p.loopEndTick, 0);
    EXPECT_TRUE (p.markers.empty());
    EXPECT_TRUE (p.masterFxChain.empty());
    EXPECT_EQ (p.numerator, 4);
    EXPECT_EQ (p.snapGridTicks, 240);
    EXPECT_EQ (p.changeCounter, counter + 1);
}

TEST (DefaultInstruments, BuiltinSynthAndDrums)
{
    struct Case { int given, program; const char* preset; };
    const Case cases[] {
        { -3, 0, "Acoustic Grand Piano" },
        { 0, 0, "Acoustic Grand Piano" },
        { 40, 40, "Violin" },
        { 200, 127, "Gunshot" },
    };
    for (const auto& c : cases)
    {
        const auto i = MusicInstrument::builtinSynth (c.given);
        EXPECT_EQ (i.gmProgram, c.program) << c.given;
        EXPECT_EQ (i.preset, c.preset) << c.given;
        EXPECT_EQ (i.kind, "builtin_synth");
        EXPECT_EQ (i.midiChannel, 1);
        EXPECT_EQ (i.gmBankMsb, -1);
        EXPECT_EQ (i.gmBankLsb, -1);
        EXPECT_EQ (i.pluginProgramIndex, -1);
        EXPECT_TRUE (i.pluginId.isEmpty());
    }

    const auto drums = MusicInstrument::gmDrums();
    EXPECT_EQ (drums.kind, "builtin_synth");
    EXPECT_EQ (drums.preset, "GM Drums");
    EXPECT_EQ (drums.midiChannel, 10);
    EXPECT_EQ (drums.gmProgram, -1);
    EXPECT_EQ (drums.gmBankMsb, -1);
    EXPECT_EQ (drums.gmBankLsb, -1);
    EXPECT_EQ (drums.pluginProgramIndex, -1);
}

TEST (DefaultInstruments, DisplayName)
{
    struct Case { const char* kind; const char* preset; const char* pluginId; const char* program; const char* shown; };
    const Case cases[] {
        { "vst3", "", "X", "Init", "X" },
        { "vst3", "", "X", "P", "X / P" },
        { "vst3", " Synth ", "X", " Lead ", "Synth / Lead" },
        { "vst3", "Synth", "X", "synth", "Synth" },
        { "vst", "Synth", "X", "DEFAULT", "Synth" },
        { "builtin_synth", "   ", "", "P", "Built-in Synth" },
        { "builtin_synth", " Piano ", "X", "P", "Piano" },
        { "VST3", "", "X", "P", "Built-in Synth" },
    };
    for (const auto& c : cases)
    {
        MusicInstrument i;
        i.kind = c.kind;
        i.preset = c.preset;
        i.pluginId = c.pluginId;
        i.pluginProgramName = c.program;
        EXPECT_EQ (instrumentDisplayName (i), c.shown) << c.kind << "|" << c.preset << "|" << c.program;
    }
}
