#pragma once

#include "core/ControllerLaneName.h"

#include <juce_core/juce_core.h>

#include <climits>
#include <utility>
#include <vector>

// Argument reading of the edit_controller chat tool and the controller-lane helpers it shares
// with the headless command line. Window-free; any thread.

// Lane of a controller text: trimmed, lower-cased, without blanks, "_" and "-", a leading "cc"
// dropped; digits give the controller number (below 128, else -2); otherwise a controller word
// (sustain, soft, modulation, pitchbend, ...; 128 is pitch bend); -2 for anything else.
int parseControllerLane (const juce::String& text);

// A pedal lift before tick: (max(lastTick + 1, tick - gap), value), then (max(lastTick + 2, tick), 0).
void addPedalLift (std::vector<std::pair<int, int>>& points, int lastTick, int gap, int value, int tick);

// The lane's code in tool result lines is core/ControllerLaneName.h's controllerLaneShortCode.

// Pedal lanes (64..69) default to stepped points and keep their release after a written span.
bool isPedalControllerLane (int lane) noexcept;

enum class ControllerAction
{
    points,
    ramp,
    autoPedal,
    depth,
    clear
};

struct EditControllerRequest
{
    int lane = -1;                 // 0..127 control change, 128 pitch bend
    ControllerAction action = ControllerAction::points;
    juce::String actionText;       // trimmed, lower-cased
    int fromTick = 0;              // max(0, startTick), 0 when absent
    int toTick = INT_MAX;          // endTick, unbounded when absent
    bool rangeValid = false;       // both ticks given and fromTick < toTick
    std::vector<std::pair<int, int>> points; // absolute (tick, value), sorted; points and ramp only
    bool stepped = false;
    int depth = 127;               // auto_pedal 1..127; depth 0..127
};

// The model's track text: trackId (else track_id), trimmed.
juce::String readEditControllerTrackText (const juce::var& arguments);

// Lane, action, range, points and depth of an edit_controller call (camel-case keys win over
// snake-case ones). Empty on success; else the refusal ("edit_controller: " and the reason, in
// Japanese for the Japanese interface). auto_pedal's points come from the track's notes later
// (buildAutoPedalPoints).
juce::String readEditControllerArguments (const juce::var& arguments, EditControllerRequest& request);

// Rounds to the nearest integer, halves to even, within the int range (NaN gives 0).
int roundControllerValue (double value);
