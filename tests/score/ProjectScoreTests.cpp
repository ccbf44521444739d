#include "ScoreTestSupport.h"
#include "TestAppData.h"

#include "model/MusicProject.h"
#include "score/ProjectScore.h"
#include "score/ScoreNormalise.h"
#include "score/ScoreRhythm.h"

#include <gtest/gtest.h>

using namespace Score;

namespace
{
struct N
{
    int pitch, start, duration, velocity = 80;
};

MidiClipEvent controller (int tick, int number, int value, int status = 0xB0)
{
    MidiClipEvent event;
    event.tick = tick;
    const juce::uint8 bytes[] = { (juce::uint8) status, (juce::uint8) number, (juce::uint8) value };
    event.data.append (bytes, 3);
    return event;
}

MusicProject emptyProject()
{
    MusicProject p;
    p.clear();
    p.tabs.clear();
    return p;
}

Track& addTrack (MusicProject& p, const juce::String& name, const std::vector<N>& notes, int program = -1,
                 int channel = 1, const juce::String& role = "melody")
{
    Track t;
    t.name = name;
    t.role = role;
    t.instrument.gmProgram = program;
    t.instrument.midiChannel = channel;
    MidiClip clip;
    clip.startTick = 0;
    clip.lengthTick = 1;
    for (const auto& n : notes)
    {
        Note note;
        note.pitch = n.pitch;
        note.startTick = n.start;
        note.durationTick = n.duration;
        note.velocity = n.velocity;
        clip.notes.push_back (note);
        clip.lengthTick = std::max (clip.lengthTick, n.start + n.duration);
    }
    t.clips.push_back (clip);
    p.tracks.push_back (t);
    return p.tracks.back();
}

std::vector<N> run (std::vector<int> pitches, int length = 480)
{
    std::vector<N> notes;
    int start = 0;
    for (const int pitch : pitches)
    {
        notes.push_back ({ pitch, start, length });
        start += length;
    }
    return notes;
}

ProjectScoreOptions options (int rhythm = 0)
{
    ProjectScoreOptions o;
    o.rhythm = rhythm;
    o.closeGaps = true;
    return o;
}

Document build (const MusicProject& p, const ProjectScoreOptions& o = options())
{
    Document doc;
    const auto result = buildProjectScore (p, o, doc);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return doc;
}

std::vector<const Event*> eventsOf (const Measure& m, int staff, int voice)
{
    std::vector<const Event*> out;
    for (const auto& e : m.events)
        if (e.staff == staff && e.voice == voice)
            out.push_back (&e);
    return out;
}

class ProjectScore : public velmora::test::AppDataTest {};
} // namespace

TEST_F (ProjectScore, NothingToNotateFailsAndKeepsTheDocument)
{
    struct Case { const char* what; std::function<void (MusicProject&)> setUp; };
    const Case cases[] = {
        { "no tracks", [] (MusicProject&) {} },
        { "only muted clips", [] (MusicProject& p) { addTrack (p, "Piano", run ({ 60 })).clips[0].clipMuted = true; } },
        { "notes at or after their clip's end", [] (MusicProject& p)
          {
              auto& clip = addTrack (p, "Piano", run ({ 60, 62 })).clips[0];
              clip.lengthTick = 480;
              clip.notes[0].startTick = 480;
          } },
        { "pedal events but no notes", [] (MusicProject& p)
          {
              auto& clip = addTrack (p, "Piano", {}).clips[0];
              clip.midiEvents.push_back (controller (0, 64, 127));
          } },
    };
    for (const auto& c : cases)
    {
        auto p = emptyProject();
        c.setUp (p);
        Document doc;
        doc.title = "kept";
        doc.parts.resize (2);
        const auto result = buildProjectScore (p, options(), doc);
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_EQ (result.getErrorMessage(), "The current song has no MIDI notes to notate.") << c.what;
        EXPECT_EQ (doc.title, "kept");
        EXPECT_EQ (doc.parts.size(), 2u);
        EXPECT_TRUE (buildProjectScore (p, options()).parts.empty());
    }
}

