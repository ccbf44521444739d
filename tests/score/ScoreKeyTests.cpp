#include "score/ScoreKey.h"

#include <gtest/gtest.h>

using namespace Score;

namespace
{
std::vector<ScoreNoteSpan> equalNotes (std::vector<int> pitches, int length = 480)
{
    std::vector<ScoreNoteSpan> notes;
    int start = 0;
    for (const int pitch : pitches)
    {
        notes.push_back ({ start, start + length, pitch, 80 });
        start += length;
    }
    return notes;
}
} // namespace

TEST (ScoreKey, DetectScoreKey)
{
    struct Case { const char* what; std::vector<int> pitches; int fifths; bool minor; };
    const Case cases[] = {
        { "C E G", { 60, 64, 67 }, 0, false },
        { "A C E", { 57, 60, 64 }, 0, true },
        { "A harmonic minor", { 57, 59, 60, 62, 64, 65, 68 }, 0, true },
        { "D minor scale with C sharp", { 62, 64, 65, 67, 69, 70, 61 }, -1, true },
        { "lone A: A major", { 69 }, 3, false },
        { "lone C", { 60 }, 0, false },
        { "all twelve equal: C major", { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71 }, 0, false },
        { "nothing", {}, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto key = detectScoreKey (equalNotes (c.pitches));
        EXPECT_EQ (key.keyFifths, c.fifths) << c.what;
        EXPECT_EQ (key.minor, c.minor) << c.what;
    }

    // Weights are durations (at least 1): a long G outweighs short Cs.
    std::vector<ScoreNoteSpan> weighted { { 0, 4800, 67, 80 }, { 0, 0, 60, 80 }, { 10, 5, 60, 80 } };
    EXPECT_EQ (detectScoreKey (weighted).keyFifths, 1);
}

TEST (ScoreKey, KeyCorrelation)
{
    PitchClassHistogram flat;
    flat.fill (3.0);
    EXPECT_EQ (keyCorrelation (flat, majorKeyProfile(), 0), 0.0);

    // The profile correlates perfectly with itself at its tonic, and rotates with the tonic.
    PitchClassHistogram fromD {};
    for (int i = 0; i < 12; ++i)
        fromD[(size_t) ((2 + i) % 12)] = majorKeyProfile()[(size_t) i];
    EXPECT_NEAR (keyCorrelation (fromD, majorKeyProfile(), 2), 1.0, 1e-12);
    EXPECT_LT (keyCorrelation (fromD, majorKeyProfile(), 0), 0.5);
    EXPECT_EQ (majorKeyProfile()[0], 6.35);
    EXPECT_EQ (minorKeyProfile()[11], 3.17);
}

TEST (ScoreKey, MajorKeyFifths)
{
    const int expected[12] = { 0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5 };
    for (int pc = 0; pc < 12; ++pc)
    {
        EXPECT_EQ (majorKeyFifths (pc), expected[pc]) << pc;
        EXPECT_EQ (majorKeyFifths (pc + 24), expected[pc]);
        EXPECT_EQ (majorKeyFifths (pc - 12), expected[pc]);
    }
}

TEST (ScoreKey, SpellPitch)
{
    // step: 0..6 = C..B
    struct Case { const char* what; int midi; int fifths; bool minor; int step; int alter; int octave; };
    const Case cases[] = {
        { "C major 63 = E flat 4", 63, 0, false, 2, -1, 4 },
        { "C major 61 = C sharp 4", 61, 0, false, 0, 1, 4 },
        { "C major 70 = B flat 4", 70, 0, false, 6, -1, 4 },
        { "D minor 61 = C sharp 4 (leading tone)", 61, -1, true, 0, 1, 4 },
        { "D minor 70 = B flat 4", 70, -1, true, 6, -1, 4 },
        { "D minor 59 = B natural 3 (raised sixth)", 59, -1, true, 6, 0, 3 },
        { "G sharp minor 67 = F double sharp 4", 67, 5, true, 3, 2, 4 },
        { "G sharp minor 65 = E sharp 4", 65, 5, true, 2, 1, 4 },
        { "A minor 68 = G sharp 4", 68, 0, true, 4, 1, 4 },
        { "A minor 66 = F sharp 4", 66, 0, true, 3, 1, 4 },
        { "0 = C -1", 0, 0, false, 0, 0, -1 },
        { "127 = G 9", 127, 0, false, 4, 0, 9 },
        { "flat key 66 = G flat 4", 66, -2, false, 4, -1, 4 },
        { "A sharp minor 71 = B 4 (no minor degree)", 71, 7, true, 6, 0, 4 },
        { "C sharp minor 72 = B sharp 4", 72, 4, true, 6, 1, 4 },
    };
    for (const auto& c : cases)
    {
        const auto spelled = spellPitch (c.midi, c.fifths, c.minor);
        EXPECT_EQ (spelled.step, c.step) << c.what;
        EXPECT_EQ (spelled.alter, c.alter) << c.what;
        EXPECT_EQ (spelled.octave, c.octave) << c.what;
    }
}
