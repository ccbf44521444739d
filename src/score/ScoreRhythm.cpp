#include "score/ScoreRhythm.h"

#include "score/ScoreMath.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace Score
{
namespace
{
constexpr int defaultStep = 120;
constexpr int tripletStep = 160;
constexpr int tripletQuarter = 320;
constexpr int tripletEighth = 160;
constexpr int triplet16th = 80;

int fixedStepOf (int rhythm)
{
    switch (rhythm)
    {
        case RhythmGrid::eighth:       return 240;
        case RhythmGrid::quarter:      return 480;
        case RhythmGrid::thirtySecond: return 60;
        case RhythmGrid::triplet:      return tripletStep;
        default:                       return defaultStep;
    }
}

juce::int64 distanceToGrid (int offset, int step)
{
    return std::llabs ((juce::int64) offset - nearestMultiple (offset, step));
}

// The auto step of one beat from the offsets of the note starts inside it.
int autoStepOf (const std::vector<int>& offsets)
{
    juce::int64 e8 = 0, e16 = 0, e3 = 0;
    bool offEighths = false, onOwnSixteenth = false;
    for (const int offset : offsets)
    {
        const auto d8 = distanceToGrid (offset, 240);
        e8 += d8;
        e16 += distanceToGrid (offset, 120);
        e3 += distanceToGrid (offset, tripletStep);
        offEighths = offEighths || d8 > 30;
        // Nearer a sixteenth between the eighths than to an eighth: an eighth grid would move it
        // by a sixteenth, into the next beat for the last one, however many other starts the beat has.
        onOwnSixteenth = onOwnSixteenth || (nearestMultiple (offset, 120) / 120) % 2 != 0;
    }

    const auto count = (juce::int64) offsets.size();
    if (count >= 2 && offEighths && 0.5 * (double) e16 > (double) (e3 + 1))
        return tripletStep;
    return e8 <= 36 * count && ! onOwnSixteenth ? 240 : defaultStep;
}

struct NoteValue
{
    int duration;
    int type;
    int dots;
};

constexpr NoteValue noteValues[] = {
    { 1920, NoteType::whole, 0 },   { 1440, NoteType::half, 1 },        { 960, NoteType::half, 0 },
    { 720, NoteType::quarter, 1 },  { 480, NoteType::quarter, 0 },      { 360, NoteType::eighth, 1 },
    { 240, NoteType::eighth, 0 },   { 180, NoteType::sixteenth, 1 },    { 120, NoteType::sixteenth, 0 },
    { 60, NoteType::thirtySecond, 0 }, { 30, NoteType::sixtyFourth, 0 },
};

// Bar geometry of one time signature as the value search sees it.
struct Metre
{
    juce::int64 length = 0;    // c
    juce::int64 beat = 1;      // f
    juce::int64 halfBar = -1;  // g; -1 = none
    bool compound = false;
};

Metre metreOf (const MeasureInfo& bar)
{
    Metre m;
    m.length = bar.effectiveLength();
    const juce::int64 beatType = std::max (1, bar.beatType);
    m.compound = bar.beatType >= 8 && bar.beats % 3 == 0 && bar.beats >= 4;
    // A denominator above 1920 (never from a reader) would make a zero beat; one tick stands in.
    m.beat = std::max<juce::int64> (1, (m.compound ? 3 * ticksPerWhole : ticksPerWhole) / beatType);
    if (! m.compound && bar.beats % 2 == 0 && bar.beats >= 4)
        m.halfBar = m.length / 2;
    return m;
}

juce::int64 floorDiv (juce::int64 a, juce::int64 b)
{
    auto q = a / b;
    if ((a % b) != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

bool isTripletBeat (const TripletBeats& triplets, juce::int64 beat)
{
    return beat >= 0 && beat < (juce::int64) triplets.size() && triplets[(size_t) beat];
}

bool strictlyInside (juce::int64 tick, juce::int64 beat)
{
    return tick > beat * ticksPerQuarter && tick < (beat + 1) * ticksPerQuarter;
}

// The first table value that may start at h for a segment of `room` ticks; nullptr when none.
const NoteValue* chooseValue (juce::int64 h, juce::int64 room, const Metre& m, bool restMode)
{
    for (const auto& value : noteValues)
    {
        const juce::int64 v = value.duration;
        if (v > room || v > m.length)
            continue;
        if (restMode && value.dots > 0 && ! m.compound)
            continue;
        const juce::int64 w = value.dots > 0 ? 2 * v / 3 : v;
        if (h % std::min (m.beat, w) != 0)
            continue;
        const bool insideOneBeat = floorDiv (h, m.beat) == floorDiv (h + v - 1, m.beat);
        const bool wholeBeats = h % m.beat == 0 && (v % m.beat == 0 || w % m.beat == 0);
        if (! insideOneBeat && ! wholeBeats)
            continue;
        if (m.halfBar >= 0 && h > 0 && h < m.halfBar && h + v > m.halfBar)
            continue;
        return &value;
    }
    return nullptr;
}
} // namespace

BeatGrid detectBeatGrid (const std::vector<ScoreNoteSpan>& notes, int lastBeat, int rhythm)
{
    BeatGrid grid ((size_t) std::max (0, lastBeat + 1), fixedStepOf (rhythm));
    if (rhythm != RhythmGrid::automatic || grid.empty())
        return grid;

    // (beat, offset) pairs grouped by beat; only starts count.
    std::vector<std::pair<int, int>> starts;
    starts.reserve (notes.size());
    for (const auto& note : notes)
    {
        // A start before the song (a corrupt clip position) belongs to no beat.
        const int beat = note.start < 0 ? -1 : note.start / ticksPerQuarter;
        if (beat < 0 || beat > lastBeat)
            continue;
        starts.emplace_back (beat, note.start % ticksPerQuarter);
    }
    std::stable_sort (starts.begin(), starts.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<int> offsets;
    for (size_t i = 0; i < starts.size();)
    {
        const int beat = starts[i].first;
        offsets.clear();
        for (; i < starts.size() && starts[i].first == beat; ++i)
            offsets.push_back (starts[i].second);
        grid[(size_t) beat] = autoStepOf (offsets);
    }
    return grid;
}

TripletBeats tripletBeatsOf (const BeatGrid& grid)
{
    TripletBeats triplets (grid.size(), false);
    for (size_t i = 0; i < grid.size(); ++i)
        triplets[i] = grid[i] == tripletStep;
    return triplets;
}

int gridStepAt (int tick, const BeatGrid& grid)
{
    if (grid.empty())
        return defaultStep;
    const auto beat = (size_t) std::max (0, tick / ticksPerQuarter);
    const int step = beat < grid.size() ? grid[beat] : grid.back();
    return step > 0 ? step : defaultStep;
}

int quantizeTick (int tick, const BeatGrid& grid)
{
    const int beat = std::max (0, tick / ticksPerQuarter);
    const juce::int64 beatStart = (juce::int64) beat * ticksPerQuarter;
    const auto multiple = std::min<juce::int64> (nearestMultiple ((juce::int64) tick - beatStart, gridStepAt (tick, grid)),
                                                 ticksPerQuarter);
    return clampToInt (beatStart + multiple);
}

std::vector<NoteValuePiece> splitIntoNoteValues (int start, int length, const MeasureInfo& bar,
                                                 const TripletBeats& tripletBeats, bool restMode,
                                                 int barStartTick)
{
    std::vector<NoteValuePiece> pieces;
    const Metre metre = metreOf (bar);
    const juce::int64 barStart = barStartTick;
    const juce::int64 end = (juce::int64) start + std::max (0, length);
    const juce::int64 spanStartAbs = barStart + start;
    const juce::int64 spanEndAbs = barStart + end;

    // A triplet beat that the span enters or leaves in its middle is written in triplet values.
    auto isSplitTripletBeat = [&] (juce::int64 beat)
    {
        return isTripletBeat (tripletBeats, beat)
               && (strictlyInside (spanStartAbs, beat) || strictlyInside (spanEndAbs, beat));
    };

    auto addPiece = [&pieces] (juce::int64 h, juce::int64 duration, int type, int dots, bool triplet)
    {
        pieces.push_back ({ clampToInt (h), clampToInt (duration), type, dots, triplet });
    };

    juce::int64 h = start;
    while (h < end)
    {
        const juce::int64 beat = floorDiv (barStart + h, ticksPerQuarter);
        const juce::int64 beatStart = beat * ticksPerQuarter;

        if (isSplitTripletBeat (beat))
        {
            const juce::int64 t = barStart + h - beatStart;
            const juce::int64 d = std::min (beatStart + ticksPerQuarter, spanEndAbs) - (barStart + h);
            if (t == 0 && d >= ticksPerQuarter)
                addPiece (h, ticksPerQuarter, NoteType::quarter, 0, false), h += ticksPerQuarter;
            else if (d >= tripletQuarter && (t == 0 || t == tripletEighth))
                addPiece (h, tripletQuarter, NoteType::quarter, 0, true), h += tripletQuarter;
            else if (d >= tripletEighth)
                addPiece (h, tripletEighth, NoteType::eighth, 0, true), h += tripletEighth;
            else if (d >= triplet16th)
                addPiece (h, triplet16th, NoteType::sixteenth, 0, true), h += triplet16th;
            else
                addPiece (h, d, NoteType::thirtySecond, 0, false), h += d;
            continue;
        }

        // Plain values run up to the next triplet beat the span leaves in its middle. Only the
        // span's end can lie inside a later beat, so that is the one beat worth checking.
        juce::int64 segmentEnd = end;
        const juce::int64 endBeat = floorDiv (spanEndAbs, ticksPerQuarter);
        if (endBeat > beat && isSplitTripletBeat (endBeat))
            segmentEnd = endBeat * ticksPerQuarter - barStart;

        const juce::int64 room = segmentEnd - h;
        if (const auto* value = chooseValue (h, room, metre, restMode))
        {
            addPiece (h, value->duration, value->type, value->dots, false);
            h += value->duration;
        }
        else
        {
            const juce::int64 piece = std::min<juce::int64> (room, 60);
            addPiece (h, piece, piece < 60 ? NoteType::sixtyFourth : NoteType::thirtySecond, 0, false);
            h += std::max<juce::int64> (1, piece);
        }
    }
    return pieces;
}

void fillRests (const RestTarget& target, int fromTick, int toTick)
{
    if (target.measure == nullptr || toTick <= fromTick)
        return;

    static const TripletBeats noTriplets;
    const auto& triplets = target.tripletBeats != nullptr ? *target.tripletBeats : noTriplets;
    const auto start = clampToInt ((juce::int64) fromTick - target.barStartTick);
    const auto length = clampToInt ((juce::int64) toTick - fromTick);

    for (const auto& piece : splitIntoNoteValues (start, length, target.bar, triplets, true, target.barStartTick))
    {
        Event rest;
        rest.rest = true;
        rest.start = piece.start;
        rest.duration = piece.duration;
        rest.type = piece.type;
        rest.dots = piece.dots;
        if (piece.triplet)
        {
            rest.actualNotes = 3;
            rest.normalNotes = 2;
        }
        rest.staff = target.staff;
        rest.voice = target.voiceIndex + 1;
        rest.velocity = 80;
        target.measure->events.push_back (std::move (rest));
    }
}
} // namespace Score
