#include "ScoreSpans.h"
#include "score/ScoreRhythm.h"

#include <gtest/gtest.h>

using namespace Score;

using velmora::test::span;

namespace
{
MeasureInfo signature (int beats, int beatType)
{
    MeasureInfo info;
    info.beats = beats;
    info.beatType = beatType;
    return info;
}

struct Piece
{
    int start, duration, type, dots;
    bool triplet;
    bool operator== (const Piece&) const = default;
};

std::vector<Piece> piecesOf (const std::vector<NoteValuePiece>& pieces)
{
    std::vector<Piece> out;
    for (const auto& p : pieces)
        out.push_back ({ p.start, p.duration, p.type, p.dots, p.triplet });
    return out;
}

void PrintTo (const Piece& p, std::ostream* os)
{
    *os << "{" << p.start << "," << p.duration << ",t" << p.type << ",d" << p.dots << (p.triplet ? ",3" : "") << "}";
}
} // namespace

TEST (ScoreRhythm, AutoGridPerBeat)
{
    struct Case { std::vector<int> offsets; int step; };
    const Case cases[] = {
        { { 0, 240 }, 240 },
        { { 0, 120, 240, 360 }, 120 },  // E8 = 240 > 36 × 4
        { { 0, 160, 320 }, 160 },       // off the eighths, 0.5 × E16 = 40 > E3 + 1
        { { 160 }, 120 },               // one offset never makes a triplet beat; E8 80 > 36
        { { 0 }, 240 },
        { { 10, 250 }, 240 },           // E8 20 ≤ 72
        { {}, 120 },                    // a beat without starts keeps 120
        // A start on a sixteenth between the eighths is written there, however many chord
        // notes on the eighths dilute the beat's E8 (here 120 ≤ 36 × 5).
        { { 0, 0, 240, 240, 360 }, 120 },
        { { 0, 0, 0, 120 }, 120 },
        { { 0, 0, 240, 250, 60 }, 240 },  // 60 is as near the eighth as the sixteenth
    };
    for (const auto& c : cases)
    {
        std::vector<ScoreNoteSpan> notes;
        for (const int offset : c.offsets)
            notes.push_back (span (480 + offset, 480 + offset + 60));  // all in beat 1
        const auto grid = detectBeatGrid (notes, 3, RhythmGrid::automatic);
        ASSERT_EQ (grid.size(), 4u);
        EXPECT_EQ (grid[1], c.step) << ::testing::PrintToString (c.offsets);
        EXPECT_EQ (grid[0], 120);
        EXPECT_EQ (grid[3], 120);
    }
}

TEST (ScoreRhythm, FixedGridsAndStartsOutsideTheGrid)
{
    struct Case { int rhythm; int step; };
    const Case cases[] = { { 1, 120 }, { 2, 240 }, { 3, 480 }, { 4, 60 }, { 5, 160 }, { 99, 120 }, { -1, 120 } };
    const std::vector<ScoreNoteSpan> notes { span (0, 240), span (160, 320) };
    for (const auto& c : cases)
        EXPECT_EQ (detectBeatGrid (notes, 2, c.rhythm), (BeatGrid (3, c.step))) << c.rhythm;

    // Starts past the last beat or before the song are ignored.
    const auto grid = detectBeatGrid ({ span (5000, 5100), span (-320, 0), span (-160, 0) }, 1, RhythmGrid::automatic);
    EXPECT_EQ (grid, (BeatGrid { 120, 120 }));
    EXPECT_TRUE (detectBeatGrid ({}, -1, RhythmGrid::automatic).empty());
}