TEST_F (ProjectScore, MutedTracksAndUnmutedClipsAreNotated)
{
    auto p = emptyProject();
    auto& track = addTrack (p, "Lead", run ({ 72 }));
    track.muted = true;
    auto silent = track.clips[0];
    silent.clipMuted = true;
    silent.notes[0].pitch = 40;
    track.clips.push_back (silent);
    // A track with pedal events but no notes adds no part.
    addTrack (p, "Pedal only", {}).clips[0].midiEvents.push_back (controller (0, 64, 127));

    const auto doc = build (p);
    ASSERT_EQ (doc.parts.size(), 1u);
    EXPECT_EQ (doc.title, "Untitled");
    const auto notes = eventsOf (doc.parts[0].measures[0], 0, 1);
    ASSERT_FALSE (notes.empty());
    EXPECT_EQ (notes[0]->pitches.at (0).midi, 72);
    for (const auto& m : doc.parts[0].measures)
        EXPECT_TRUE (m.pedals.empty());
}

TEST_F (ProjectScore, StavesFollowTheInstrumentAndRange)
{
    const std::vector<int> wide { 45, 52, 60, 72, 84 };  // A2 .. C6
    auto p = emptyProject();
    addTrack (p, "Piano", run (wide), 0);
    addTrack (p, "Flute 1", run (wide));
    addTrack (p, "Piano", run ({ 57, 60, 64 }), 0);
    addTrack (p, "Synth keys", run (wide), 81);
    const auto doc = build (p);
    ASSERT_EQ (doc.parts.size(), 4u);

    const auto& piano = doc.parts[0];
    EXPECT_EQ (piano.staves, 2);
    EXPECT_EQ (piano.clefs, (std::vector<int> { Clef::treble, Clef::bass }));
    EXPECT_EQ (piano.abbreviation, "Piano");
    for (const auto& e : piano.measures[0].events)
        for (const auto& pitch : e.pitches)
            EXPECT_EQ (e.staff, pitch.midi >= 60 ? 0 : 1) << pitch.midi;

    const auto& flute = doc.parts[1];
    EXPECT_EQ (flute.program, 73);
    EXPECT_EQ (flute.staves, 1);
    EXPECT_EQ (flute.abbreviation, "Fl. 1");
    EXPECT_EQ (flute.clefs, std::vector<int> { Clef::treble });  // median 60

    EXPECT_EQ (doc.parts[2].staves, 1);  // within 57..64: one treble staff
    EXPECT_EQ (doc.parts[2].clefs, std::vector<int> { Clef::treble });
    EXPECT_EQ (doc.parts[3].staves, 2);  // "keys" in the name
}

TEST_F (ProjectScore, HandPairsBecomeOneGrandStaff)
{
    struct Case { const char* right; const char* left; const char* name; };
    const Case cases[] = {
        { "Piano RH", "Piano LH", "Piano" },
        { "Grand/right", "Grand/left", "Grand" },
        { "Strings/right", "Strings/left", "Strings" },
        { "右手", "左手", "Piano" },
    };
    for (const auto& c : cases)
    {
        auto p = emptyProject();
        addTrack (p, juce::CharPointer_UTF8 (c.right), run ({ 72, 76 }));
        auto& left = addTrack (p, juce::CharPointer_UTF8 (c.left), run ({ 48, 43 }));
        left.clips[0].midiEvents.push_back (controller (0, 64, 127));
        const auto doc = build (p);
        ASSERT_EQ (doc.parts.size(), 1u) << c.right;
        const auto& part = doc.parts[0];
        EXPECT_EQ (part.name, juce::String (juce::CharPointer_UTF8 (c.name))) << c.right;
        EXPECT_EQ (part.staves, 2);
        EXPECT_EQ (part.clefs, (std::vector<int> { Clef::treble, Clef::bass }));
        EXPECT_EQ (eventsOf (part.measures[0], 1, 1).at (0)->pitches.at (0).midi, 48);
        // The left hand's pedal goes on the last staff.
        ASSERT_EQ (part.measures[0].pedals.size(), 1u);
        EXPECT_EQ (part.measures[0].pedals[0].staff, 1);
    }
}

