#include "MidoReader.h"
#include "TestAppData.h"

#include "score/ScoreDocument.h"
#include "score/ScoreMidi.h"
#include "score/ScoreNormalise.h"

#include <gtest/gtest.h>

using namespace Score;

namespace
{
struct Played
{
    int start, end, note, velocity, channel;
    bool operator== (const Played& o) const
    {
        return start == o.start && end == o.end && note == o.note && velocity == o.velocity && channel == o.channel;
    }
};

std::ostream& operator<< (std::ostream& s, const Played& p)
{
    return s << "{" << p.start << "-" << p.end << " n" << p.note << " v" << p.velocity << " ch" << p.channel << "}";
}

struct ReadBack
{
    juce::var json;

    const juce::Array<juce::var>& track (int i) const { return *json["tracks"][i].getArray(); }
    int numTracks() const { return json["tracks"].size(); }

    // Notes of a track, paired on and off, in order of their start.
    std::vector<Played> notes (int t) const
    {
        std::vector<Played> done;
        std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> open;  // (channel, note) → (start, velocity)
        for (const auto& m : track (t))
        {
            const auto type = m["type"].toString();
            const int channel = (int) m["channel"] + 1, note = m["note"], velocity = m["velocity"], tick = m["tick"];
            if (type == "note_on" && velocity > 0)
                open[{ channel, note }].push_back ({ tick, velocity });
            else if (type == "note_off" || type == "note_on")
            {
                auto& stack = open[{ channel, note }];
                if (! stack.empty())
                {
                    done.push_back ({ stack.front().first, tick, note, stack.front().second, channel });
                    stack.erase (stack.begin());
                }
            }
        }
        std::stable_sort (done.begin(), done.end(), [] (const Played& a, const Played& b) { return a.start < b.start; });
        return done;
    }

    std::vector<juce::var> messages (int t, const juce::String& type) const
    {
        std::vector<juce::var> out;
        for (const auto& m : track (t))
            if (m["type"].toString() == type)
                out.push_back (m);
        return out;
    }
};

ReadBack writeAndRead (const Document& doc)
{
    const auto file = scoreToMidiFile (doc);
    juce::TemporaryFile temp (".mid");
    {
        juce::FileOutputStream out (temp.getFile());
        EXPECT_TRUE (file.writeTo (out));
    }
    ReadBack result;
    result.json = velmora::test::readMidiFileWithMido (temp.getFile());
    return result;
}

Pitch pitch (int midi, int step, int octave, int alter = 0)
{
    Pitch p;
    p.midi = midi;
    p.step = step;
    p.octave = octave;
    p.alter = alter;
    return p;
}

Event noteEvent (int start, int duration, std::vector<Pitch> pitches, int velocity = 80)
{
    Event e;
    e.start = start;
    e.duration = duration;
    e.pitches = std::move (pitches);
    e.velocity = velocity;
    return e;
}

// One part of the given bars; every bar holds a quarter note of pitch 60 + its index unless filled.
Document bars (int count, int beats = 4)
{
    Document doc;
    doc.title = "Test";
    for (int i = 0; i < count; ++i)
    {
        MeasureInfo info;
        info.beats = beats;
        doc.measureInfo.push_back (info);
    }
    Part part;
    part.name = "Piano";
    part.measures.resize ((size_t) count);
    for (int i = 0; i < count; ++i)
        part.measures[(size_t) i].events.push_back (noteEvent (0, 480, { pitch (60 + i, 0, 4) }));
    doc.parts.push_back (part);
    return doc;
}

std::vector<int> pitchesOf (const std::vector<Played>& played)
{
    std::vector<int> out;
    for (const auto& p : played)
        out.push_back (p.note);
    return out;
}
} // namespace

