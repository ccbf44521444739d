#include "model/ReferenceVariations.h"

#include "model/MidiFileImport.h"
#include "ExternalTools.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
class RefGen : public velmora::test::AppDataTest
{
};

struct Parsed
{
    bool ok = false;
    MusicProject project;
    juce::String summary, error;
};

Parsed parseBytes (const juce::MemoryBlock& bytes)
{
    Parsed p;
    juce::MemoryInputStream in (bytes, false);
    p.ok = parseMidiFileToProject (in, p.project, p.summary, p.error);
    if (p.ok)
        p.project.normaliseTabs();
    return p;
}

// A one-track reference file at 120 BPM, 4/4, ppq 480: (start, length, pitch) per note.
juce::MemoryBlock referenceFile (int channel, std::initializer_list<std::array<int, 3>> notes)
{
    juce::MidiMessageSequence track;
    auto tempo = juce::MidiMessage::tempoMetaEvent (500000);
    tempo.setTimeStamp (0);
    track.addEvent (tempo);
    auto meter = juce::MidiMessage::timeSignatureMetaEvent (4, 4);
    meter.setTimeStamp (0);
    track.addEvent (meter);
    for (const auto& [start, length, pitch] : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) 100), start);
        track.addEvent (juce::MidiMessage::noteOff (channel, pitch), start + length);
    }
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    juce::MemoryOutputStream out;
    EXPECT_TRUE (file.writeTo (out, 1));
    return out.getMemoryBlock();
}

Note note (int pitch, int start, int length, int velocity = 100)
{
    Note n;
    n.id = createProjectId();
    n.pitch = pitch;
    n.startTick = start;
    n.durationTick = length;
    n.velocity = velocity;
    return n;
}

Track trackOf (const juce::String& role, std::vector<Note> notes)
{
    Track track;
    track.id = createProjectId();
    track.role = role;
    MidiClip clip;
    clip.id = createProjectId();
    clip.lengthTick = 1920;
    clip.notes = std::move (notes);
    track.clips.push_back (std::move (clip));
    return track;
}

// A song at 120 BPM, 4/4, ppq 480 holding the given tracks.
MusicProject songOf (std::vector<Track> tracks)
{
    MusicProject song;
    song.tracks.clear();
    song.tabs.clear();
    for (auto& t : tracks)
        song.tracks.push_back (std::move (t));
    song.normaliseTabs();
    return song;
}

const std::vector<Note>& variationNotes (const MusicProject& variation, size_t track)
{
    return variation.tracks[track].clips[0].notes.items();
}

std::multiset<int> startsOfPitch (const std::vector<Note>& notes, int pitch)
{
    std::multiset<int> starts;
    for (const auto& n : notes)
        if (n.pitch == pitch)
            starts.insert (n.startTick);
    return starts;
}
} // namespace

TEST_F (RefGen, TwoBarReferenceLoopsToThirtySeconds)
{
    // Notes at 0 (C4), 1920 (E4) and 3360 (G4), the last ending at 3840.
    const auto parsed = parseBytes (referenceFile (1, { { 0, 480, 60 }, { 1920, 480, 64 }, { 3360, 480, 67 } }));
    ASSERT_TRUE (parsed.ok) << parsed.error;
    const auto& reference = parsed.project;

    const auto analysis = juce::StringArray::fromLines (buildReferenceAnalysisText (reference));
    ASSERT_EQ (analysis.size(), 7);
    EXPECT_EQ (analysis[0], "Tempo: 120.0 BPM");
    EXPECT_EQ (analysis[1], "Time Signature: 4/4");
    EXPECT_EQ (analysis[3], "Structure: 2 bars, 4.0s");
    EXPECT_TRUE (analysis[4].startsWith ("Tracks: 1 (")) << analysis[4];
    EXPECT_EQ (analysis[5], "Notes: 3");
    EXPECT_EQ (analysis[6], "Generation focus: keep harmonic motion and groove, vary contour and phrase energy, and extend to at least 30 seconds.");

    juce::String name, description;
    const auto variation = makeVariationProject (reference, 0, name, description);
    EXPECT_EQ (name, "Var 1 - Close Groove");
    EXPECT_TRUE (description.endsWith (" Target length 30.0s.")) << description;
    ASSERT_EQ (variation.tracks.size(), 1u);
    const auto& clip = variation.tracks[0].clips[0];
    EXPECT_EQ (clip.name, "Generated Variation");
    EXPECT_EQ (clip.startTick, 0);
    EXPECT_EQ (clip.lengthTick, 28800);

    // The first note (j = 0) opens each pass: l = k, shifted by +12 on even l and -12 on odd l;
    // odd passes transpose by 2 in this style.
    const auto& notes = variationNotes (variation, 0);
    EXPECT_EQ (startsOfPitch (notes, 60), (std::multiset<int> { 12, 15372 }));
    EXPECT_EQ (startsOfPitch (notes, 62), (std::multiset<int> { 7668, 23028 }));
    EXPECT_EQ (notes.size(), 12u);

    for (size_t i = 1; i < notes.size(); ++i)
        EXPECT_FALSE (notes[i].startTick < notes[i - 1].startTick
                      || (notes[i].startTick == notes[i - 1].startTick && notes[i].pitch < notes[i - 1].pitch));

    const auto summary = variationSummary (variation);
    EXPECT_EQ (summary, "1 tracks | 12 notes | 30.0s | 120.0 BPM");
}