TEST_F (ProjectScore, ClefRules)
{
    struct Case { const char* name; int program; std::vector<int> pitches; int clef; };
    const Case cases[] = {
        { "Cello", 42, { 60, 68, 75 }, Clef::treble },     // median G#4
        { "Cello", 42, { 60, 67, 75 }, Clef::bass },       // median G4
        { "Double Bass", 0, { 40, 45, 50 }, Clef::bassOctaveDown },
        { "Contrabass", -1, { 70, 72, 74 }, Clef::bassOctaveDown },
        { "Viola", -1, { 40, 45, 50 }, Clef::alto },
        { "Guitar", -1, { 40, 52, 64 }, Clef::trebleOctaveDown },
        { "Lead", 80, { 50, 55, 56 }, Clef::bass },        // median below 57
        { "Lead", 80, { 50, 57, 58 }, Clef::treble },
        { "Melody left", 80, { 70, 72, 74 }, Clef::bass }, // low by name
        { "Bassoon", -1, { 70, 72, 74 }, Clef::treble },   // program 70, median 72
        { "Timpani", -1, { 40, 45, 50 }, Clef::bass },
    };
    for (const auto& c : cases)
    {
        auto p = emptyProject();
        addTrack (p, c.name, run (c.pitches), c.program);
        const auto doc = build (p);
        ASSERT_EQ (doc.parts.size(), 1u);
        EXPECT_EQ (doc.parts[0].clefs, std::vector<int> { c.clef }) << c.name << " " << c.program;
    }
}

TEST_F (ProjectScore, ProgramsNamesAndAbbreviations)
{
    struct Case { const char* name; const char* preset; int program; const char* partName; const char* abbreviation; };
    const Case cases[] = {
        { "Piano", "", 0, "Piano", "Piano" },
        { "Piano 2", "", 0, "Piano 2", "Pno. 2" },
        { "Marimba", "", 0, "Marimba", "Mar." },
        { "Violin 1", "", 40, "Violin 1", "Vln. 1" },
        { "Violoncello", "", 42, "Violoncello", "Vc." },
        { "Bass Clarinet", "", 71, "Bass Clarinet", "Bass Clarinet" },  // "clarinet" row first; "Bass" + rest
        { "Strings", "Violin Solo", 40, "Strings", "Str." },            // each row tries the preset too
        { "  ", "Warm Cello", 42, "Violoncello", "Vc." },               // unnamed: the program's name
        { "Lead", "", 0, "Lead", "Lead" },
    };
    auto p = emptyProject();
    for (const auto& c : cases)
        addTrack (p, c.name, run ({ 72 })).instrument.preset = c.preset;
    const auto doc = build (p);
    ASSERT_EQ (doc.parts.size(), std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (doc.parts[i].program, cases[i].program) << cases[i].name;
        EXPECT_EQ (doc.parts[i].name, cases[i].partName);
        EXPECT_EQ (doc.parts[i].abbreviation, cases[i].abbreviation) << cases[i].name;
    }
}

