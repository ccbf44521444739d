#include "score/ScoreDocument.h"
#include "score/ScoreNormalise.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace Score;

namespace
{
MeasureInfo bar (int beats, int beatType, int actualLength = 0)
{
    MeasureInfo info;
    info.beats = beats;
    info.beatType = beatType;
    info.actualLength = actualLength;
    return info;
}

Event event (int staff, int voice, int start, std::vector<int> midis = { 60 })
{
    Event e;
    e.staff = staff;
    e.voice = voice;
    e.start = start;
    for (const int midi : midis)
    {
        Pitch p;
        p.midi = midi;
        e.pitches.push_back (p);
    }
    return e;
}

Part partWithMeasures (int count)
{
    Part part;
    part.measures.resize ((size_t) count);
    return part;
}
} // namespace

// ---- model ---------------------------------------------------------------------------------

TEST (ScoreModel, BarLengths)
{
    struct Case { MeasureInfo info; int nominal; int effective; };
    const Case cases[] = {
        { MeasureInfo {}, 1920, 1920 },     // default 4/4
        { bar (3, 1), 5760, 5760 },         // beatType 1: beats × 1920
        { bar (3, 0), 5760, 5760 },         // beatType 0 counts as 1
        { bar (6, 8), 1440, 1440 },
        { bar (4, 4, 240), 1920, 240 },     // short bar
        { bar (0, 4), 0, 0 },
        { bar (2000000, 1), std::numeric_limits<int>::max(), std::numeric_limits<int>::max() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.info.beats) + "/" + juce::String (c.info.beatType));
        EXPECT_EQ (c.info.nominalLength(), c.nominal);
        EXPECT_EQ (c.info.effectiveLength(), c.effective);
    }
}

TEST (ScoreModel, ShortBarMovesTheNextBarOn)
{
    const std::vector<MeasureInfo> bars { bar (4, 4, 240), bar (4, 4) , bar (4, 4)};
    int starts[3] = {};
    for (size_t i = 1; i < bars.size(); ++i)
        starts[i] = starts[i - 1] + bars[i - 1].effectiveLength();
    EXPECT_EQ (starts[1], 240);
    EXPECT_EQ (starts[2], 2160);
}

TEST (ScoreModel, Defaults)
{
    const MeasureInfo info;
    EXPECT_EQ (info.keyFifths, 0);
    EXPECT_FALSE (info.minor);
    EXPECT_EQ (info.tempo, 0.0);
    EXPECT_EQ (info.repeatTimes, 2);

    const Event e;
    EXPECT_EQ (e.duration, 480);
    EXPECT_EQ (e.type, NoteType::quarter);
    EXPECT_EQ (e.staff, 0);
    EXPECT_EQ (e.voice, 1);
    EXPECT_EQ (e.velocity, 80);
    EXPECT_EQ (e.accidentalMark, 99);
    EXPECT_FALSE (e.rest);
    EXPECT_TRUE (e.pitches.empty());

    const Measure m;
    EXPECT_EQ (m.keyFifths, 99);

    const Part part;
    EXPECT_EQ (part.channel, 1);
    EXPECT_EQ (part.staves, 1);
    EXPECT_EQ (part.clefs, std::vector<int> { Clef::treble });

    const Pitch p;
    EXPECT_EQ (p.midi, 60);
    EXPECT_EQ (p.octave, 4);

    EXPECT_EQ (Pedal {}.value, 127);
    EXPECT_TRUE (Pedal {}.sound);
    EXPECT_EQ (Harmony {}.kind, "major");
    EXPECT_EQ (GraceNote {}.type, NoteType::eighth);
    EXPECT_TRUE (GraceNote {}.slash);
    EXPECT_TRUE (Direction {}.above);
}

// ---- normalisation ---------------------------------------------------------------------------

TEST (ScoreNormalise, EmptyDocumentGetsOneBarAndNoParts)
{
    Document doc;
    normaliseDocument (doc);
    ASSERT_EQ (doc.measureInfo.size(), 1u);
    EXPECT_EQ (doc.measureInfo[0].effectiveLength(), 1920);
    EXPECT_TRUE (doc.parts.empty());
}

