#pragma once

#include <juce_core/juce_core.h>

// "--instrument-browser-smoke": the instrument browser over a plug-in host that knows four fixture
// instruments (no plug-in file is opened), never on the desktop, driven by synthetic mouse events
// and direct edits of its model, and the rule that keeps a loaded sound when the same VST3 product
// is chosen again. Sets the UI language to Japanese (not restored). Writes five pictures and
// "browser-smoke-report.txt" (form A lines, then "Result: ...") into outputFolder, and a thumbnail
// into the application-data folder that it deletes again. Prints nothing; true when every check
// passed. Message thread.
bool runInstrumentBrowserSmoke (const juce::File& outputFolder);