TEST_F (RefGen, LongReferenceKeepsItsLengthInOnePass)
{
    // 40 seconds at 120 BPM: 80 quarters.
    const auto parsed = parseBytes (referenceFile (1, { { 0, 480, 60 }, { 80 * 480 - 480, 480, 64 } }));
    ASSERT_TRUE (parsed.ok) << parsed.error;
    juce::String name, description;
    const auto variation = makeVariationProject (parsed.project, 0, name, description);
    const auto& clip = variation.tracks[0].clips[0];
    EXPECT_EQ (clip.lengthTick, 80 * 480);
    EXPECT_EQ (clip.notes.size(), 2u);
    EXPECT_TRUE (description.endsWith (" Target length 40.0s.")) << description;
}

TEST_F (RefGen, CandidatesAreNamedByTheirNumberAndStyle)
{
    const auto reference = songOf ({ trackOf ("melody", { note (60, 0, 480) }) });
    const char* const expected[] { "Var 5 - Close Groove", "Var 6 - Warm Lift", "Var 7 - Night Drive", "Var 8 - Wide Air" };
    std::set<juce::String> ids;
    for (int i = 0; i < 4; ++i)
    {
        const auto candidate = makeVariationCandidate (reference, 4 + i);
        EXPECT_EQ (candidate.name, expected[i]);
        EXPECT_FALSE (candidate.imported);
        EXPECT_EQ (candidate.id.length(), 32);
        ids.insert (candidate.id);
    }
    EXPECT_EQ (ids.size(), 4u);
}

TEST_F (RefGen, StylesReshapeNotesByTheirRules)
{
    // Sixteen melody notes of a quarter each, one bar apart in eighths: j = 0..15 in pass 0.
    std::vector<Note> melody;
    for (int j = 0; j < 16; ++j)
        melody.push_back (note (60, j * 240, 480, 100));
    auto reference = songOf ({ trackOf ("melody", melody), trackOf ("drums", { note (36, 0, 60, 120), note (42, 240, 60, 10) }) });

    juce::String name, description;
    struct Case
    {
        int style;
        bool thinned;
        bool echoes;
        int shift;
    };
    for (const auto& c : { Case { 0, false, false, 12 }, Case { 1, false, true, 8 }, Case { 2, true, false, 18 }, Case { 3, false, true, 6 } })
    {
        SCOPED_TRACE (c.style);
        const auto variation = makeVariationProject (reference, c.style, name, description);
        const auto& style = variationStyles()[(size_t) c.style];
        const auto& notes = variationNotes (variation, 0);
        const int pitch = std::clamp (60 + style.transpose + style.melodyShift, 24, 108);

        for (int j = 0; j < 16; ++j)
        {
            const int start = std::max (0, j * 240 + (j % 2 != 0 ? -c.shift : c.shift));
            const bool dropped = c.thinned && j % 7 == 0;
            EXPECT_EQ (startsOfPitch (notes, pitch).count (start), dropped ? 0u : 1u) << "note " << j;

            const bool echo = c.echoes && j % 9 == 0;
            const auto* main = [&]() -> const Note* {
                for (const auto& n : notes)
                    if (n.startTick == start && n.pitch == pitch)
                        return &n;
                return nullptr;
            }();
            const Note* echoNote = nullptr;
            for (const auto& n : notes)
                if (n.startTick == start + 120 && n.pitch == pitch)
                    echoNote = &n;
            EXPECT_EQ (echoNote != nullptr, echo) << "note " << j;
            if (echo && main != nullptr && echoNote != nullptr)
            {
                EXPECT_EQ (echoNote->durationTick, std::max (1, main->durationTick / 2));
                EXPECT_EQ (echoNote->velocity, std::clamp (main->velocity - 18, 15, 110));
            }
        }

        for (const auto& n : notes)
            EXPECT_TRUE (n.velocity >= 20 && n.velocity <= 127) << n.velocity;

        // Drums keep their keys and every note, moved by half the timing offset.
        const auto& drums = variationNotes (variation, 1);
        const int passes = 4; // source 7680 ticks (four bars), target 28800
        ASSERT_EQ (drums.size(), 2u * passes);
        EXPECT_EQ (startsOfPitch (drums, 36).count (c.shift / 2), 1u);
        EXPECT_EQ (startsOfPitch (drums, 42).count (240 - c.shift / 2), 1u);
        for (const auto& n : drums)
        {
            EXPECT_TRUE (n.pitch == 36 || n.pitch == 42);
            EXPECT_TRUE (n.velocity >= 20 && n.velocity <= 127) << n.velocity;
        }
    }

    // A melody note of pitch 100 in "Warm Lift" (+2, +12) is clamped to 108.
    reference = songOf ({ trackOf ("melody", { note (100, 0, 480) }) });
    const auto lifted = makeVariationProject (reference, 1, name, description);
    EXPECT_EQ (variationNotes (lifted, 0).front().pitch, 108);
}

