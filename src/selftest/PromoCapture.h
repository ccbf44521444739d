#pragma once

#include "model/MusicProject.h"

// The promotional stills' sustain-pedal piano: id "promo-piano", one clip of eight bars (C Am F G
// twice) at this ticks-per-quarter, eight eighth notes a bar (the chord's four tones, then the
// same an octave up) and fourteen sustain events a bar on channel 1: up at the bar start, down an
// eighth of a quarter later, then a twelve-step half-pedal fade from 122 to 67.
Track makePromoPedalPianoTrack (int ppq);
