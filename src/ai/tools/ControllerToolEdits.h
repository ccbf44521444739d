#pragma once

#include "ai/tools/chat/ControllerArguments.h"

struct Track;

// What edit_controller does to one track's clips, in absolute song ticks converted to clip ticks
// per clip. Window-free; the caller owns the undo step. Message thread for a live project.

// Sustain points that follow the harmony of the track's notes starting in [fromTick, toTick):
// pressed one short step after each change of lowest pitch or bar, eased off over a quarter of a
// beat before the next change and released at the last note's end. Empty when no note starts
// in the range.
std::vector<std::pair<int, int>> buildAutoPedalPoints (const Track& track, const EditControllerRequest& request, int ppq,
                                                       int numerator, int denominator);

// Writes the request's points (every action but depth; clear removes the lane's events in the
// range) into each clip they reach. True when any clip changed.
bool writeControllerRequest (Track& track, const EditControllerRequest& request, int ppq);

// Largest value of the lane's control changes (any channel) at absolute ticks in
// [fromTick, toTick); 0 when there is none.
int findControllerDepthMaximum (const Track& track, int lane, int fromTick, int toTick);

// Each such event's value becomes depth x value / maximum (halves to even), within 0..127; the
// events keep their positions. maximum must be above 0.
void rescaleControllerDepth (Track& track, int lane, int fromTick, int toTick, int depth, int maximum);
