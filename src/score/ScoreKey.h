#pragma once

#include "score/ScoreNoteSpan.h"

#include <array>
#include <vector>

// Key finding (duration-weighted pitch-class histogram against the Krumhansl–Kessler
// profiles) and the spelling of MIDI pitches in a key. Pure functions; any thread.
namespace Score
{
using PitchClassHistogram = std::array<double, 12>;
using KeyProfile = std::array<double, 12>;

// Probe-tone profiles, tonic first, as published.
const KeyProfile& majorKeyProfile() noexcept;
const KeyProfile& minorKeyProfile() noexcept;

struct ScoreKey
{
    int keyFifths = 0;
    bool minor = false;
};

struct SpelledPitch
{
    int step = 0;
    int alter = 0;
    int octave = 4;
};

// The best of the 24 keys for the notes' pitch classes; C major when there is nothing to weigh
// and on ties the earlier candidate (C major, C minor, C sharp major, ...).
ScoreKey detectScoreKey (const std::vector<ScoreNoteSpan>& notes);

// Pearson correlation of the histogram read from tonic upwards with the profile; 0 when
// either side has no variance.
double keyCorrelation (const PitchClassHistogram& histogram, const KeyProfile& profile, int tonic);

// Sharps (positive) or flats of the major key on the tonic pitch class (taken mod 12).
int majorKeyFifths (int tonicPitchClass) noexcept;

// Step, alteration and octave that write the pitch in the key; with minorDegrees the leading
// tone and raised sixth of the minor key are spelled on the letters below its tonic.
SpelledPitch spellPitch (int midiPitch, int keyFifths, bool minorDegrees) noexcept;
} // namespace Score
