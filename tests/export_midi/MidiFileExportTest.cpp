#include "MidoReader.h"
#include "../export_files/ExportFilesSupport.h"

#include "model/AtomicFile.h"
#include "export/MidiFileExport.h"

#include <set>

using namespace velmora::test;

namespace
{
struct Played
{
    int start, end, note, velocity;
    bool operator== (const Played& o) const { return start == o.start && end == o.end && note == o.note && velocity == o.velocity; }
};

std::ostream& operator<< (std::ostream& s, const Played& p)
{
    return s << "{" << p.start << "-" << p.end << " n" << p.note << " v" << p.velocity << "}";
}

struct MidiReadBack
{
    juce::var json;

    int numTracks() const { return json["tracks"].size(); }
    const juce::Array<juce::var>& track (int i) const { return *json["tracks"][i].getArray(); }

    std::vector<juce::var> messages (int t, const juce::String& type) const
    {
        std::vector<juce::var> found;
        for (const auto& m : track (t))
            if (m["type"].toString() == type)
                found.push_back (m);
        return found;
    }

    // "type" or "type:control" of every message at a tick, in file order.
    juce::StringArray typesAt (int t, int tick) const
    {
        juce::StringArray types;
        for (const auto& m : track (t))
            if ((int) m["tick"] == tick)
                types.add (m["type"].toString() + (m.hasProperty ("control") ? ":" + m["control"].toString() : juce::String()));
        return types;
    }

    // The notes as a player sounds them: a key's note ends at its release or when the key is struck again.
    std::vector<Played> played (int t) const
    {
        std::map<std::pair<int, int>, std::pair<int, int>> sounding; // (channel, note) -> (start, velocity)
        std::vector<Played> done;
        for (const auto& m : track (t))
        {
            const auto type = m["type"].toString();
            if (type != "note_on" && type != "note_off")
                continue;
            const std::pair<int, int> key { (int) m["channel"], (int) m["note"] };
            const int tick = m["tick"], velocity = m["velocity"];
            if (const auto it = sounding.find (key); it != sounding.end())
            {
                done.push_back ({ it->second.first, tick, key.second, it->second.second });
                sounding.erase (it);
            }
            if (type == "note_on" && velocity > 0)
                sounding[key] = { tick, velocity };
        }
        std::stable_sort (done.begin(), done.end(), [] (const Played& a, const Played& b) { return a.start < b.start; });
        return done;
    }
};

class MidiExportTest : public ExportFilesTest
{
protected:
    // Exports and reads back; fails the test when either step does.
    MidiReadBack exportAndRead (const MusicProject& project)
    {
        const auto file = folder.getChildFile ("song.mid");
        juce::String error;
        EXPECT_TRUE (exportProjectMidiFile (project, file, &error)) << error;
        EXPECT_TRUE (error.isEmpty());

        MidiReadBack back;
        back.json = readMidiFileWithMido (file, python3);
        return back;
    }

    juce::File python3;
};

// Skips when python3 with mido is missing (test.sh installs python3-mido, for the system's python3).
#define VELMORA_REQUIRE_MIDO()                                                                           \
    python3 = juce::File ("/usr/bin/python3").existsAsFile() ? juce::File ("/usr/bin/python3") : findTool ("python3"); \
    if (! python3.existsAsFile() || runTool (python3, { "-c", "import mido" }).exitCode != 0)             \
        GTEST_SKIP() << "python3 with the mido module is not installed; the MIDI checks read files with it"

MusicProject oneNoteSong (int tracks = 1)
{
    auto project = emptySong (tracks);
    for (auto& track : project.tracks)
        addNote (track, 0, 480, 60);
    return project;
}
} // namespace

TEST_F (MidiExportTest, ConductorTrackHoldsTempoAndTimeSignature)
{
    VELMORA_REQUIRE_MIDO();
    const struct
    {
        float bpm;
        int numerator, denominator, ppq;
        int tempo, fileNumerator, fileDenominator;
    } cases[] {
        { 140.0f, 6, 8, 480, 428571, 6, 8 },
        { 120.0f, 4, 4, 960, 500000, 4, 4 },
        { 97.3f, 3, 6, 96, (int) (60000000.0 / (double) 97.3f), 3, 8 },
        { 60.0f, 20, 64, 480, 1000000, 16, 32 },
    };

    for (const auto& c : cases)
    {
        auto project = oneNoteSong();
        project.tempoBpm = c.bpm;
        project.numerator = c.numerator;
        project.denominator = c.denominator;
        project.ppq = c.ppq;
        const auto back = exportAndRead (project);
        ASSERT_EQ (back.numTracks(), 2) << c.bpm;
        EXPECT_EQ ((int) back.json["type"], 1);
        EXPECT_EQ ((int) back.json["ticks_per_beat"], c.ppq);

        EXPECT_EQ (back.typesAt (0, 0), juce::StringArray ({ "set_tempo", "time_signature", "end_of_track" })) << c.bpm;
        EXPECT_EQ ((int) back.messages (0, "set_tempo")[0]["tempo"], c.tempo) << c.bpm;
        EXPECT_EQ ((int) back.messages (0, "time_signature")[0]["numerator"], c.fileNumerator) << c.bpm;
        EXPECT_EQ ((int) back.messages (0, "time_signature")[0]["denominator"], c.fileDenominator) << c.bpm;
    }
}