TEST (ScoreNormalise, BarCountFollowsTheLongestPartOrTheGivenBars)
{
    Document doc;
    doc.parts = { partWithMeasures (3), partWithMeasures (5), partWithMeasures (0) };
    doc.parts[0].measures[0].events.push_back (event (0, 1, 0));
    normaliseDocument (doc);
    ASSERT_EQ (doc.measureInfo.size(), 5u);
    for (const auto& part : doc.parts)
    {
        ASSERT_EQ (part.measures.size(), 5u);
        for (const auto& measure : part.measures)
            ASSERT_FALSE (measure.events.empty());
    }
    // Padding is whole-bar rests; existing content stays.
    EXPECT_FALSE (doc.parts[0].measures[0].events[0].rest);
    const auto& filler = doc.parts[1].measures[4].events.at (0);
    EXPECT_TRUE (filler.rest && filler.measureRest);
    EXPECT_EQ (filler.duration, 1920);
    EXPECT_EQ (filler.type, NoteType::whole);

    Document given;
    given.measureInfo = { bar (3, 4), bar (3, 4) };
    given.parts = { partWithMeasures (5) };
    given.parts[0].measures[4].events.push_back (event (0, 1, 0));
    normaliseDocument (given);
    EXPECT_EQ (given.measureInfo.size(), 2u);
    EXPECT_EQ (given.parts[0].measures.size(), 2u);
    EXPECT_EQ (given.parts[0].measures[1].events.at (0).duration, 1440);
}

TEST (ScoreNormalise, StavesAndClefs)
{
    struct Case { int staves; std::vector<int> clefs; int wantStaves; std::vector<int> wantClefs; };
    const Case cases[] = {
        { 0, {}, 1, { Clef::treble } },
        { 7, {}, 4, { Clef::treble, Clef::bass, Clef::bass, Clef::bass } },
        { 2, {}, 2, { Clef::treble, Clef::bass } },
        { 3, { Clef::bass }, 3, { Clef::bass, Clef::bass, Clef::bass } },
        { 1, { 2, 0, 1, 3, 5, 6 }, 4, { 2, 0, 1, 3 } },
        { 2, { Clef::alto, Clef::tenor, Clef::bass }, 3, { Clef::alto, Clef::tenor, Clef::bass } },
    };
    for (const auto& c : cases)
    {
        Document doc;
        Part part;
        part.staves = c.staves;
        part.clefs = c.clefs;
        doc.parts = { part };
        normaliseDocument (doc);
        SCOPED_TRACE (c.staves);
        EXPECT_EQ (doc.parts[0].staves, c.wantStaves);
        EXPECT_EQ (doc.parts[0].clefs, c.wantClefs);
        // Every staff gets its filler rest.
        EXPECT_EQ ((int) doc.parts[0].measures[0].events.size(), c.wantStaves);
    }
}

TEST (ScoreNormalise, MarksAreClampedAndSortedStably)
{
    Document doc;
    doc.measureInfo = { bar (4, 4), bar (0, 4) };
    Part part;
    part.measures.resize (2);
    auto& m = part.measures[0];
    Direction late;
    late.position = 5000;
    late.text = "late";
    Direction early;
    early.position = -30;
    early.staff = 3;
    Direction sameA, sameB;
    sameA.position = sameB.position = 960;
    sameA.text = "a";
    sameB.text = "b";
    m.directions = { late, sameA, early, sameB };

    Pedal low, high;
    low.value = 0;
    low.position = 100;
    high.value = 300;
    high.position = 50;
    m.pedals = { low, high };

    Harmony chord;
    chord.position = 2500;
    m.harmonies = { chord };
    ClefChange change;
    change.position = -1;
    change.staff = 5;
    m.clefChanges = { change };

    Direction inZeroBar;
    inZeroBar.position = 700;
    part.measures[1].directions = { inZeroBar };
    doc.parts = { part };

    normaliseDocument (doc);
    const auto& out = doc.parts[0].measures[0];
    ASSERT_EQ (out.directions.size(), 4u);
    EXPECT_EQ (out.directions[0].position, 0);
    EXPECT_EQ (out.directions[0].staff, 0);
    EXPECT_EQ (out.directions[1].text, "a");
    EXPECT_EQ (out.directions[2].text, "b");
    EXPECT_EQ (out.directions[3].text, "late");
    EXPECT_EQ (out.directions[3].position, 1920);
    EXPECT_EQ (out.pedals[0].value, 127);
    EXPECT_EQ (out.pedals[1].value, 1);
    EXPECT_EQ (out.harmonies[0].position, 1920);
    EXPECT_EQ (out.clefChanges[0].position, 0);
    EXPECT_EQ (out.clefChanges[0].staff, 0);

    // A zero-length bar squeezes every position to 0 and its filler rest lasts 0.
    const auto& zero = doc.parts[0].measures[1];
    EXPECT_EQ (zero.directions[0].position, 0);
    EXPECT_EQ (zero.events.at (0).duration, 0);
}

