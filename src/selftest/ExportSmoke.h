#pragma once

#include <juce_core/juce_core.h>

// "--export-smoke-test[=<folder>]": the MIDI fidelity check, then the fixture song exported in all
// six audio formats (each file checked for size, readability and signal), a missing insert effect
// that must fail the export and leave an existing file alone (and pass once bypassed), a length cap
// and a tick range, the MIDI export and stems per song tab. Writes "export-smoke-report.txt" into
// the output folder (exportSmokeOutputArgument, created when missing) and prints nothing. Returns 0
// when every check passed, else 1. Message thread; the exports block it.
int runExportSmokeTest (const juce::String& commandLine);

// How an exported audio file reads back. readable: the basic format readers give a length and a
// rate above 0, or else the system decoder delivers a sample. signal: a sample above 0.0001 in
// magnitude, through the basic readers or else through the system decoder.
struct ExportedAudioCheck
{
    bool readable = false;
    bool signal = false;
};
ExportedAudioCheck checkExportedAudioFile (const juce::File& file);