TEST (ScoreRhythm, QuantizeTick)
{
    const BeatGrid quarters (4, 480), mixed { 120, 240, 160 };
    struct Case { int tick; const BeatGrid* grid; int want; };
    const Case cases[] = {
        { 250, &quarters, 480 },
        { 230, &quarters, 0 },
        { 240, &quarters, 0 },      // half to even: 0 × 480
        { 720, &quarters, 480 },    // offset 240 of beat 1: half to even keeps the beat start
        { 59, &mixed, 0 },
        { 60, &mixed, 0 },          // 0.5 steps → 0 (even)
        { 180, &mixed, 240 },       // 1.5 steps → 2
        { 470, &mixed, 480 },       // rounds onto the next beat start, never beyond
        { 600, &mixed, 480 },       // 120 / 240 = 0.5 → 0
        { 1040, &mixed, 960 },      // triplet beat: 80 / 160 = 0.5 → 0 (even)
        { 1130, &mixed, 1120 },
        { 5000, &mixed, 4960 },     // past the grid: its last step (160)
        { -100, &mixed, -120 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quantizeTick (c.tick, *c.grid), c.want) << c.tick;

    EXPECT_EQ (quantizeTick (130, {}), 120);  // empty grid: sixteenths
    // The step past the last whole beat would leave the int range: clamped, not wrapped.
    EXPECT_EQ (quantizeTick (std::numeric_limits<int>::max(), BeatGrid { 160 }), std::numeric_limits<int>::max());
}

TEST (ScoreRhythm, NoteValues)
{
    const TripletBeats none;
    struct Case
    {
        const char* what;
        MeasureInfo bar;
        int start, length;
        bool rest;
        std::vector<Piece> want;
    };
    const Case cases[] = {
        { "4/4 960 at 480: two quarters", signature (4, 4), 480, 960, false,
          { { 480, 480, NoteType::quarter, 0, false }, { 960, 480, NoteType::quarter, 0, false } } },
        { "4/4 960 at 0: half", signature (4, 4), 0, 960, false, { { 0, 960, NoteType::half, 0, false } } },
        { "4/4 960 at 960: half", signature (4, 4), 960, 960, false, { { 960, 960, NoteType::half, 0, false } } },
        { "4/4 note 720: dotted quarter", signature (4, 4), 0, 720, false, { { 0, 720, NoteType::quarter, 1, false } } },
        { "4/4 rest 720: quarter + eighth", signature (4, 4), 0, 720, true,
          { { 0, 480, NoteType::quarter, 0, false }, { 480, 240, NoteType::eighth, 0, false } } },
        { "6/8 rest 720: dotted quarter", signature (6, 8), 0, 720, true, { { 0, 720, NoteType::quarter, 1, false } } },
        { "3/4 1440: dotted half", signature (3, 4), 0, 1440, false, { { 0, 1440, NoteType::half, 1, false } } },
        { "4/4 whole bar", signature (4, 4), 0, 1920, false, { { 0, 1920, NoteType::whole, 0, false } } },
        { "10-tick leftover: 64th", signature (4, 4), 0, 10, false, { { 0, 10, NoteType::sixtyFourth, 0, false } } },
        { "70 ticks: 32nd + 64th", signature (4, 4), 0, 70, false,
          { { 0, 60, NoteType::thirtySecond, 0, false }, { 60, 10, NoteType::sixtyFourth, 0, false } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (piecesOf (splitIntoNoteValues (c.start, c.length, c.bar, none, c.rest, 0)), c.want) << c.what;

    // 3/4: a whole note is never chosen, even for a span longer than the bar.
    for (const auto& piece : splitIntoNoteValues (0, 1920, signature (3, 4), none, false, 0))
        EXPECT_NE (piece.type, NoteType::whole);
}

TEST (ScoreRhythm, TripletBeats)
{
    // Beat 1 (ticks 480..960) of the bar is a triplet beat.
    const TripletBeats triplets { false, true, false, false };
    const auto bar = signature (4, 4);

    // Starting at 160 inside the triplet beat: triplet pieces from there.
    EXPECT_EQ (piecesOf (splitIntoNoteValues (640, 320, bar, triplets, false, 0)),
               (std::vector<Piece> { { 640, 320, NoteType::quarter, 0, true } }));
    EXPECT_EQ (piecesOf (splitIntoNoteValues (800, 160, bar, triplets, false, 0)),
               (std::vector<Piece> { { 800, 160, NoteType::eighth, 0, true } }));
    // Filling the whole triplet beat exactly: plain values.
    EXPECT_EQ (piecesOf (splitIntoNoteValues (480, 480, bar, triplets, false, 0)),
               (std::vector<Piece> { { 480, 480, NoteType::quarter, 0, false } }));
    // Entering the triplet beat from before: plain values up to it, then triplets.
    EXPECT_EQ (piecesOf (splitIntoNoteValues (0, 640, bar, triplets, false, 0)),
               (std::vector<Piece> { { 0, 480, NoteType::quarter, 0, false }, { 480, 160, NoteType::eighth, 0, true } }));
    // The bar start shifts the beats: the same bar placed at 1920 with the triplet beat 5.
    const TripletBeats later { false, false, false, false, false, true };
    EXPECT_EQ (piecesOf (splitIntoNoteValues (640, 160, bar, later, false, 1920)),
               (std::vector<Piece> { { 640, 160, NoteType::eighth, 0, true } }));
}

TEST (ScoreRhythm, FillRestsWritesRestEvents)
{
    Measure measure;
    const TripletBeats triplets { false, true };
    RestTarget target;
    target.barStartTick = 0;
    target.tripletBeats = &triplets;
    target.staff = 1;
    target.voiceIndex = 1;
    target.measure = &measure;

    fillRests (target, 0, 640);
    ASSERT_EQ (measure.events.size(), 2u);
    const auto& quarter = measure.events[0];
    EXPECT_TRUE (quarter.rest);
    EXPECT_EQ (quarter.duration, 480);
    EXPECT_EQ (quarter.staff, 1);
    EXPECT_EQ (quarter.voice, 2);
    EXPECT_EQ (quarter.velocity, 80);
    EXPECT_EQ (quarter.actualNotes, 0);
    const auto& tripletRest = measure.events[1];
    EXPECT_EQ (tripletRest.start, 480);
    EXPECT_EQ (tripletRest.duration, 160);
    EXPECT_EQ (tripletRest.actualNotes, 3);
    EXPECT_EQ (tripletRest.normalNotes, 2);
    EXPECT_TRUE (tripletRest.pitches.empty());

    fillRests (target, 640, 640);  // empty span: nothing
    EXPECT_EQ (measure.events.size(), 2u);
}
