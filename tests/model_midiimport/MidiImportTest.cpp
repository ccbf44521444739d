#include "model/MidiFileImport.h"

#include "core/Localisation.h"
#include "ExternalTools.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

namespace
{
class MidiImport : public velmora::test::AppDataTest
{
protected:
    void SetUp() override { previousLanguage = setCurrentUiLanguage (UiLanguage::English); }
    void TearDown() override { setCurrentUiLanguage (previousLanguage); }

    UiLanguage previousLanguage {};
};

juce::MemoryBlock writeFile (const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (file.writeTo (out, 1));
    return out.getMemoryBlock();
}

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
    return p;
}

Parsed parse (const juce::MidiFile& file) { return parseBytes (writeFile (file)); }

juce::MidiFile fileOf (std::initializer_list<juce::MidiMessageSequence> tracks, int ppq = 480)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ppq);
    for (const auto& t : tracks)
        file.addTrack (t);
    return file;
}

juce::MidiMessage at (juce::MidiMessage m, double tick)
{
    m.setTimeStamp (tick);
    return m;
}

juce::MidiMessageSequence noteTrack (int channel, int note, double on, double off, int program = -1)
{
    juce::MidiMessageSequence s;
    if (program >= 0)
        s.addEvent (at (juce::MidiMessage::programChange (channel, program), 0));
    s.addEvent (at (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), on));
    s.addEvent (at (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 64), off));
    return s;
}

// A track-name meta event holding the bytes as they are.
juce::MidiMessage trackName (const std::vector<juce::uint8>& bytes)
{
    std::vector<juce::uint8> raw { 0xff, 0x03, (juce::uint8) bytes.size() };
    raw.insert (raw.end(), bytes.begin(), bytes.end());
    return juce::MidiMessage (raw.data(), (int) raw.size(), 0.0);
}
} // namespace

TEST_F (MidiImport, TempoAndTicksPerQuarter)
{
    {
        auto track = noteTrack (1, 60, 96, 192);
        track.addEvent (at (juce::MidiMessage::tempoMetaEvent (60000000 / 90), 0));
        track.sort();
        const auto p = parse (fileOf ({ track }, 96));
        ASSERT_TRUE (p.ok) << p.error;
        EXPECT_EQ (p.project.ppq, 96);
        EXPECT_NEAR (p.project.tempoBpm, 90.0f, 0.001f); // 666666 µs per quarter
        const auto& clip = p.project.tracks[0].clips[0];
        EXPECT_EQ (clip.startTick + clip.notes[0].startTick, 96);
        EXPECT_EQ (clip.notes[0].durationTick, 96);
        EXPECT_EQ (p.summary, "Imported 1 track / 1 note");
    }
    {
        // 120 BPM, then 60 BPM from tick 1920 (2 s); a note at file tick 2400 sounds at 3 s.
        juce::MidiMessageSequence track;
        track.addEvent (at (juce::MidiMessage::tempoMetaEvent (500000), 0));
        track.addEvent (at (juce::MidiMessage::tempoMetaEvent (1000000), 1920));
        track.addSequence (noteTrack (1, 60, 0, 480), 0);
        track.addSequence (noteTrack (1, 62, 2400, 2880), 0);
        track.sort();
        const auto p = parse (fileOf ({ track }));
        ASSERT_TRUE (p.ok) << p.error;
        EXPECT_FLOAT_EQ (p.project.tempoBpm, 120.0f);
        const auto& clip = p.project.tracks[0].clips[0];
        ASSERT_EQ (clip.notes.size(), 2u);
        EXPECT_EQ (clip.startTick + clip.notes[1].startTick, 2880);
        EXPECT_EQ (clip.notes[1].durationTick, 960);
        EXPECT_TRUE (p.summary.endsWith (" (preserved 2 tempo events timing)")) << p.summary;
    }

    struct Case { int ppq; int expected; } cases[] = { { 12, 24 }, { 15360, 9600 }, { 480, 480 } };
    for (const auto& c : cases)
    {
        const auto p = parse (fileOf ({ noteTrack (1, 60, 0, 10) }, c.ppq));
        ASSERT_TRUE (p.ok) << c.ppq;
        EXPECT_EQ (p.project.ppq, c.expected) << c.ppq;
    }

    juce::MidiFile smpte;
    smpte.setSmpteTimeFormat (25, 40);
    smpte.addTrack (noteTrack (1, 60, 0, 1000)); // 1 s at 1000 ticks per second
    const auto p = parse (smpte);
    ASSERT_TRUE (p.ok) << p.error;
    EXPECT_EQ (p.project.ppq, 480);
    EXPECT_EQ (p.project.tracks[0].clips[0].notes[0].durationTick, 960); // 1 s at 120 BPM
}