TEST (ScoreNormalise, EventsAreClampedCompletedAndOrdered)
{
    Document doc;
    Part part;
    part.staves = 2;
    part.measures.resize (1);
    part.measures[0].events = { event (1, 1, 0), event (0, 2, 0), event (0, 1, 480), event (0, 1, 0, { 67, 60, 64 }) };
    doc.parts = { part };
    normaliseDocument (doc);

    using Key = std::tuple<int, int, int>;
    std::vector<Key> keys;
    for (const auto& e : doc.parts[0].measures[0].events)
        keys.emplace_back (e.staff, e.voice, e.start);
    EXPECT_EQ (keys, (std::vector<Key> { { 0, 1, 0 }, { 0, 1, 480 }, { 0, 2, 0 }, { 1, 1, 0 } }));
    const auto& chord = doc.parts[0].measures[0].events[0].pitches;
    ASSERT_EQ (chord.size(), 3u);
    EXPECT_EQ (chord[0].midi, 60);
    EXPECT_EQ (chord[1].midi, 64);
    EXPECT_EQ (chord[2].midi, 67);

    struct Case { int staff; int voice; int wantStaff; int wantVoice; };
    const Case cases[] = { { 0, 0, 0, 1 }, { 0, 9, 0, 4 }, { 2, 1, 0, 1 }, { -1, -5, 0, 1 } };
    for (const auto& c : cases)
    {
        Document one;
        one.parts = { partWithMeasures (1) };
        one.parts[0].measures[0].events = { event (c.staff, c.voice, 0) };
        normaliseDocument (one);
        EXPECT_EQ (one.parts[0].measures[0].events[0].staff, c.wantStaff);
        EXPECT_EQ (one.parts[0].measures[0].events[0].voice, c.wantVoice);
    }
}

TEST (ScoreNormalise, PitchlessEventBecomesARestOfItsOwnLength)
{
    Document doc;
    doc.parts = { partWithMeasures (1) };
    auto e = event (0, 1, 240, {});
    e.duration = 240;
    e.type = NoteType::eighth;
    doc.parts[0].measures[0].events = { e };
    normaliseDocument (doc);
    const auto& events = doc.parts[0].measures[0].events;
    ASSERT_EQ (events.size(), 1u);
    EXPECT_TRUE (events[0].rest);
    EXPECT_FALSE (events[0].measureRest);
    EXPECT_EQ (events[0].duration, 240);
    EXPECT_EQ (events[0].type, NoteType::eighth);
}

TEST (ScoreNormalise, EmptyUpperStaffGetsARestSortedFirst)
{
    Document doc;
    Part part;
    part.staves = 2;
    part.measures.resize (1);
    part.measures[0].events = { event (1, 1, 0) };
    doc.parts = { part };
    normaliseDocument (doc);
    const auto& events = doc.parts[0].measures[0].events;
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].staff, 0);
    EXPECT_TRUE (events[0].measureRest);
    EXPECT_EQ (events[1].staff, 1);
}
