#include "score/ScoreKey.h"

#include "score/ScoreMath.h"

#include <algorithm>
#include <cmath>

namespace Score
{
namespace
{
constexpr int stepPitchClass[7] = { 0, 2, 4, 5, 7, 9, 11 };

constexpr int sharpStep[12]  = { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
constexpr int sharpAlter[12] = { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 };
constexpr int flatStep[12]   = { 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6 };
constexpr int flatAlter[12]  = { 0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0 };

constexpr int majorFifthsByTonic[12] = { 0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5 };

// The leading tone (1 letter below the tonic) and the raised sixth (2 letters below).
struct MinorDegree
{
    int lettersBelow;
    int semitonesAboveTonic;
};
constexpr MinorDegree minorDegrees[] = { { 1, 11 }, { 2, 9 } };

int octaveOf (int pitch, int step, int alter) noexcept
{
    return (pitch - alter - stepPitchClass[step]) / 12 - 1;  // truncating, as written
}

SpelledPitch spellInKey (int pitch, int keyFifths) noexcept
{
    const int pc = floorMod (pitch, 12);
    const bool flats = keyFifths < 0 || (keyFifths == 0 && (pc == 3 || pc == 10));
    SpelledPitch spelled;
    spelled.step = flats ? flatStep[pc] : sharpStep[pc];
    spelled.alter = flats ? flatAlter[pc] : sharpAlter[pc];
    spelled.octave = octaveOf (pitch, spelled.step, spelled.alter);
    return spelled;
}
} // namespace

const KeyProfile& majorKeyProfile() noexcept
{
    static const KeyProfile profile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    return profile;
}

const KeyProfile& minorKeyProfile() noexcept
{
    static const KeyProfile profile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
    return profile;
}

double keyCorrelation (const PitchClassHistogram& histogram, const KeyProfile& profile, int tonic)
{
    double total = 0.0, profileTotal = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        total += histogram[(size_t) i];
        profileTotal += profile[(size_t) i];
    }
    const double mean = total / 12.0;
    const double profileMean = profileTotal / 12.0;

    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        const double x = histogram[(size_t) floorMod (tonic + i, 12)] - mean;
        const double y = profile[(size_t) i] - profileMean;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    if (sxx == 0.0 || syy == 0.0)
        return 0.0;
    return sxy / std::sqrt (sxx * syy);
}

int majorKeyFifths (int tonicPitchClass) noexcept
{
    return majorFifthsByTonic[floorMod (tonicPitchClass, 12)];
}

ScoreKey detectScoreKey (const std::vector<ScoreNoteSpan>& notes)
{
    PitchClassHistogram histogram {};
    double total = 0.0;
    for (const auto& note : notes)
    {
        const double weight = (double) std::max<juce::int64> (1, (juce::int64) note.end - note.start);
        histogram[(size_t) floorMod (note.pitch, 12)] += weight;
        total += weight;
    }

    ScoreKey best;
    if (total <= 0.0)
        return best;

    double bestScore = -2.0;
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        for (const bool minor : { false, true })
        {
            const double r = keyCorrelation (histogram, minor ? minorKeyProfile() : majorKeyProfile(), tonic);
            if (r > bestScore)
            {
                bestScore = r;
                best.minor = minor;
                best.keyFifths = majorKeyFifths (minor ? tonic + 3 : tonic);
            }
        }
    }
    return best;
}

SpelledPitch spellPitch (int midiPitch, int keyFifths, bool minorDegreesFlag) noexcept
{
    auto spelled = spellInKey (midiPitch, keyFifths);
    if (! minorDegreesFlag)
        return spelled;

    const int pc = floorMod (midiPitch, 12);
    const int tonic = floorMod (keyFifths * 7 + 9, 12);
    const int tonicStep = spellInKey (60 + tonic, keyFifths).step;

    for (const auto& degree : minorDegrees)
    {
        if (pc != floorMod (tonic + degree.semitonesAboveTonic, 12))
            continue;
        const int step = (tonicStep - degree.lettersBelow + 7) % 7;
        const int alter = floorMod (floorMod (pc - stepPitchClass[step], 12) + 6, 12) - 6;
        if (alter < -2 || alter > 2)
            break;
        spelled.step = step;
        spelled.alter = alter;
        spelled.octave = octaveOf (midiPitch, step, alter);
        break;
    }
    return spelled;
}
} // namespace Score