TEST_F (ProjectScore, GmProgramNames)
{
    struct Case { int program; bool percussion; const char* name; };
    const Case cases[] = {
        { 0, false, "Piano" }, { 42, false, "Violoncello" }, { 73, false, "Flute" }, { 127, false, "Gunshot" },
        { -5, false, "Piano" }, { 300, false, "Gunshot" }, { 0, true, "Drum Set" }, { 60, false, "Horn in F" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (gmProgramName (c.program, c.percussion), c.name) << c.program;
}

TEST_F (ProjectScore, Channels)
{
    auto p = emptyProject();
    for (int i = 0; i < 10; ++i)
    {
        addTrack (p, "Part " + juce::String (i), run ({ 72 }));
        if (i == 3)
            addTrack (p, "Kit", run ({ 36 }), -1, 10);
    }
    const auto doc = build (p);
    ASSERT_EQ (doc.parts.size(), 11u);
    std::vector<int> channels;
    for (const auto& part : doc.parts)
        channels.push_back (part.channel);
    EXPECT_EQ (channels, (std::vector<int> { 1, 2, 3, 4, 10, 5, 6, 7, 8, 9, 11 }));
}

TEST_F (ProjectScore, DrumParts)
{
    auto p = emptyProject();
    addTrack (p, "", { { 36, 0, 10 }, { 38, 0, 10 }, { 42, 0, 10 }, { 60, 480, 10 }, { 42, 480, 1200 } }, -1, 1, "drums");
    const auto doc = build (p);
    ASSERT_EQ (doc.parts.size(), 1u);
    const auto& kit = doc.parts[0];
    EXPECT_EQ (kit.name, "Drum Set");
    EXPECT_EQ (kit.abbreviation, "Dr. Set");
    EXPECT_TRUE (kit.percussion);
    EXPECT_EQ (kit.channel, 10);
    EXPECT_EQ (kit.clefs, std::vector<int> { Clef::percussion });

    const auto& bar = kit.measures[0];
    const auto upper = eventsOf (bar, 0, 1);
    const auto lower = eventsOf (bar, 0, 2);
    ASSERT_FALSE (upper.empty());
    ASSERT_FALSE (lower.empty());
    ASSERT_EQ (upper[0]->pitches.size(), 2u);  // snare and hi-hat
    const auto& snare = upper[0]->pitches[0];
    EXPECT_EQ (snare.midi, 38);
    EXPECT_EQ (snare.step, 0);
    EXPECT_EQ (snare.octave, 5);
    const auto& hat = upper[0]->pitches[1];
    EXPECT_EQ (hat.step, 4);
    EXPECT_TRUE (hat.xNotehead);
    const auto& kick = lower[0]->pitches.at (0);
    EXPECT_EQ (kick.midi, 36);
    EXPECT_EQ (kick.step, 3);
    EXPECT_EQ (kick.octave, 4);

    // An unknown drum sound sits on E5; drum notes are never tied.
    bool sawUnknown = false;
    for (const auto& e : bar.events)
        for (const auto& pitch : e.pitches)
        {
            EXPECT_FALSE (pitch.tieStart || pitch.tieStop);
            if (pitch.midi == 60)
            {
                sawUnknown = true;
                EXPECT_EQ (pitch.step, 2);
                EXPECT_EQ (pitch.octave, 5);
                EXPECT_FALSE (pitch.xNotehead);
            }
        }
    EXPECT_TRUE (sawUnknown);
}

// A rock bar whose last sixteenth holds an open hi-hat: Auto writes it where 1/16 does, in the
// bar's fourth beat, not on the next bar's downbeat.
TEST_F (ProjectScore, OpenHiHatOnTheLastSixteenthStaysInItsBar)
{
    auto p = emptyProject();
    std::vector<N> notes;
    for (int beat = 0; beat < 4; ++beat)
    {
        notes.push_back ({ 42, beat * 480, 100 });
        if (beat < 3)
            notes.push_back ({ 42, beat * 480 + 240, 100 });
        notes.push_back ({ beat % 2 == 0 ? 36 : 38, beat * 480, 100 });
    }
    notes.push_back ({ 36, 1680, 100 });
    notes.push_back ({ 46, 1800, 120 });  // open hi-hat, the last sixteenth of bar 1
    notes.push_back ({ 36, 1920, 100 });
    addTrack (p, "", notes, -1, 10, "drums");

    for (const int rhythm : { RhythmGrid::automatic, RhythmGrid::sixteenth })
    {
        const auto doc = build (p, options (rhythm));
        ASSERT_EQ (doc.parts.size(), 1u);
        const auto& measures = doc.parts[0].measures;
        ASSERT_GE (measures.size(), 2u);
        std::vector<int> openHatStarts[2];
        for (size_t bar = 0; bar < 2; ++bar)
            for (const auto& e : measures[bar].events)
                for (const auto& pitch : e.pitches)
                    if (pitch.midi == 46)
                        openHatStarts[bar].push_back (e.start);
        EXPECT_EQ (openHatStarts[0], std::vector<int> { 1800 }) << "rhythm " << rhythm;
        EXPECT_TRUE (openHatStarts[1].empty()) << "rhythm " << rhythm;
    }
}

TEST_F (ProjectScore, KeyOfTheSongOrDetected)
{
    struct Case { int root; const char* scale; std::vector<int> pitches; int fifths; bool minor; };
    const Case cases[] = {
        { 2, "minor", { 60 }, -1, true },
        { 9, "aeolian", { 60 }, 0, true },
        { 0, "Major", { 60 }, 0, false },       // not exactly "major": the song's key (C major)
        { 7, "major", { 60 }, 1, false },
        { 0, "major", { 57, 60, 64 }, 0, true }, // detected: A minor
        { 0, "major", { 62, 66, 69 }, 2, false }, // detected: D major
    };
    for (const auto& c : cases)
    {
        auto p = emptyProject();
        p.keyRootNote = c.root;
        p.scale = c.scale;
        addTrack (p, "Lead", run (c.pitches));
        addTrack (p, "Kit", run ({ 61, 61, 61, 61, 61 }), -1, 10);  // drums never weigh in
        const auto doc = build (p);
        for (const auto& bar : doc.measureInfo)
        {
            EXPECT_EQ (bar.keyFifths, c.fifths) << c.root << c.scale;
            EXPECT_EQ (bar.minor, c.minor) << c.root << c.scale;
        }
    }

    // Pitches are spelled in that key, minor degrees included.
    auto p = emptyProject();
    p.keyRootNote = 2;
    p.scale = "minor";
    addTrack (p, "Lead", run ({ 61, 70 }));
    const auto doc = build (p);
    const auto notes = eventsOf (doc.parts[0].measures[0], 0, 1);
    ASSERT_GE (notes.size(), 2u);
    const auto& cSharp = notes[0]->pitches.at (0);
    EXPECT_EQ (std::make_tuple (cSharp.step, cSharp.alter, cSharp.octave), std::make_tuple (0, 1, 4));
    const auto& bFlat = notes[1]->pitches.at (0);
    EXPECT_EQ (std::make_tuple (bFlat.step, bFlat.alter, bFlat.octave), std::make_tuple (6, -1, 4));
}

TEST_F (ProjectScore, BarsTempoAndTitle)
{
    struct Case { int numerator, denominator, ppq, lastEnd; size_t bars; int length; };
    const Case cases[] = {
        { 3, 4, 480, 2881, 3, 1440 },
        { 3, 4, 480, 2880, 2, 1440 },
        { 4, 4, 480, 1, 1, 1920 },
        { 6, 8, 480, 1441, 2, 1440 },
        { 0, 0, 480, 100, 1, 1920 },     // clamped to 1/1: one bar of 1920
        { 4, 4, 960, 3841, 1, 1920 },    // scaled by 480 / 960
        { 4, 4, 0, 5, 2, 1920 },         // ppq below 1 counts as 1: × 480
    };
    for (const auto& c : cases)
    {
        auto p = emptyProject();
        p.numerator = c.numerator;
        p.denominator = c.denominator;
        p.ppq = c.ppq;
        p.tempoBpm = 96.5f;
        const int lastStart = std::max (0, c.lastEnd - 1);
        addTrack (p, "Lead", { { 60, 0, 1 }, { 62, lastStart, c.lastEnd - lastStart } });
        auto o = options();
        o.title = "Song";
        const auto doc = build (p, o);
        SCOPED_TRACE (juce::String (c.numerator) + "/" + juce::String (c.denominator) + " ppq " + juce::String (c.ppq));
        EXPECT_EQ (doc.title, "Song");
        ASSERT_EQ (doc.measureInfo.size(), c.bars);
        EXPECT_EQ (doc.measureInfo[0].effectiveLength(), c.length);
        EXPECT_EQ (doc.measureInfo[0].tempo, 96.5);
        if (c.bars > 1)
        {
            EXPECT_EQ (doc.measureInfo[1].tempo, 0.0);
        }
        EXPECT_EQ (doc.parts[0].measures.size(), c.bars);
    }
}

TEST_F (ProjectScore, TiesAcrossBarsAndValues)
{
    auto p = emptyProject();
    addTrack (p, "Lead", { { 72, 0, 2400 } });
    const auto doc = build (p);
    ASSERT_EQ (doc.measureInfo.size(), 2u);
    const auto first = eventsOf (doc.parts[0].measures[0], 0, 1);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0]->type, NoteType::whole);
    EXPECT_FALSE (first[0]->pitches[0].tieStop);
    EXPECT_TRUE (first[0]->pitches[0].tieStart);
    const auto second = eventsOf (doc.parts[0].measures[1], 0, 1);
    ASSERT_GE (second.size(), 2u);
    EXPECT_EQ (second[0]->duration, 480);
    EXPECT_TRUE (second[0]->pitches[0].tieStop);
    EXPECT_FALSE (second[0]->pitches[0].tieStart);
    EXPECT_TRUE (second[1]->rest);
    EXPECT_TRUE (second[0]->dynamics.isEmpty());  // a tie continuation never takes the dynamic
}

