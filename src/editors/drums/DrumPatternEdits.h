#pragma once

#include "model/MusicProject.h"

#include <optional>

// Window-free edits of a track's drum pattern, shared by the step sequencer and its tests.
// Steps beyond a pattern's step count keep their state: they are hidden, never cleared.

// Eight rows (Kick .. Mid Tom) with `numSteps` steps; from 16 steps on, the basic rock beat.
DrumPattern makeDefaultDrumPattern (int numSteps);

// The default rows with every step off.
DrumPattern makeEmptyDrumPattern (int numSteps);

// The clip read as a pattern of the default rows: its length a whole number of 1..32 steps
// (sixteenth notes at ppq), each note on a row's pitch at the start of a step, at most one note a
// cell; the notes' velocities become the steps'. Nothing when any of that fails. The pattern takes
// the clip's name, so that rendering it back keeps the name.
std::optional<DrumPattern> drumPatternFromClip (const MidiClip& clip, int ppq);

namespace drumedit
{
// Whether both have the same name, step counts, rows (name, pitch) and step states; ids aside.
bool sameSteps (const DrumPattern& a, const DrumPattern& b);

// Whether any step below the pattern's and its row's step count is on.
bool hasShownActiveStep (const DrumPattern& pattern);

// Each returns false (and changes nothing) for a row outside the pattern or a step outside 0..31.
bool toggleStep (DrumPattern& pattern, int row, int step);
bool setStepVelocity (DrumPattern& pattern, int row, int step, int velocity);

// The pattern's and every row's step count become n; step states stay.
void setStepCount (DrumPattern& pattern, int n);

// Switches every one of the 32 steps of every row off; velocities stay.
void clearSteps (DrumPattern& pattern);

// Random fill of the shown steps: row 0 and 1 at 25 %, row 2 at 50 %, the rest at 15 %; each
// shown step is rewritten (so steps may go off), activated ones get velocity 70..126.
void fillRandom (DrumPattern& pattern, juce::Random& random);
} // namespace drumedit