TEST_F (MidiExportTest, TrackSetUpNotesAndNameOrder)
{
    VELMORA_REQUIRE_MIDO();
    auto project = oneNoteSong (4);

    auto& piano = project.tracks[0];
    piano.name = "Piano";
    piano.instrument.midiChannel = 3;
    piano.instrument.gmProgram = 33;
    piano.instrument.gmBankMsb = 1;
    piano.instrument.gmBankLsb = 200;
    piano.midiVolume = 100;
    piano.midiPan = 30;
    piano.midiExpression = 90;

    auto& drums = project.tracks[1];
    drums.name = "Drums";
    drums.instrument.midiChannel = 10;
    drums.instrument.gmProgram = 5;

    auto& imported = project.tracks[2];
    imported.name = "Imported";
    imported.clips[0].sourceMidi = true;
    MidiClipEvent pitchBend;
    const juce::uint8 bend[3] { 0xe0, 0x00, 0x50 };
    pitchBend.data = MidiEventBytes (bend, 3);
    pitchBend.tick = 120;
    imported.clips[0].midiEvents.push_back (pitchBend);

    project.tracks[3].name = "";
    project.tracks[3].instrument.kind = "vst3"; // a plug-in track still plays on its own channel here
    project.tracks[3].instrument.midiChannel = 5;

    const auto back = exportAndRead (project);
    ASSERT_EQ (back.numTracks(), 5);

    EXPECT_EQ (back.typesAt (1, 0), juce::StringArray ({ "control_change:0", "control_change:32", "program_change", "control_change:7",
                                                         "control_change:10", "control_change:11", "note_on", "track_name" }));
    const int values[] { 1, 127, 100, 30, 90 };
    const auto controls = back.messages (1, "control_change");
    ASSERT_EQ (controls.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ ((int) controls[i]["value"], values[i]) << i;
        EXPECT_EQ ((int) controls[i]["channel"], 0) << "the first built-in track plays on channel 1, whatever its instrument says";
    }
    EXPECT_EQ ((int) back.messages (1, "program_change")[0]["program"], 33);
    EXPECT_EQ (back.messages (1, "track_name")[0]["name"].toString(), "Piano");
    EXPECT_EQ (back.played (1), (std::vector<Played> { { 0, 480, 60, 100 } }));

    EXPECT_TRUE (back.messages (2, "program_change").empty()) << "no program change on the drum channel";
    EXPECT_EQ (back.messages (2, "control_change").size(), 3u);
    EXPECT_EQ (back.typesAt (2, 0).strings.getLast(), "track_name");

    EXPECT_EQ (back.typesAt (3, 0), juce::StringArray ({ "note_on", "track_name" })) << "a source-MIDI track gets no set-up";
    EXPECT_EQ (back.messages (3, "pitchwheel").size(), 1u);

    EXPECT_EQ ((int) back.messages (4, "note_on")[0]["channel"], 4);
    EXPECT_EQ (back.messages (4, "track_name")[0]["name"].toString(), "") << "an empty name is still written";
    EXPECT_EQ (back.typesAt (4, 0).strings.getLast(), "track_name");
}