TEST_F (ProjectScore, SilentFirstVoiceGetsAWholeBarRest)
{
    auto p = emptyProject();
    addTrack (p, "Lead", { { 72, 0, 1920 }, { 60, 480, 4320 } });
    const auto doc = build (p);
    const auto& bar1 = doc.parts[0].measures[1];
    const auto voice1 = eventsOf (bar1, 0, 1);
    ASSERT_EQ (voice1.size(), 1u);
    EXPECT_TRUE (voice1[0]->measureRest);
    EXPECT_EQ (voice1[0]->duration, 1920);
    const auto voice2 = eventsOf (bar1, 0, 2);
    ASSERT_FALSE (voice2.empty());
    EXPECT_EQ (voice2[0]->pitches.at (0).midi, 60);
    EXPECT_TRUE (voice2[0]->pitches[0].tieStop);

    // In bar 0 voice 2 starts with rests up to its note.
    const auto voice2bar0 = eventsOf (doc.parts[0].measures[0], 0, 2);
    ASSERT_FALSE (voice2bar0.empty());
    EXPECT_TRUE (voice2bar0[0]->rest);
    EXPECT_FALSE (voice2bar0[0]->measureRest);
}

TEST_F (ProjectScore, DynamicsPerBarBand)
{
    auto p = emptyProject();
    addTrack (p, "Lead", { { 72, 0, 480, 100 }, { 74, 480, 480, 100 },   // bar 0: f
                           { 72, 1920, 480, 95 },                          // bar 1: f again, none
                           { 72, 3840, 480, 50 },                          // bar 2: p
                           { 72, 5760, 480, 30 }, { 74, 6240, 480, 110 } }); // bar 3: mean 70 mp
    const auto doc = build (p);
    const char* expected[] = { "f", "", "p", "mp" };
    for (int bar = 0; bar < 4; ++bar)
    {
        juce::StringArray marks;
        for (const auto* e : eventsOf (doc.parts[0].measures[(size_t) bar], 0, 1))
            if (e->dynamics.isNotEmpty())
            {
                EXPECT_FALSE (e->rest);
                marks.add (e->dynamics);
            }
        EXPECT_EQ (marks.joinIntoString (","), expected[bar]) << bar;
    }
}