TEST (ScoreToMidi, FileFrameTempoAndChannels)
{
    auto doc = bars (2);
    doc.measureInfo[1].tempo = 90;
    doc.measureInfo[1].beats = 3;
    doc.measureInfo[1].keyFifths = -2;
    doc.parts[0].program = 40;
    doc.parts[0].channel = 3;
    auto drums = doc.parts[0];
    drums.name = "Drums";
    drums.percussion = true;
    drums.channel = 5;
    doc.parts.push_back (drums);
    normaliseDocument (doc);

    const auto back = writeAndRead (doc);
    EXPECT_EQ ((int) back.json["ticks_per_beat"], 480);
    ASSERT_EQ (back.numTracks(), 3);

    const auto tempos = back.messages (0, "set_tempo");
    ASSERT_EQ (tempos.size(), 2u);
    EXPECT_EQ ((int) tempos[0]["tick"], 0);
    EXPECT_EQ ((int) tempos[0]["tempo"], 500000);  // no tempo in the first bar: 120
    EXPECT_EQ ((int) tempos[1]["tick"], 1920);
    EXPECT_EQ ((int) tempos[1]["tempo"], 666667);
    EXPECT_EQ (back.messages (0, "time_signature").size(), 2u);
    EXPECT_EQ (back.messages (0, "key_signature").size(), 2u);
    EXPECT_EQ (back.messages (0, "track_name")[0]["name"].toString(), "Test");
    EXPECT_EQ ((int) back.messages (0, "end_of_track")[0]["tick"], 1920 + 1440);

    const auto programs = back.messages (1, "program_change");
    ASSERT_EQ (programs.size(), 1u);
    EXPECT_EQ ((int) programs[0]["program"], 40);
    EXPECT_EQ (back.notes (1)[0].channel, 3);

    EXPECT_TRUE (back.messages (2, "program_change").empty());
    for (const auto& p : back.notes (2))
        EXPECT_EQ (p.channel, 10);
}

