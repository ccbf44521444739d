#pragma once

#include <juce_core/juce_core.h>

// The project home self-test's first groups on a windowless editor of its own, made visible: the
// export dialogs stop running playback and export suspension gives silence (checks 1 to 5), the home
// screen's states and pictures (6 to 15, the four fixture projects and the pictures in folder), and
// pointer and wheel input over the recent list (16 to 27). Each check prints its form B line; the
// pointer check adds "Hit component: <type>" when it fails. True when every check passed. Message
// thread.
bool runProjectHomeSmokeGroups (const juce::File& folder);