TEST_F (ProjectScore, PedalMarksOnTheLastStaff)
{
    auto p = emptyProject();
    auto& piano = addTrack (p, "Piano", run ({ 45, 72, 45, 72, 45, 72, 45, 72, 45 }), 0);
    auto& clip = piano.clips[0];
    clip.midiEvents = { controller (0, 64, 127), controller (1000, 64, 0), controller (1100, 64, 100),
                        controller (2000, 65, 127),                      // portamento: ignored
                        controller (2100, 67, 127, 0xB3), controller (4000, 67, 0, 0xB3),
                        controller (4200, 66, 127, 0x90) };              // note-on: ignored
    MidiClipEvent shortEvent;
    shortEvent.tick = 0;
    shortEvent.data.append ("\xB0\x40", 2);
    clip.midiEvents.push_back (shortEvent);

    const auto doc = build (p);
    const auto& part = doc.parts[0];
    ASSERT_EQ (part.staves, 2);
    struct Mark { size_t bar; int position; int pedal; int action; };
    const Mark expected[] = {
        { 0, 0, PedalType::damper, PedalAction::down },
        { 0, 960, PedalType::damper, PedalAction::change },
        { 1, 2160 - 1920, PedalType::soft, PedalAction::down },
        { 2, 4080 - 3840, PedalType::soft, PedalAction::up },
    };
    size_t found = 0;
    for (size_t bar = 0; bar < part.measures.size(); ++bar)
        for (const auto& pedal : part.measures[bar].pedals)
        {
            ASSERT_LT (found, std::size (expected));
            const auto& want = expected[found++];
            EXPECT_EQ (bar, want.bar);
            EXPECT_EQ (pedal.position, want.position);
            EXPECT_EQ (pedal.pedal, want.pedal);
            EXPECT_EQ (pedal.action, want.action);
            EXPECT_EQ (pedal.staff, 1);
            EXPECT_EQ (pedal.value, 127);
        }
    EXPECT_EQ (found, std::size (expected));
}

