#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Crash-safe examination of one plug-in file: the program starts its own executable again with
// "--plugin-scan-worker"; the child describes the file (and optionally lists one plug-in's sounds)
// into a SCANRESULT XML file and exits. A plug-in that crashes or hangs harms only the child.

// Exit codes of the child.
namespace ScanWorkerExit
{
constexpr int ok = 0;
constexpr int badArguments = 2;
constexpr int resultNotWritten = 3;
constexpr int exceptionThrown = 4; // set by the start-up dispatcher around runPluginScanWorker
} // namespace ScanWorkerExit

// The per-file time limit (45 s) and the executable started as worker (the running program).
// Process-wide; tests shorten the limit and point the executable at the built program.
// Any thread.
void setScanWorkerTimeoutMs (int milliseconds);
int getScanWorkerTimeoutMs() noexcept;
void setScanWorkerExecutable (const juce::File& executable);
juce::File getScanWorkerExecutable();
// Number of worker processes started by this process so far (discovery statistics and tests).
int getScanWorkerStartCount() noexcept;

// Parent side: runs the child for one file and returns the parsed SCANRESULT document, or nothing
// when the child could not start, crashed, exited non-zero, timed out, was cancelled or wrote no
// readable XML. Blocks the calling thread, polling every 50 ms; shouldCancel is asked on it.
std::unique_ptr<juce::XmlElement> runScanWorkerProcess (const juce::String& formatName,
                                                        const juce::String& fileOrIdentifier,
                                                        const juce::String& soundIdentifier,
                                                        const std::function<bool()>& shouldCancel);

// Child side. `arguments` are the process arguments after the program (argv[1..]); returns the exit
// code. Runs on the message thread before any window exists.
int runPluginScanWorker (const juce::StringArray& arguments);
// The same from one command-line text (double-quoted stretches stay one argument).
int runPluginScanWorker (const juce::String& commandLine);
