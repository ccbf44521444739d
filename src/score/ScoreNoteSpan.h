#pragma once

#include "score/ScoreDocument.h"

#include <vector>

// Working records of the song-to-score conversion. Ticks are score ticks (480 per quarter)
// counted from the start of the song, not from a bar.
namespace Score
{
// One played note.
struct ScoreNoteSpan
{
    int start = 0;
    int end = 0;
    int pitch = 60;      // 0..127
    int velocity = 80;   // 1..127
};

// One pedal controller change.
struct PedalChange
{
    int tick = 0;
    int pedal = PedalType::damper;
    bool down = false;
};

// Notes that sound together: pitches ascending without duplicates.
struct ScoreChord
{
    int start = 0;
    int end = 0;
    std::vector<int> pitches;
    int velocity = 80;
};

// Chords of one voice, ordered by start, none starting before the previous one ends.
using ScoreVoice = std::vector<ScoreChord>;
} // namespace Score
