#pragma once

#include <juce_core/juce_core.h>

// Command-line tools for one installed instrument plug-in, named by part of its name or by its file.
// Message thread; they print on standard output.

// Loads the VST3 instrument in process (no device, no editor) and renders it through a track
// processor at five rate and block-size settings, 40 blocks each, timing every render. Returns 0
// when all rendered, 1 without an instrument description, 2 when no in-process instance loads, 3
// when the processor refuses it, 4 when it faults, 5 for a non-finite sample and 6 when the peak of
// the whole render is not above 0.0001 (silent) or above full scale (1.0); 7 when in a setting the
// note held in blocks 1 to 9 is silent or its last ten blocks are not 12 dB below it (the plain
// release of block 10 did not end the note). After a fault the
// process ends at once with 4 (the abandoned instance cannot be shut down safely).
int runNativeVstAudioSmoke (const juce::String& pluginText);

// Prints the inspection report of the first matching instrument: 0 when the inspection succeeded.
int runInspectPlugin (const juce::String& name);

// Opens the editor of the first scanned instrument whose name matches in a window of its own and
// schedules closePluginUiProbe after 30 s; true when the window is open.
bool runPluginUiProbe (const juce::String& name);
// Deletes the probe's window, instance and host and asks the application to quit.
void closePluginUiProbe();
