#include "score/ScoreVoices.h"

#include <gtest/gtest.h>

using namespace Score;

namespace
{
ScoreNoteSpan span (int start, int end, int pitch = 60, int velocity = 80)
{
    return { start, end, pitch, velocity };
}

ScoreChord chord (int start, int end, std::vector<int> pitches, int velocity = 80)
{
    return { start, end, std::move (pitches), velocity };
}

struct Span
{
    int start, end;
    std::vector<int> pitches;
    bool operator== (const Span&) const = default;
};

std::vector<Span> spansOf (const ScoreVoice& voice)
{
    std::vector<Span> out;
    for (const auto& c : voice)
        out.push_back ({ c.start, c.end, c.pitches });
    return out;
}

void PrintTo (const Span& s, std::ostream* os)
{
    *os << "{" << s.start << ".." << s.end << " " << ::testing::PrintToString (s.pitches) << "}";
}

PedalChange pedal (int tick, bool down, int type = PedalType::damper)
{
    return { tick, type, down };
}

struct Mark
{
    int tick, pedal, action;
    bool operator== (const Mark&) const = default;
};

std::vector<Mark> marksOf (const std::vector<PedalMark>& marks)
{
    std::vector<Mark> out;
    for (const auto& m : marks)
        out.push_back ({ m.tick, m.pedal, m.action });
    return out;
}

void PrintTo (const Mark& m, std::ostream* os)
{
    *os << "{" << m.tick << ",p" << m.pedal << ",a" << m.action << "}";
}
} // namespace

TEST (ScoreVoices, CloseSmallGaps)
{
    struct Case { const char* what; std::vector<ScoreNoteSpan> notes; std::vector<int> ends; };
    const Case cases[] = {
        { "gap 60, length 420: closed", { span (0, 420), span (480, 960) }, { 480, 960 } },
        { "length 100 < 2 × gap 100: kept", { span (0, 100), span (200, 300) }, { 100, 300 } },
        { "gap 200 > 150: kept", { span (0, 400), span (600, 900) }, { 400, 900 } },
        { "onset within 30 of the start is looked past",
          { span (0, 420), span (20, 440, 64), span (480, 960) }, { 480, 480, 960 } },
        { "overlapping notes stay", { span (0, 600), span (480, 960) }, { 600, 960 } },
    };
    for (const auto& c : cases)
    {
        const auto out = closeSmallGaps (c.notes);
        std::vector<int> ends;
        for (const auto& n : out)
            ends.push_back (n.end);
        EXPECT_EQ (ends, c.ends) << c.what;
    }
}

TEST (ScoreVoices, BuildChords)
{
    const auto chords = buildChords ({ span (0, 480, 60, 90), span (0, 480, 64, 70), span (0, 480, 60, 10),
                                       span (480, 960, 67), span (0, 240, 72, 100) });
    ASSERT_EQ (chords.size(), 3u);
    // Ordered by start, then end.
    EXPECT_EQ (spansOf (chords), (std::vector<Span> { { 0, 240, { 72 } }, { 0, 480, { 60, 64 } }, { 480, 960, { 67 } } }));
    EXPECT_EQ (chords[1].velocity, 80);  // (90 + 70) / 2; the second 60 is ignored with its velocity
    EXPECT_EQ (chords[0].velocity, 100);
}

TEST (ScoreVoices, AssignVoices)
{
    struct Case
    {
        const char* what;
        std::vector<ScoreChord> chords;
        std::vector<Span> voice1, voice2;
    };
    const Case cases[] = {
        { "small overlap trimmed", { chord (0, 500, { 60 }), chord (480, 960, { 62 }) },
          { { 0, 480, { 60 } }, { 480, 960, { 62 } } }, {} },
        { "long note keeps its length, second voice", { chord (0, 960, { 60 }), chord (480, 960, { 62 }) },
          { { 0, 960, { 60 } } }, { { 480, 960, { 62 } } } },
        { "third overlapping chord cuts voice 1 back",
          { chord (0, 960, { 60 }), chord (240, 1200, { 64 }), chord (480, 1440, { 67 }) },
          { { 0, 480, { 60 } }, { 480, 1440, { 67 } } }, { { 240, 1200, { 64 } } } },
        { "chord starting with the earliest-ending busy chord merges into it",
          { chord (0, 960, { 60 }), chord (0, 1200, { 55 }), chord (0, 720, { 48 }) },
          { { 0, 720, { 48, 60 } } }, { { 0, 1200, { 55 } } } },
        { "duplicates by span merge", { chord (0, 480, { 64 }), chord (0, 480, { 60, 64 }) },
          { { 0, 480, { 60, 64 } } }, {} },
        { "the higher chord first at one start", { chord (0, 480, { 50 }), chord (0, 240, { 70 }) },
          { { 0, 240, { 70 } } }, { { 0, 480, { 50 } } } },
    };
    for (const auto& c : cases)
    {
        const auto voices = assignVoices (c.chords, 2);
        ASSERT_EQ (voices.size(), 2u) << c.what;
        EXPECT_EQ (spansOf (voices[0]), c.voice1) << c.what;
        EXPECT_EQ (spansOf (voices[1]), c.voice2) << c.what;
    }
}