TEST_F (ProjectScore, ActiveTabOnly)
{
    auto p = emptyProject();
    addTrack (p, "One", run ({ 60 }));
    addTrack (p, "Two", run ({ 62 }));
    addTrack (p, "Three", run ({ 64 }));
    ProjectTab tab;
    tab.name = "B";
    tab.trackIndices = { 2, 0 };
    p.tabs = { tab };
    p.activeTabIndex = 0;

    auto o = options();
    o.activeTabOnly = true;
    auto doc = build (p, o);
    ASSERT_EQ (doc.parts.size(), 2u);
    EXPECT_EQ (doc.parts[0].name, "Three");
    EXPECT_EQ (doc.parts[1].name, "One");

    o.activeTabOnly = false;
    EXPECT_EQ (build (p, o).parts.size(), 3u);
}

TEST_F (ProjectScore, CaptureScalesTicksIn64Bits)
{
    Track track;
    MidiClip clip;
    clip.startTick = 536870911;  // × 480 / 24 is far outside the int range
    clip.lengthTick = 1000;
    Note note;
    note.startTick = 0;
    note.durationTick = 10;
    clip.notes.push_back (note);
    clip.midiEvents.push_back (controller (5, 64, 127));
    track.clips.push_back (clip);

    auto capture = captureTrack (track, 24);
    ASSERT_EQ (capture.notes.size(), 1u);
    EXPECT_EQ (capture.notes[0].start, std::numeric_limits<int>::max());
    EXPECT_EQ (capture.notes[0].end, std::numeric_limits<int>::max());
    ASSERT_EQ (capture.pedals.size(), 1u);
    EXPECT_EQ (capture.pedals[0].tick, std::numeric_limits<int>::max());

    // Within range the product is exact: 100000000 × 20 does not fit 32 bits on the way.
    track.clips[0].startTick = 100000000;
    capture = captureTrack (track, 24);
    EXPECT_EQ (capture.notes[0].start, 2000000000);
    EXPECT_EQ (capture.notes[0].end, 2000000200);

    // Halves to even when scaling down; notes are cut at the clip's end; values are clamped.
    track.clips[0].startTick = 0;
    track.clips[0].lengthTick = 7;
    track.clips[0].notes = {};
    for (const auto& [start, duration, pitch, velocity] : { std::tuple { 1, 0, 200, 0 }, std::tuple { 3, 100, -4, 300 },
                                                            std::tuple { 7, 1, 60, 80 } })
    {
        Note n;
        n.startTick = start;
        n.durationTick = duration;
        n.pitch = pitch;
        n.velocity = velocity;
        track.clips[0].notes.push_back (n);
    }
    capture = captureTrack (track, 960);
    ASSERT_EQ (capture.notes.size(), 2u);  // the note at the clip's length is outside it
    EXPECT_EQ (capture.notes[0].start, 0);  // 0.5 → 0
    EXPECT_EQ (capture.notes[0].end, 1);    // 1 + max(1, 0) = 2 → 1
    EXPECT_EQ (capture.notes[0].pitch, 127);
    EXPECT_EQ (capture.notes[0].velocity, 1);
    EXPECT_EQ (capture.notes[1].start, 2);  // 1.5 → 2
    EXPECT_EQ (capture.notes[1].end, 4);    // cut at 7 → 3.5 → 4
    EXPECT_EQ (capture.notes[1].pitch, 0);
    EXPECT_EQ (capture.notes[1].velocity, 127);
}

