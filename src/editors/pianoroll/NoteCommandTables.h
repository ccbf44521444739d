#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Window-free tables of the note commands: chord helper rows, scales and grid-length names.

// One triad of the chord helper, in semitones above the key root.
struct ChordHelperRow
{
    juce::String label;
    int root = 0;
    int third = 4;
    int fifth = 7;
    juce::String quality; // "maj", "min" or "dim"
};

// The minor table for "minor" and "dorian", the major table for every other scale name.
const std::array<ChordHelperRow, 7>& chordTableForScale (const juce::String& scale);

// Entry (root + interval) mod 12 set for each interval of the named scale; unknown names set all.
std::array<bool, 12> scalePitchClasses (int root, const juce::String& scale);

// "C", "C#", ... for pitch class (any int, taken mod 12).
juce::String noteNameForPitchClass (int pitchClass);

// Display name of a grid length: the first named note value of that length at this ppq, else
// "<ticks> ticks".
juce::String gridNameForTicks (int ppq, int ticks);

// Ticks of the seven named grid lengths in menu order (1/4, 1/4 triplet, 1/8, 1/8 triplet, 1/16,
// 1/16 triplet, 1/32).
std::array<int, 7> namedGridLengths (int ppq);
