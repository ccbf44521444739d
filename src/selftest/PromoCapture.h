#pragma once

#include "model/MusicProject.h"

#include <juce_core/juce_core.h>

// The promotional stills' sustain-pedal piano: id "promo-piano", one clip of eight bars (C Am F G
// twice) at this ticks-per-quarter, eight eighth notes a bar (the chord's four tones, then the
// same an octave up) and fourteen sustain events a bar on channel 1: up at the bar start, down an
// eighth of a quarter later, then a twelve-step half-pedal fade from 122 to 67.
Track makePromoPedalPianoTrack (int ppq);

// Puts the track in front of the song's tracks and in front of the first tab's list (the tab list
// is repaired first, so there is one). Every other tab entry moves up by one with its track, so
// each track keeps its tabs and its place in them.
void insertTrackFirstInFirstTab (MusicProject& project, Track track);

// The demo song the promotional run opens from the working folder.
inline constexpr const char* promoDemoProjectFileName = "velmora-demo.vlmx";

// Writes the five promotional stills at twice the size into the folder, from a windowless editor
// on the demo song with the pedal piano added and a scripted conversation in the AI panel (Japanese
// or English texts; the interface language stays the settings' one). Nothing is sent to a model
// and nothing is stored: the demo song is not saved and the turns are not recorded.
// Prints "FAIL demo project" (no demo song, or it cannot be opened) or "FAIL no AI panel" and
// returns false before any picture; otherwise "PASS|FAIL promo stills written to <folder>", true
// when all five pictures were written. Message thread.
bool runPromoCapture (const juce::File& folder, bool japanese);

