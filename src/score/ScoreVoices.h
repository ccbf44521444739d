#pragma once

#include "score/ScoreRhythm.h"

#include <vector>

// From played notes to notation: close small legato gaps, group simultaneous notes into
// chords, spread the chords over voices (drums get a fixed two-voice split) and turn pedal
// controller changes into pedal marks. Ticks are counted from the start of the song.
namespace Score
{
struct PedalMark
{
    int tick = 0;        // quantised
    int pedal = PedalType::damper;
    int action = PedalAction::down;
    int value = 127;
    bool line = false;
    bool sign = true;
    bool visible = true;
    bool sound = true;
};

// Moves a note's end onto the next onset more than 30 ticks after its start when the gap is
// at most 150 ticks and the note lasts at least twice the gap.
std::vector<ScoreNoteSpan> closeSmallGaps (std::vector<ScoreNoteSpan> notes);

// One chord per (start, end) pair, ordered by start then end; each pitch once, the velocity
// the integer mean of the pitches taken.
std::vector<ScoreChord> buildChords (const std::vector<ScoreNoteSpan>& notes);

// Distributes chords over voiceCount voices (some may stay empty), trimming small overlaps
// and merging chords that cannot get a voice of their own.
std::vector<ScoreVoice> assignVoices (std::vector<ScoreChord> chords, int voiceCount);

// Percussion: kick drums and pedal hi-hat (35, 36, 44) in the second voice, the rest in the
// first; one chord per stroke time, lasting by the grid to the next stroke.
std::vector<ScoreVoice> splitDrumVoices (const std::vector<ScoreNoteSpan>& notes, const BeatGrid& grid);

// Down, up and change marks per pedal type, quantised by the grid, ordered by tick.
std::vector<PedalMark> buildPedalMarks (const std::vector<PedalChange>& changes, const BeatGrid& grid);
} // namespace Score