TEST_F (RefGen, EmptyTracksGetTheirRolePattern)
{
    auto reference = songOf ({ trackOf ("bass", {}), trackOf ("melody", {}), trackOf ("drums", {}), trackOf ("pad", {}) });
    juce::String name, description;
    const auto variation = makeVariationProject (reference, 0, name, description);

    const auto firstOfBar = [] (const std::vector<Note>& notes, int bar) {
        for (const auto& n : notes)
            if (n.startTick == bar * 1920)
                return n.pitch;
        return -1;
    };

    const auto& bass = variationNotes (variation, 0);
    EXPECT_EQ (std::vector<int> ({ firstOfBar (bass, 0), firstOfBar (bass, 1), firstOfBar (bass, 2), firstOfBar (bass, 3) }),
               std::vector<int> ({ 36, 41, 43, 39 }));

    const auto& melody = variationNotes (variation, 1);
    ASSERT_GE (melody.size(), 4u);
    EXPECT_EQ (std::vector<int> ({ melody[0].pitch, melody[1].pitch, melody[2].pitch, melody[3].pitch }), std::vector<int> ({ 72, 74, 76, 79 }));

    const auto& drums = variationNotes (variation, 2);
    const auto drumAt = [&] (int pitch, int start) -> const Note* {
        for (const auto& n : drums)
            if (n.pitch == pitch && n.startTick == start)
                return &n;
        return nullptr;
    };
    ASSERT_NE (drumAt (36, 0), nullptr);
    ASSERT_NE (drumAt (36, 240), nullptr);
    EXPECT_EQ (drumAt (36, 480), nullptr);
    ASSERT_NE (drumAt (38, 480), nullptr);
    EXPECT_EQ (drumAt (42, 0)->velocity, 72);
    EXPECT_EQ (drumAt (42, 240)->velocity, 58);

    const auto& pad = variationNotes (variation, 3);
    ASSERT_GE (pad.size(), 3u);
    EXPECT_EQ (pad[0].durationTick, 4 * 480 - 60);
}

TEST_F (RefGen, KeyCentreAndTrackCounts)
{
    const auto tie = songOf ({ trackOf ("melody", { note (67, 0, 100), note (72, 100, 100) }), trackOf ("drums", { note (38, 0, 10), note (38, 10, 10) }) });
    EXPECT_EQ (estimateKeyCentreName (tie), "C");
    EXPECT_EQ (estimateKeyCentreName (songOf ({ trackOf ("drums", { note (36, 0, 10) }) })), "Unknown");
    EXPECT_EQ (estimateKeyCentreName (songOf ({ trackOf ("melody", { note (70, 0, 10) }) })), "Bb");

    const auto lines = juce::StringArray::fromLines (buildReferenceAnalysisText (tie));
    EXPECT_EQ (lines[4], "Tracks: 2 (melody 1, bass 0, drums 1, harmony/pad 0)");
    const auto mixed = songOf ({ trackOf ("chords", {}), trackOf ("fx", {}), trackOf ("Melody", {}) });
    EXPECT_EQ (juce::StringArray::fromLines (buildReferenceAnalysisText (mixed))[4], "Tracks: 3 (melody 0, bass 0, drums 0, harmony/pad 1, other 2)");
}

TEST_F (RefGen, MidoWrittenReferenceVariesLikeAJuceOne)
{
    const juce::File python ("/usr/bin/python3");
    if (! python.existsAsFile() || velmora::test::runTool (python, { "-c", "import mido" }).exitCode != 0)
        GTEST_SKIP() << "python3 with the mido module is not installed";

    const auto midiFile = appData().getChildFile ("reference.mid");
    const auto script = R"PY(
import sys, mido
f = mido.MidiFile(ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
t.append(mido.MetaMessage('time_signature', numerator=4, denominator=4, time=0))
for pitch in (60, 64, 67):
    t.append(mido.Message('note_on', channel=0, note=pitch, velocity=100, time=0))
    t.append(mido.Message('note_off', channel=0, note=pitch, velocity=0, time=1280))
f.save(sys.argv[1])
)PY";
    const auto result = velmora::test::runTool (python, { "-c", script, midiFile.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (midiFile.loadFileAsData (bytes));
    const auto parsed = parseBytes (bytes);
    ASSERT_TRUE (parsed.ok) << parsed.error;
    EXPECT_EQ (juce::StringArray::fromLines (buildReferenceAnalysisText (parsed.project))[3], "Structure: 2 bars, 4.0s");

    juce::String name, description;
    const auto variation = makeVariationProject (parsed.project, 0, name, description);
    EXPECT_EQ (variation.tracks[0].clips[0].lengthTick, 28800);
    EXPECT_EQ (startsOfPitch (variationNotes (variation, 0), 60), (std::multiset<int> { 12, 15372 }));
}