// Built-in tracks are written on the channels the General MIDI output plays them on: 1..9, 11..16
// in song order, channel-10 instruments on 10; their own controller events move along. Plug-in
// tracks and imported (source-MIDI) tracks keep their channels. Expected channels worked out by hand.
TEST_F (MidiExportTest, BuiltInTracksTakeTheChannelsTheyPlayOn)
{
    VELMORA_REQUIRE_MIDO();
    struct Row { const char* kind; int instrumentChannel; bool muted, sourceMidi; int fileChannel; };
    const Row rows[] {
        { "builtin_synth", 1, false, false, 1 },
        { "builtin_synth", 1, false, false, 2 },
        { "vst3", 5, false, false, 5 },
        { "builtin_synth", 10, false, false, 10 },
        { "builtin_synth", 1, true, false, -1 },    // not written, but holds channel 3 as in playback
        { "builtin_synth", 7, false, true, 7 },     // imported: its own channel; takes channel 4 from the cycle
        { "builtin_synth", 4, false, false, 5 },
        { "builtin_synth", 1, false, false, 6 },
        { "builtin_synth", 1, false, false, 7 },
        { "builtin_synth", 1, false, false, 8 },
        { "builtin_synth", 1, false, false, 9 },
        { "builtin_synth", 1, false, false, 11 },
    };

    auto project = oneNoteSong ((int) std::size (rows));
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        auto& track = project.tracks[i];
        track.name = "Row number " + juce::String ((int) i);
        track.instrument.kind = rows[i].kind;
        track.instrument.midiChannel = rows[i].instrumentChannel;
        track.instrument.gmProgram = (int) i + 20;
        track.muted = rows[i].muted;
        track.clips[0].sourceMidi = rows[i].sourceMidi;
        // A modulation controller drawn on the instrument's channel.
        MidiClipEvent modulation;
        const juce::uint8 bytes[3] { (juce::uint8) (0xb0 | (rows[i].instrumentChannel - 1)), 1, 64 };
        modulation.data = MidiEventBytes (bytes, 3);
        modulation.tick = 60;
        track.clips[0].midiEvents.push_back (modulation);
    }

    const auto back = exportAndRead (project);
    int fileTrack = 1;
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        if (row.fileChannel < 0)
            continue;
        ASSERT_LT (fileTrack, back.numTracks());
        EXPECT_EQ (back.messages (fileTrack, "track_name")[0]["name"].toString(), "Row number " + juce::String ((int) i));
        std::set<int> channels;
        for (const auto& m : back.track (fileTrack))
            if (m.hasProperty ("channel"))
                channels.insert ((int) m["channel"] + 1);
        EXPECT_EQ (channels, (std::set<int> { row.fileChannel })) << "track " << i;

        const auto programs = back.messages (fileTrack, "program_change");
        if (row.fileChannel == 10 || row.sourceMidi)
            EXPECT_TRUE (programs.empty()) << "track " << i;
        else
        {
            ASSERT_EQ (programs.size(), 1u) << "track " << i;
            EXPECT_EQ ((int) programs[0]["program"], (int) i + 20);
        }
        ++fileTrack;
    }
    EXPECT_EQ (fileTrack, back.numTracks());
}

TEST_F (MidiExportTest, SoloAndMuteChooseTheTracks)
{
    VELMORA_REQUIRE_MIDO();
    const struct
    {
        const char* what;
        bool muted[3], solo[3];
        juce::StringArray names;
    } cases[] {
        { "none soloed, one muted", { false, true, false }, { false, false, false }, { "Alpha", "Gamma" } },
        { "one soloed", { false, false, false }, { false, true, false }, { "Beta" } },
        { "soloed and muted is not written", { true, false, true }, { true, false, true }, {} },
    };

    const char* const trackNames[] { "Alpha", "Beta", "Gamma" };
    for (const auto& c : cases)
    {
        auto project = oneNoteSong (3);
        for (int i = 0; i < 3; ++i)
        {
            project.tracks[(size_t) i].name = trackNames[i];
            project.tracks[(size_t) i].muted = c.muted[i];
            project.tracks[(size_t) i].solo = c.solo[i];
        }
        // The third case: Alpha and Gamma are soloed and muted, Beta is not soloed: nothing is written.
        const auto back = exportAndRead (project);
        juce::StringArray names;
        for (int t = 1; t < back.numTracks(); ++t)
            names.add (back.messages (t, "track_name")[0]["name"].toString());
        EXPECT_EQ (names.joinIntoString (","), c.names.joinIntoString (",")) << c.what;
    }
}