TEST (ScoreVoices, DrumVoices)
{
    const BeatGrid grid (4, 120);
    // Kick and snare together: snare in voice 1, kick in voice 2.
    auto voices = splitDrumVoices ({ span (0, 10, 36, 100), span (0, 10, 38, 90) }, grid);
    ASSERT_EQ (voices.size(), 2u);
    EXPECT_EQ (spansOf (voices[0]), (std::vector<Span> { { 0, 480, { 38 } } }));
    EXPECT_EQ (spansOf (voices[1]), (std::vector<Span> { { 0, 480, { 36 } } }));
    EXPECT_EQ (voices[0][0].velocity, 90);

    // A lone hi-hat at a beat start with grid 120 lasts to the beat's end.
    voices = splitDrumVoices ({ span (480, 490, 42) }, grid);
    EXPECT_EQ (spansOf (voices[0]), (std::vector<Span> { { 480, 960, { 42 } } }));
    EXPECT_TRUE (voices[1].empty());

    // Strokes of one start share a chord with the first note's velocity; a stroke lasts to
    // the next one; pedal hi-hat joins the kick voice, floor tom 43 stays up.
    voices = splitDrumVoices ({ span (0, 5, 42, 70), span (0, 5, 43, 110), span (120, 125, 42, 60),
                                span (240, 245, 44, 50) }, grid);
    EXPECT_EQ (spansOf (voices[0]), (std::vector<Span> { { 0, 120, { 42, 43 } }, { 120, 480, { 42 } } }));
    EXPECT_EQ (voices[0][0].velocity, 70);
    EXPECT_EQ (spansOf (voices[1]), (std::vector<Span> { { 240, 480, { 44 } } }));

    // Strokes closer than half a step still last half a step.
    voices = splitDrumVoices ({ span (0, 1, 38), span (20, 21, 38) }, BeatGrid (2, 480));
    EXPECT_EQ (voices[0][0].end, 240);
}

TEST (ScoreVoices, PedalMarks)
{
    const BeatGrid grid (40, 120);
    using PA = Mark;
    struct Case { const char* what; std::vector<PedalChange> changes; std::vector<Mark> want; };
    const Case cases[] = {
        { "lifted and pressed 100 later: change", { pedal (0, true), pedal (1000, false), pedal (1100, true) },
          { PA { 0, 0, PedalAction::down }, PA { 960, 0, PedalAction::change } } },
        { "pressed 300 later: up then down", { pedal (0, true), pedal (1000, false), pedal (1300, true) },
          { PA { 0, 0, PedalAction::down }, PA { 960, 0, PedalAction::up }, PA { 1320, 0, PedalAction::down } } },
        { "press and release on one grid point cancel", { pedal (500, true), pedal (530, false) }, {} },
        { "never lifted: one down", { pedal (240, true) }, { PA { 240, 0, PedalAction::down } } },
        { "repeats dropped", { pedal (0, true), pedal (100, true), pedal (600, false), pedal (700, false) },
          { PA { 0, 0, PedalAction::down }, PA { 600, 0, PedalAction::up } } },
        { "an up while up is nothing", { pedal (0, false) }, {} },
        { "types in order at one tick", { pedal (0, true, PedalType::soft), pedal (0, true, PedalType::sostenuto),
                                          pedal (0, true, PedalType::damper) },
          { PA { 0, 0, 0 }, PA { 0, 1, 0 }, PA { 0, 2, 0 } } },
        { "unsorted input is sorted stably", { pedal (1000, false), pedal (0, true) },
          { PA { 0, 0, PedalAction::down }, PA { 960, 0, PedalAction::up } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (marksOf (buildPedalMarks (c.changes, grid)), c.want) << c.what;

    const auto marks = buildPedalMarks ({ pedal (0, true) }, grid);
    ASSERT_EQ (marks.size(), 1u);
    EXPECT_EQ (marks[0].value, 127);
    EXPECT_TRUE (marks[0].sign && marks[0].visible && marks[0].sound);
    EXPECT_FALSE (marks[0].line);
}