TEST_F (MidiImport, TracksRolesNamesAndChannelSettings)
{
    juce::MidiMessageSequence keys;
    keys.addEvent (at (juce::MidiMessage::textMetaEvent (3, "Keys"), 0));
    keys.addSequence (noteTrack (1, 60, 0, 240), 0);
    keys.addSequence (noteTrack (10, 36, 0, 240), 0);
    keys.sort();
    auto bass = noteTrack (2, 40, 0, 480, 33);
    bass.addEvent (at (juce::MidiMessage::textMetaEvent (3, "MIDI Track 2"), 0));
    bass.sort();
    auto pad = noteTrack (3, 50, 0, 480, 90);
    auto melody = noteTrack (4, 70, 0, 480, 96);
    melody.addEvent (at (juce::MidiMessage::controllerEvent (4, 7, 90), 0));
    melody.sort();

    // A channel with controllers only still becomes a track, its clip holding the messages.
    juce::MidiMessageSequence controls;
    controls.addEvent (at (juce::MidiMessage::controllerEvent (5, 10, 20), 100));
    controls.addEvent (at (juce::MidiMessage::controllerEvent (5, 11, 90), 200));

    const auto p = parse (fileOf ({ keys, bass, pad, melody, controls }));
    ASSERT_TRUE (p.ok) << p.error;
    ASSERT_EQ (p.project.tracks.size(), 6u);
    const auto& onlyControls = p.project.tracks[5];
    EXPECT_TRUE (onlyControls.clips[0].notes.empty());
    EXPECT_EQ (onlyControls.clips[0].midiEvents.size(), 2u);
    EXPECT_EQ (onlyControls.clips[0].startTick, 100);
    EXPECT_EQ (onlyControls.clips[0].midiEvents[1].tick, 100);
    EXPECT_EQ (onlyControls.midiPan, 20);
    EXPECT_EQ (onlyControls.midiExpression, 90);
    EXPECT_EQ (onlyControls.name, "Built-in Synth");
    const auto& t = p.project.tracks;

    EXPECT_EQ (t[0].name, "Keys");
    EXPECT_EQ (t[0].instrument.midiChannel, 1);
    EXPECT_EQ (t[0].role, "melody");
    EXPECT_EQ (t[0].instrument.preset, "Built-in Synth");
    EXPECT_EQ (t[1].name, "Keys Ch10");
    EXPECT_EQ (t[1].role, "drums");
    EXPECT_EQ (t[1].instrument.preset, "GM Drums");

    struct Expect { int index; const char* role; int program; int midiVolume; } expects[] = {
        { 2, "bass", 33, 100 }, { 3, "pad", 90, 100 }, { 4, "melody", 96, 90 } };
    for (const auto& e : expects)
    {
        const auto& track = t[(size_t) e.index];
        EXPECT_EQ (track.role, e.role) << e.index;
        EXPECT_EQ (track.instrument.gmProgram, e.program) << e.index;
        EXPECT_EQ (track.instrument.preset, juce::String (juce::MidiMessage::getGMInstrumentName (e.program)));
        EXPECT_EQ (track.midiVolume, e.midiVolume) << e.index;
        EXPECT_EQ (track.midiExpression, 127);
        EXPECT_EQ (track.midiPan, 64);
        EXPECT_EQ (track.clips[0].name, "Imported MIDI");
        EXPECT_TRUE (track.clips[0].sourceMidi);
        EXPECT_EQ (track.clips[0].lengthTick, 480);
    }
    // A generic source name ("MIDI Track 2") gives way to the instrument name.
    EXPECT_EQ (t[2].name, juce::String (juce::MidiMessage::getGMInstrumentName (33)));
    // The program change and the controller stay as raw events.
    EXPECT_EQ (t[2].clips[0].midiEvents.size(), 1u);
    EXPECT_EQ (t[4].clips[0].midiEvents.size(), 2u);
}

