#pragma once

#include <juce_core/juce_core.h>

// Display name of a controller lane (-1 velocity, 0..127 control change, 128 pitch bend), in
// Japanese or else English.
juce::String controllerLaneName (int lane, bool japanese);

// The name in the current interface language (through the translation table).
juce::String controllerLaneName (int lane);

// The lane's short code: "VEL" (velocity), "MOD", "VOL", "PAN", "EXP", "SUS", "SOS", "SOFT", "PB",
// otherwise "CC" + the number. Used by the lane buttons and the AI tools' result lines.
juce::String controllerLaneShortCode (int lane);
