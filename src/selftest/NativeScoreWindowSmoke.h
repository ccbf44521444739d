#pragma once

#include <juce_core/juce_core.h>

// "--native-score-window-smoke": the score window as a real always-on-top window beside a fixture
// main window: shown visible and on top, minimised, reopened (same view, restored), kept above the
// main window brought to the front, and shown again on top after hiding, each judged by what the
// window manager reports. It opens windows, so it runs only on a desktop whose name starts with
// "VelmoraSmoke-" (prepared by whoever starts it): elsewhere it returns false at once, with no
// window and no report. Otherwise six "PASS "/"FAIL " lines go to
// folder/"native-score-window-report.txt"; nothing is printed. True when all six passed.
// Message thread.
bool runNativeScoreWindowSmoke (const juce::File& folder);
