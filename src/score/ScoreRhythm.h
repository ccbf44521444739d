#pragma once

#include "score/ScoreNoteSpan.h"

#include <vector>

// Rhythm rules of the song-to-score conversion: which grid each quarter-note beat uses, how a
// tick moves onto it, and how a span inside a bar is written as notatable values (plain,
// dotted or eighth-note triplets) or rests. Pure functions; any thread.
namespace Score
{
// Values of ProjectScoreOptions::rhythm.
namespace RhythmGrid
{
    enum : int { automatic = 0, sixteenth = 1, eighth = 2, quarter = 3, thirtySecond = 4, triplet = 5 };
}

// One grid step in ticks per quarter-note beat, beat n covering n × 480 .. (n+1) × 480.
using BeatGrid = std::vector<int>;
// One flag per grid entry: the beat's step is 160 (eighth-note triplets).
using TripletBeats = std::vector<bool>;

struct NoteValuePiece
{
    int start = 0;       // ticks from the bar start
    int duration = 0;
    int type = NoteType::quarter;
    int dots = 0;
    bool triplet = false;
};

// Grid for beats 0..lastBeat. Option 0 picks 240, 120 or 160 per beat from the note starts;
// the others use one fixed step everywhere.
BeatGrid detectBeatGrid (const std::vector<ScoreNoteSpan>& notes, int lastBeat, int rhythm);

TripletBeats tripletBeatsOf (const BeatGrid& grid);

// The step of the beat holding tick: the beat is tick / 480 (at least 0); past the grid's end
// the last entry, 120 for an empty grid.
int gridStepAt (int tick, const BeatGrid& grid);

// Nearest grid point within the tick's beat (halves to even), at most the next beat's start.
int quantizeTick (int tick, const BeatGrid& grid);

// The values that write the span start .. start + length of a bar (positions from the bar
// start), in order. restMode allows dotted values only in compound metres.
std::vector<NoteValuePiece> splitIntoNoteValues (int start, int length, const MeasureInfo& bar,
                                                 const TripletBeats& tripletBeats, bool restMode,
                                                 int barStartTick);

// Where fillRests writes: one voice of one staff in one bar.
struct RestTarget
{
    int barStartTick = 0;
    MeasureInfo bar;
    const TripletBeats* tripletBeats = nullptr;
    int staff = 0;
    int voiceIndex = 0;  // 0-based; events get voice = voiceIndex + 1
    Measure* measure = nullptr;
};

// Appends to target.measure one rest event per value of the absolute span fromTick .. toTick.
void fillRests (const RestTarget& target, int fromTick, int toTick);
} // namespace Score
