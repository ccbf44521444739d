#pragma once

#include <juce_core/juce_core.h>

// "--instrument-picker-smoke": opens the change-instrument dialog of a windowless editor over 24
// fixture instruments; with VELMORA_PICKER_SMOKE_DIR set the dialog checks its own layout and
// writes its verdict to result.txt there. Returns the exit code: 0 when the verdict is exactly
// "PASS", else 1 (also without VELMORA_PICKER_SMOKE_DIR). Needs a display. Message thread.
int runInstrumentPickerSmoke();

// The verdict step: 0 when the file's whole text is "PASS", else 1 (a missing file included).
int instrumentPickerSmokeExitCode (const juce::File& resultFile);
