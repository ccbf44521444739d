#pragma once

#include <juce_core/juce_core.h>

// Track colours shared by the timeline, the piano roll, the practice view and the main window.

// Entry i mod 12 of the 12-colour track palette (negative i wraps into 0..11).
juce::uint32 trackPaletteColour (int i);

// One of the 49 fixed colours that count as automatic (the default 0xff4a90d9 among them): such
// a track colour follows the palette by track position. Exact match on all 32 bits.
bool isAutoTrackColour (juce::uint32 argb);

// The colour a track is drawn in: its palette colour (by position in the project's track list,
// not by row in a tab) while the stored colour is automatic, else the stored colour.
juce::uint32 displayTrackColour (juce::uint32 storedArgb, int trackIndex);
