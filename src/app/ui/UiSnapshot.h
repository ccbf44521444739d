#pragma once

#include <juce_core/juce_core.h>

// Writes a PNG snapshot of the main window to the path and logs the result:
// "[Debug] UI snapshot saved: <path>" or "[Debug] UI snapshot: no window found.". Message thread.
void saveUiSnapshot (const juce::String& path);