TEST_F (MidiImport, NotePairing)
{
    // Overlapping notes on one key, an unmatched note-off, and a note never released.
    juce::MidiMessageSequence s;
    s.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0));
    s.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 100));
    s.addEvent (at (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 30), 300));
    s.addEvent (at (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 30), 400));
    s.addEvent (at (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80), 400));
    s.addEvent (at (juce::MidiMessage::textMetaEvent (1, "end"), 450));
    const auto p = parse (fileOf ({ s }));
    ASSERT_TRUE (p.ok) << p.error;
    const auto& notes = p.project.tracks[0].clips[0].notes;
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].durationTick, 100);
    EXPECT_EQ (notes[0].releaseVelocity, 0);
    EXPECT_EQ (notes[1].startTick, 100);
    EXPECT_EQ (notes[1].durationTick, 200);
    EXPECT_EQ (notes[1].releaseVelocity, 30);
    EXPECT_EQ (notes[2].pitch, 64);
    EXPECT_EQ (notes[2].durationTick, 120);
    EXPECT_EQ (notes[2].midiOffOrder, std::numeric_limits<int>::max());

    // The orders count the note-off that ends the first note before the second note-on: 0 on,
    // 1 its end, 2 on, 3 off, 4 the unmatched off, 5 the last note-on.
    EXPECT_EQ (notes[0].midiOnOrder, 0);
    EXPECT_EQ (notes[0].midiOffOrder, 1);
    EXPECT_EQ (notes[1].midiOnOrder, 2);
    EXPECT_EQ (notes[1].midiOffOrder, 3);
    EXPECT_EQ (notes[2].midiOnOrder, 5);
}

TEST_F (MidiImport, Failures)
{
    juce::MidiMessageSequence metaOnly;
    metaOnly.addEvent (at (juce::MidiMessage::tempoMetaEvent (500000), 0));
    metaOnly.addEvent (at (juce::MidiMessage::textMetaEvent (3, "Nothing"), 0));
    auto p = parse (fileOf ({ metaOnly }));
    EXPECT_FALSE (p.ok);
    EXPECT_EQ (p.error, "No MIDI notes were found.");

    juce::MidiMessageSequence offsOnly;
    offsOnly.addEvent (at (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0), 10));
    offsOnly.addEvent (at (juce::MidiMessage::noteOff (2, 61, (juce::uint8) 0), 20));
    p = parse (fileOf ({ offsOnly }));
    EXPECT_FALSE (p.ok);
    EXPECT_EQ (p.error, "No MIDI tracks were created from this file.");

    MusicProject untouched;
    const auto before = untouched.tracks.size();
    juce::MemoryInputStream junk ("not a midi file", 15, false);
    juce::String summary, error;
    EXPECT_FALSE (parseMidiFileToProject (junk, untouched, summary, error));
    EXPECT_EQ (error, "MIDI parse failed.");
    EXPECT_EQ (untouched.tracks.size(), before);
}

TEST_F (MidiImport, TrackNameTextDecoding)
{
    const std::vector<juce::uint8> cp932Piano { 0x83, 0x73, 0x83, 0x41, 0x83, 0x6D };
    const std::vector<juce::uint8> utf8Piano { 0xE3, 0x83, 0x94, 0xE3, 0x82, 0xA2, 0xE3, 0x83, 0x8E };
    const std::vector<juce::uint8> halfWidthDrum { 0xC4, 0xDE, 0xD7, 0xD1 };
    const auto piano = juce::String::fromUTF8 ("\xE3\x83\x94\xE3\x82\xA2\xE3\x83\x8E");
    const auto drum = juce::String::fromUTF8 ("\xEF\xBE\x84\xEF\xBE\x9E\xEF\xBE\x97\xEF\xBE\x91");

    struct Case { std::vector<juce::uint8> bytes; juce::String expected; } cases[] = {
        { cp932Piano, piano }, { utf8Piano, piano }, { halfWidthDrum, drum }, { { 'A', 'b', 0, 0xFF }, "Ab" } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (decodeMidiText (c.bytes.data(), (int) c.bytes.size()), c.expected);

        auto track = noteTrack (1, 60, 10, 20);
        track.addEvent (trackName (c.bytes));
        track.sort();
        const auto p = parse (fileOf ({ track }));
        ASSERT_TRUE (p.ok);
        EXPECT_EQ (p.project.tracks[0].name, c.expected);
    }
    EXPECT_EQ (decodeMidiText (nullptr, 0), juce::String());
}