TEST_F (ProjectScore, ResultIsNormalisedAndStable)
{
    std::vector<MusicProject> projects;
    projects.emplace_back();  // the template song
    juce::Random random (42);
    for (int seed = 0; seed < 6; ++seed)
    {
        auto p = emptyProject();
        p.numerator = 2 + random.nextInt (6);
        p.denominator = seed % 2 == 0 ? 4 : 8;
        p.ppq = seed == 3 ? 96 : 480;
        for (int t = 0; t < 3; ++t)
        {
            std::vector<N> notes;
            for (int i = 0; i < 40; ++i)
                notes.push_back ({ 30 + random.nextInt (70), random.nextInt (8000), 1 + random.nextInt (1500),
                                   1 + random.nextInt (127) });
            auto& track = addTrack (p, t == 2 ? "Drums" : "Piano " + juce::String (t), notes, -1, t == 2 ? 10 : 1);
            for (int i = 0; i < 6; ++i)
                track.clips[0].midiEvents.push_back (controller (random.nextInt (8000), 64, random.nextInt (128)));
        }
        projects.push_back (std::move (p));
    }

    for (size_t i = 0; i < projects.size(); ++i)
    {
        for (const int rhythm : { 0, 1, 5 })
        {
            const auto doc = build (projects[i], options (rhythm));
            ASSERT_FALSE (doc.parts.empty());
            for (const auto& part : doc.parts)
            {
                ASSERT_EQ (part.measures.size(), doc.measureInfo.size());
                for (size_t bar = 0; bar < part.measures.size(); ++bar)
                {
                    // Voice 1 of every staff covers its bar exactly.
                    for (int staff = 0; staff < part.staves; ++staff)
                    {
                        int covered = 0;
                        for (const auto* e : eventsOf (part.measures[bar], staff, 1))
                        {
                            EXPECT_EQ (e->start, covered) << "project " << i << " bar " << bar;
                            covered += e->duration;
                        }
                        EXPECT_EQ (covered, doc.measureInfo[bar].effectiveLength()) << "project " << i << " bar " << bar;
                    }
                }
            }
            auto again = doc;
            normaliseDocument (again);
            EXPECT_EQ (velmora::test::describeScore (again), velmora::test::describeScore (doc)) << "project " << i;
        }
    }
}

// A drum stroke is written as one note, at most as long as its place in the bar allows, and the
// rest of its span as rests: never as untied pieces, each of which would be a stroke of its own.
TEST_F (ProjectScore, DrumStrokesAreOneNoteFollowedByRests)
{
    struct Case
    {
        const char* name;
        int numerator, denominator;
        std::vector<N> strokes;
        std::vector<juce::String> voices;  // bar 0, voice 1 and voice 2: "n" note or "r" rest, start+duration
    };
    const Case cases[] {
        { "6/8: the kick at 480 crosses the dotted quarter's beat, the snare at 1080 fills its beat", 6, 8,
          { { 36, 0, 240 }, { 36, 480, 480 }, { 38, 1080, 240 } },
          { "r0+720 r720+360 n1080+180 r1260+60 r1320+120", "n0+480 n480+240 r720+240 r960+480" } },
        { "4/4: a snare on a beat's second sixteenth, held across the middle and the end of the bar", 4, 4,
          { { 38, 600, 1500 } },
          { "r0+480 r480+120 n600+180 r780+60 r840+120 r960+960" } },
        { "5/8: a snare ringing across the bar line is not struck again", 5, 8,
          { { 38, 960, 600 } },
          { "r0+960 n960+240" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = emptyProject();
        p.numerator = c.numerator;
        p.denominator = c.denominator;
        addTrack (p, "", c.strokes, -1, 10, "drums");
        const auto doc = build (p);
        ASSERT_EQ (doc.parts.size(), 1u);
        for (size_t v = 0; v < c.voices.size(); ++v)
        {
            juce::StringArray written;
            for (const auto* e : eventsOf (doc.parts[0].measures[0], 0, (int) v + 1))
                written.add ((e->rest ? "r" : "n") + juce::String (e->start) + "+" + juce::String (e->duration));
            EXPECT_EQ (written.joinIntoString (" "), c.voices[v]) << "voice " << v + 1;
        }
        if (doc.parts[0].measures.size() > 1)
            for (const auto& e : doc.parts[0].measures[1].events)
                EXPECT_TRUE (e.rest) << "bar 2 at " << e.start;
        for (const auto& measure : doc.parts[0].measures)
            for (const auto& e : measure.events)
                for (const auto& pitch : e.pitches)
                    EXPECT_FALSE (pitch.tieStart || pitch.tieStop);
    }
}