TEST (ScoreToMidi, NotesArticulationsAndOrnaments)
{
    const struct
    {
        const char* name;
        std::function<void (Measure&)> fill;
        std::vector<Played> expected;
    } cases[] {
        { "tied quarters sound as one note; staccato on the tie end does not shorten it",
          [] (Measure& m)
          {
              auto a = noteEvent (0, 480, { pitch (60, 0, 4) }, 70);
              a.pitches[0].tieStart = true;
              auto b = noteEvent (480, 480, { pitch (60, 0, 4) }, 100);
              b.pitches[0].tieStop = true;
              b.notations = NotationFlag::staccato;
              m.events = { a, b };
          },
          { { 0, 960, 60, 70, 1 } } },
        { "staccato and strong accent",
          [] (Measure& m)
          {
              auto a = noteEvent (0, 480, { pitch (60, 0, 4) }, 110);
              a.notations = NotationFlag::staccato | NotationFlag::strongAccent;
              m.events = { a };
          },
          { { 0, 240, 60, 127, 1 } } },
        { "an unslashed grace note before a dotted quarter",
          [] (Measure& m)
          {
              auto a = noteEvent (0, 720, { pitch (62, 1, 4) });
              a.dots = 1;
              GraceNote g;
              g.slash = false;
              g.pitches = { pitch (64, 2, 4) };
              a.graceNotes = { g };
              m.events = { a };
          },
          { { 0, 240, 64, 80, 1 }, { 240, 720, 62, 80, 1 } } },
        { "an arpeggiated four-note half-note chord",
          [] (Measure& m)
          {
              auto a = noteEvent (0, 960, { pitch (48, 0, 3), pitch (52, 2, 3), pitch (55, 4, 3), pitch (60, 0, 4) });
              a.arpeggiate = true;
              m.events = { a };
          },
          { { 0, 960, 48, 80, 1 }, { 30, 960, 52, 80, 1 }, { 60, 960, 55, 80, 1 }, { 90, 960, 60, 80, 1 } } },
        { "a mordent",
          [] (Measure& m)
          {
              auto a = noteEvent (0, 480, { pitch (72, 0, 5) });
              a.ornament = Ornament::mordent;
              m.events = { a };
          },
          { { 0, 120, 72, 80, 1 }, { 120, 240, 71, 80, 1 }, { 240, 480, 72, 80, 1 } } },
        { "a two-note tremolo",
          [] (Measure& m)
          {
              auto a = noteEvent (0, 480, { pitch (60, 0, 4) });
              a.tremoloStart = 2;  // 1920 >> 4 = 120 ticks a note
              auto b = noteEvent (480, 480, { pitch (67, 4, 4) });
              b.tremoloStop = true;
              m.events = { a, b };
          },
          { { 0, 120, 60, 80, 1 }, { 120, 240, 67, 80, 1 }, { 240, 360, 60, 80, 1 }, { 360, 480, 67, 80, 1 },
            { 480, 600, 60, 80, 1 }, { 600, 720, 67, 80, 1 }, { 720, 840, 60, 80, 1 }, { 840, 960, 67, 80, 1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto doc = bars (1);
        c.fill (doc.parts[0].measures[0]);
        normaliseDocument (doc);
        const auto played = writeAndRead (doc).notes (1);
        EXPECT_EQ (played, c.expected);
    }
}

TEST (ScoreToMidi, TrillUsesTheKeyOrTheAccidentalMark)
{
    for (const int mark : { noValue, 1 })
    {
        auto doc = bars (1);
        auto trill = noteEvent (0, 960, { pitch (74, 1, 5) });
        trill.ornament = Ornament::trill;
        trill.accidentalMark = mark;
        doc.parts[0].measures[0].events = { trill };
        normaliseDocument (doc);
        const auto played = writeAndRead (doc).notes (1);
        ASSERT_EQ (played.size(), 16u) << mark;
        for (size_t i = 0; i < played.size(); ++i)
        {
            EXPECT_EQ (played[i].start, 60 * (int) i);
            EXPECT_EQ (played[i].end - played[i].start, 60);
            EXPECT_EQ (played[i].note, i % 2 == 0 ? 74 : (mark == 1 ? 77 : 76));
        }
    }
}

TEST (ScoreToMidi, RepeatsVoltasAndJumps)
{
    const struct
    {
        const char* name;
        int bars;
        std::function<void (std::vector<MeasureInfo>&)> marks;
        std::vector<int> order;
    } cases[] {
        { "a section played three times", 4,
          [] (auto& b) { b[1].repeatForward = true; b[2].repeatBackward = true; b[2].repeatTimes = 3; },
          { 0, 1, 2, 1, 2, 1, 2, 3 } },
        { "first and second endings", 4,
          [] (auto& b)
          {
              b[1].repeatBackward = true;
              b[1].endingNumbers = { 1 };
              b[2].endingNumbers = { 2 };
              b[2].lastEnding = true;
          },
          { 0, 1, 0, 2, 3 } },
        { "da capo al fine: no repeats and only the last ending after the jump", 5,
          [] (auto& b)
          {
              b[0].repeatForward = true;
              b[1].endingNumbers = { 1 };
              b[1].repeatBackward = true;
              b[2].endingNumbers = { 2 };
              b[2].lastEnding = true;
              b[2].fine = true;
              b[4].daCapo = true;
          },
          { 0, 1, 0, 2, 3, 4, 0, 2 } },
        { "dal segno al coda", 6,
          [] (auto& b)
          {
              b[1].segno = true;
              b[2].toCoda = true;
              b[3].dalSegno = true;
              b[5].coda = true;
          },
          { 0, 1, 2, 3, 1, 2, 5 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto doc = bars (c.bars);
        c.marks (doc.measureInfo);
        normaliseDocument (doc);
        EXPECT_EQ (measurePlaybackOrder (doc), c.order);
        EXPECT_EQ (playbackMeasureOrder (doc), c.order);
        std::vector<int> expectedPitches;
        for (const int bar : c.order)
            expectedPitches.push_back (60 + bar);
        EXPECT_EQ (pitchesOf (writeAndRead (doc).notes (1)), expectedPitches);
    }

    // The order is cut at (bars + 4) × 16 entries.
    auto doc = bars (100);
    doc.measureInfo[99].repeatBackward = true;
    doc.measureInfo[99].repeatTimes = 16;
    doc.measureInfo[99].daCapo = true;
    EXPECT_EQ (measurePlaybackOrder (doc).size(), (size_t) (104 * 16));
}

TEST (ScoreToMidi, PedalsAndTiesLeftOpen)
{
    auto doc = bars (2);
    auto& first = doc.parts[0].measures[0];
    Pedal down;
    down.position = 0;
    Pedal change;
    change.position = 960;
    change.action = PedalAction::change;
    Pedal silent;
    silent.position = 1200;
    silent.action = PedalAction::up;
    silent.sound = false;
    Pedal soft;
    soft.pedal = PedalType::soft;
    soft.position = 480;
    soft.value = 0;
    first.pedals = { down, change, silent, soft };
    first.events[0].pitches[0].tieStart = true;  // never stopped: sounds to the end
    normaliseDocument (doc);

    const auto back = writeAndRead (doc);
    juce::StringArray controls;
    for (const auto& m : back.messages (1, "control_change"))
        controls.add (juce::String ((int) m["tick"]) + ":" + juce::String ((int) m["control"]) + "=" + juce::String ((int) m["value"]));
    EXPECT_EQ (controls.joinIntoString (" "), "0:64=127 480:67=1 960:64=0 1000:64=127 3840:64=0 3840:67=0");
    const auto played = back.notes (1);
    ASSERT_EQ (played.size(), 2u);
    EXPECT_EQ (played[0], (Played { 0, 3840, 60, 80, 1 }));
    EXPECT_EQ (played[1], (Played { 1920, 2400, 61, 80, 1 }));
}

// A tie into a short note of the same pitch, in a bar where a second voice shares the tied D2
// (one notehead in the score) and a chord doubles a G: the file holds as many notes as the
// score shows, each pressed once.
TEST (ScoreToMidi, SharedAndDoubledNotesArePlayedOnce)
{
    auto doc = bars (2);
    auto& first = doc.parts[0].measures[0].events;
    auto& second = doc.parts[0].measures[1].events;
    first.clear();
    second.clear();

    auto tiedD = pitch (38, 1, 2);
    tiedD.tieStart = true;
    auto upper = noteEvent (960, 960, { tiedD });                       // voice 1: D2 half, tied
    upper.voice = 1;
    auto lower = noteEvent (960, 960, { tiedD });                       // voice 2 shares the tied D2
    lower.voice = 2;
    first = { upper, lower };

    auto endD = pitch (38, 1, 2);
    endD.tieStop = true;
    auto shortEnd = noteEvent (0, 240, { endD });                       // the tie ends on a short D2
    shortEnd.voice = 1;
    auto lowerEnd = noteEvent (0, 240, { endD });
    lowerEnd.voice = 2;
    auto chord = noteEvent (480, 480, { pitch (43, 4, 2), pitch (43, 4, 2), pitch (50, 1, 3) });  // G2 written twice
    chord.voice = 1;
    second = { shortEnd, lowerEnd, chord };
    normaliseDocument (doc);

    const auto back = writeAndRead (doc);
    const auto played = back.notes (1);
    // The score shows three notes: the tied D2 (two voices, one head), G2 and D3.
    const std::vector<Played> expected { { 960, 2160, 38, 80, 1 }, { 2400, 2880, 43, 80, 1 }, { 2400, 2880, 50, 80, 1 } };
    EXPECT_EQ (played, expected);
    EXPECT_EQ (back.messages (1, "note_on").size(), 3u);
}

TEST (ScoreToMidi, NeighboursAndDynamicMarks)
{
    const struct
    {
        Pitch pitch;
        bool above;
        int key, accidental, correction, expected;
    } neighbours[] {
        { pitch (74, 1, 5), true, 0, noValue, 0, 76 },     // D5 → E5
        { pitch (71, 6, 4), true, 0, noValue, 0, 72 },     // B4 → C5 across the octave
        { pitch (60, 0, 4), false, 0, noValue, 0, 59 },    // C4 → B3
        { pitch (64, 2, 4), true, 1, noValue, 0, 66 },     // G major: F sharp
        { pitch (64, 2, 4), true, 2, noValue, 0, 66 },
        { pitch (67, 4, 4), true, -1, noValue, 0, 69 },    // F major: A natural
        { pitch (72, 0, 5), false, -1, noValue, 0, 70 },   // F major: B flat
        { pitch (74, 1, 5), true, 0, -2, 0, 74 },          // double flat mark: E double flat
        { pitch (72, 0, 5), true, 0, noValue, -2, 72 },    // correction of a transposed part
        { pitch (127, 4, 9), true, 0, 2, 0, 127 },         // clamped
    };
    for (const auto& n : neighbours)
        EXPECT_EQ (neighbourMidiPitch (n.pitch, n.above, n.key, n.accidental, n.correction), n.expected)
            << n.pitch.midi << (n.above ? " above" : " below") << " key " << n.key;

    const std::pair<const char*, int> marks[] { { "ppp", 30 }, { "pp", 42 }, { "p", 56 }, { "mp", 68 }, { "mf", 82 },
                                                { "f", 96 },    { "ff", 110 }, { "fff", 122 }, { "sf", 100 }, { "sfz", 104 },
                                                { "fp", 96 },   { "MF", -1 },  { "pppp", -1 }, { "", -1 } };
    for (const auto& [text, velocity] : marks)
        EXPECT_EQ (dynamicMarkVelocity (text), velocity) << text;
}