TEST_F (MidiImport, MidoWrittenFileKeepsSeconds)
{
    // The system's python3, which has python3-mido (test.sh installs it).
    const juce::File python ("/usr/bin/python3");
    if (! python.existsAsFile() || velmora::test::runTool (python, { "-c", "import mido" }).exitCode != 0)
        GTEST_SKIP() << "python3 with the mido module is not installed";
    const auto dir = appData().getChildFile ("mido");
    ASSERT_TRUE (dir.createDirectory());
    const auto midiFile = dir.getChildFile ("mido.mid");
    const auto script = R"PY(
import sys, mido
f = mido.MidiFile(ticks_per_beat=384)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
t.append(mido.Message('sysex', data=[0x7e, 0x7f, 0x09, 0x01], time=0))
t.append(mido.Message('program_change', channel=0, program=5, time=0))
t.append(mido.Message('note_on', channel=0, note=60, velocity=90, time=0))
t.append(mido.Message('note_on', channel=0, note=64, velocity=90, time=0))
t.append(mido.Message('note_off', channel=0, note=60, velocity=0, time=384))
t.append(mido.Message('note_off', channel=0, note=64, velocity=0, time=0))
t.append(mido.MetaMessage('set_tempo', tempo=750000, time=384))
t.append(mido.Message('note_on', channel=0, note=67, velocity=80, time=0))
t.append(mido.Message('note_on', channel=0, note=67, velocity=0, time=192))
t.append(mido.Message('note_on', channel=0, note=69, velocity=70, time=100))
t.append(mido.Message('note_off', channel=0, note=69, velocity=0, time=77))
f.save(sys.argv[1])
now = 0.0
for m in f:
    now += m.time
    if m.type == 'note_on' and m.velocity > 0:
        print(m.note, repr(now))
)PY";
    const auto result = velmora::test::runTool (python, { "-c", script, midiFile.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (midiFile.loadFileAsData (bytes));
    // mido writes running status: the second note-on has no status byte of its own.
    const auto p = parseBytes (bytes);
    ASSERT_TRUE (p.ok) << p.error;
    ASSERT_EQ (p.project.tracks.size(), 1u);
    const auto& clip = p.project.tracks[0].clips[0];
    EXPECT_EQ (clip.midiEvents.size(), 2u); // SysEx and program change
    EXPECT_TRUE (p.summary.endsWith (" (preserved 2 tempo events timing)"));

    const double ticksPerSecond = p.project.tempoBpm / 60.0 * p.project.ppq;
    const auto lines = juce::StringArray::fromLines (result.output.trim());
    ASSERT_EQ (lines.size(), 4);
    ASSERT_EQ (clip.notes.size(), 4u);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], " ", {});
        const int pitch = fields[0].getIntValue();
        const double seconds = fields[1].getDoubleValue();
        bool found = false;
        for (const auto& note : clip.notes)
            if (note.pitch == pitch)
            {
                found = true;
                EXPECT_NEAR ((clip.startTick + note.startTick) / ticksPerSecond, seconds, 0.5 / ticksPerSecond) << pitch;
            }
        EXPECT_TRUE (found) << pitch;
    }
}

TEST_F (MidiImport, HeadlessReaderSkipsJunkPrefix)
{
    auto track = noteTrack (1, 60, 0, 480);
    track.addEvent (at (juce::MidiMessage::tempoMetaEvent (500000), 0));
    track.sort();
    const auto midi = writeFile (fileOf ({ track }));

    juce::MemoryBlock withJunk;
    for (int i = 0; i < 37; ++i)
        withJunk.append ("J", 1);
    withJunk.append (midi.getData(), midi.getSize());
    const auto file = appData().getChildFile ("junk.mid");
    ASSERT_TRUE (file.replaceWithData (withJunk.getData(), withJunk.getSize()));

    MusicProject project;
    MidiReadInfo info;
    juce::String error;
    ASSERT_TRUE (readMidiFileIntoProject (file, project, info, error)) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (info.midiByteCount, (juce::uint64) (withJunk.getSize() - 37));
    EXPECT_EQ (info.tempoEventCount, 1);
    EXPECT_EQ (project.tracks.size(), 1u);

    const auto plain = appData().getChildFile ("plain.mid");
    ASSERT_TRUE (plain.replaceWithData (midi.getData(), midi.getSize()));
    ASSERT_TRUE (readMidiFileIntoProject (plain, project, info, error));
    EXPECT_EQ (info.midiByteCount, 0u);

    EXPECT_FALSE (readMidiFileIntoProject (appData().getChildFile ("missing.mid"), project, info, error));
    EXPECT_EQ (error, "File not found.");
}

// A song the program saves, it opens: a file that would make more tracks than a song may open
// with is refused with the open limit's text; the limit itself imports.
TEST_F (MidiImport, TrackCountPastTheOpenLimitIsRefused)
{
    for (const auto& [tracks, refused] : { std::pair { 10000, true }, std::pair { 5000, false } })
    {
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        for (int t = 0; t < tracks; ++t)
            file.addTrack (noteTrack (1 + t % 16, 60, 0, 240));
        const auto p = parse (file);
        EXPECT_EQ (p.ok, ! refused) << tracks;
        if (refused)
            EXPECT_EQ (p.error, "This song has 10000 tracks; Velmora opens songs of up to 5000 tracks.");
        else
            EXPECT_EQ (p.project.tracks.size(), 5000u);
    }
}