TEST_F (MidiExportTest, SamePitchNotesMeetingAtOneTickKeepTheirLengths)
{
    VELMORA_REQUIRE_MIDO();
    const struct
    {
        const char* what;
        std::vector<std::array<int, 3>> notes; // start, duration, pitch, in list order
        bool releaseAsNoteOn;
        std::vector<Played> expected;
    } cases[] {
        { "later-listed note ends where the earlier-listed one begins", { { 480, 480, 60 }, { 0, 480, 60 } }, false,
          { { 0, 480, 60, 100 }, { 480, 960, 60, 100 } } },
        { "the same with zero-velocity releases", { { 480, 480, 60 }, { 0, 480, 60 } }, true,
          { { 0, 480, 60, 100 }, { 480, 960, 60, 100 } } },
        { "listed in time order", { { 0, 480, 60 }, { 480, 480, 60 } }, false,
          { { 0, 480, 60, 100 }, { 480, 960, 60, 100 } } },
        { "three in a row, listed backwards", { { 960, 240, 62 }, { 480, 480, 62 }, { 0, 480, 62 } }, false,
          { { 0, 480, 62, 100 }, { 480, 960, 62, 100 }, { 960, 1200, 62, 100 } } },
        { "other pitches keep their order", { { 480, 480, 60 }, { 0, 480, 64 } }, false,
          { { 0, 480, 64, 100 }, { 480, 960, 60, 100 } } },
    };

    for (const auto& c : cases)
    {
        auto project = emptySong (1);
        for (const auto& [start, duration, pitch] : c.notes)
            addNote (project.tracks[0], start, duration, pitch);
        for (auto& note : project.tracks[0].clips[0].notes)
            note.releaseAsNoteOn = c.releaseAsNoteOn;

        const auto back = exportAndRead (project);
        ASSERT_EQ (back.numTracks(), 2) << c.what;
        EXPECT_EQ (back.played (1), c.expected) << c.what;
    }
}

TEST_F (MidiExportTest, SongsWithoutNotesAndBadPlaces)
{
    juce::String error;
    const auto file = folder.getChildFile ("none.mid");

    auto noNotes = emptySong (2);
    noNotes.tracks[0].clips.push_back (MidiClip());
    EXPECT_FALSE (exportProjectMidiFile (noNotes, file, &error));
    EXPECT_EQ (error, "There are no MIDI notes to export.");
    EXPECT_FALSE (file.exists());

    EXPECT_FALSE (exportProjectMidiFile (emptySong (0), file, &error));
    EXPECT_EQ (error, "There are no MIDI notes to export.");

    EXPECT_FALSE (exportProjectMidiFile (oneNoteSong(), juce::File(), &error));
    EXPECT_EQ (error, "Choose an output file before exporting MIDI.");

    const auto plainFile = folder.getChildFile ("plain");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    const auto under = plainFile.getChildFile ("sub");
    EXPECT_FALSE (exportProjectMidiFile (oneNoteSong(), under.getChildFile ("a.mid"), &error));
    EXPECT_EQ (error, "Could not create the MIDI export folder:\n" + under.getFullPathName());

    // A missing folder is made; notes only in a muted track still count.
    auto mutedNotes = oneNoteSong (2);
    mutedNotes.tracks[0].muted = true;
    mutedNotes.tracks[1].clips.clear();
    error.clear();
    EXPECT_TRUE (exportProjectMidiFile (mutedNotes, folder.getChildFile ("new").getChildFile ("m.mid"), &error)) << error;
    EXPECT_TRUE (folder.getChildFile ("new").getChildFile ("m.mid").existsAsFile());
    EXPECT_TRUE (error.isEmpty());
}

TEST_F (MidiExportTest, AFailedReplaceKeepsTheOldFile)
{
    const auto target = folder.getChildFile ("song.mid");
    ASSERT_TRUE (target.replaceWithText ("old content"));

    setAtomicWriteHookForTesting ([] (const juce::File&) { return false; });
    juce::String error;
    const auto ok = exportProjectMidiFile (oneNoteSong(), target, &error);
    setAtomicWriteHookForTesting ({});

    EXPECT_FALSE (ok);
    EXPECT_EQ (error, "Failed while writing MIDI data.");
    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_TRUE (temporaryLeftovers().isEmpty()) << temporaryLeftovers().joinIntoString (", ");

    const auto folderTarget = folder.getChildFile ("taken.mid");
    ASSERT_TRUE (folderTarget.createDirectory() && folderTarget.getChildFile ("keep.txt").replaceWithText ("kept"));
    EXPECT_FALSE (exportProjectMidiFile (oneNoteSong(), folderTarget, &error));
    EXPECT_EQ (error, "Failed while writing MIDI data.");
    EXPECT_EQ (folderTarget.getChildFile ("keep.txt").loadFileAsString(), "kept");
    EXPECT_TRUE (temporaryLeftovers().isEmpty()) << temporaryLeftovers().joinIntoString (", ");

    error.clear();
    ASSERT_TRUE (exportProjectMidiFile (oneNoteSong(), target, &error)) << error;
    EXPECT_TRUE (target.loadFileAsString().startsWith ("MThd"));
}
