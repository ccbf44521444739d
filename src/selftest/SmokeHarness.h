#pragma once

#include "ai/tools/PluginParameterAccess.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <type_traits>

class TrackProcessor;

// What every self-test runner shares: the report context and the three forms of check line, the
// summaries, report files, waiting with the message loop alive, offline rendering of an audio
// callback, snapshots and the small engine and plug-in helpers of single runners.
//
// Everything here runs on the message thread; the flag and the counter are plain variables that
// workers never touch.

class AudioEngine;
class MainComponent;
class MidiOutputScheduler;
class MusicProject;
class TransportState;
namespace AudioStopFlowSmokeAccess { class Instrument; }
namespace PluginStateRestoreSmoke { class TestInstrument; }

// The report of one run: its text (starting with the runner's title line) and the AND of its checks.
// Nested runners get the same report, so that their lines land in one text under one verdict.
struct SmokeReport
{
    juce::String text;
    bool allPassed = true;
};

// Form A: text += label + ": PASS" or ": FAIL", then " (detail)" when the detail is not empty, then
// "\n"; allPassed becomes allPassed AND passed. Nothing is printed.
void appendSmokeCheck (SmokeReport& report, const juce::String& label, bool passed, const juce::String& detail = {});

// Form B: "PASS <label>" or "FAIL <label>" on standard output (flushed). The flag flavour clears
// allPassed on a failure; the counter flavour adds one to failures.
void printSmokeCheck (const juce::String& label, bool passed, bool& allPassed);
void printSmokeCheck (const juce::String& label, bool passed, int& failures);
// A check that cannot run here: "SKIP <label>: <reason>" on standard output (flushed); no verdict
// changes.
void printSmokeSkip (const juce::String& label, const juce::String& reason);

// Form C: the form B line is added to lines and printed, and reportFile is rewritten with every line
// so far (joined by "\n" plus a final "\n", written by writeSmokeReportFile), so the file is
// complete after each check. allPassed becomes allPassed AND passed.
void recordSmokeCheck (const juce::String& label, bool passed, juce::StringArray& lines, bool& allPassed,
                       const juce::File& reportFile);

// Writes the text whole (8-bit, no byte-order mark, every line end as "\r\n") after creating the
// folder, then passes the same text to the log. False when the file could not be written.
bool writeSmokeReportFile (const juce::File& reportFile, const juce::String& text);
// Writes text through the checked atomic writer with "\r\n" line ends.
bool writeSmokeTextFile (const juce::File& file, const juce::String& text);

// "\nResult: ALL PASS\n" or "\nResult: FAILURES PRESENT\n", the end of a report text.
juce::String smokeReportSummary (bool allPassed);
// "<name>: PASS" or "<name>: FAIL", the last line of a printing runner.
juce::String smokeVerdictLine (const juce::String& testName, bool passed);
// The counter flavour: "<name>: PASS; failures=0" or "<name>: FAIL; failures=<n>".
juce::String smokeVerdictLine (const juce::String& testName, int failures);

// A plug-in a test names (VELMORA_TEST_VST3): a path below the working folder is taken as that
// file, with its links resolved (the plug-in folders are compared by path); anything else as given.
juce::String testPluginReference (const juce::String& value);
// Runs the message loop for the given time (juce::MessageManager::runDispatchLoopUntil).
void runMessageLoopFor (int milliseconds);

// Waits, running the message loop in 10 ms slices, while the editor loads a project or rebuilds its
// processors, for at most timeoutMs. True when both ended and the last load or rebuild left no
// error text; false after the time-out, and at once when nothing runs but an error was left.
// clock gives the time in milliseconds (juce::Time::getMillisecondCounterHiRes when empty).
constexpr double loadAndRebuildWaitMs = 30000.0;
bool waitForLoadAndRebuild (MainComponent& editor, double timeoutMs = loadAndRebuildWaitMs,
                            const std::function<double()>& clock = {});

// Makes a windowless editor safe for a run without a user: the unsaved-changes question is answered
// Cancel (what depends on it then fails instead of waiting) and alerts go to standard error as
// "Alert: <title>: <message>".
void makeEditorUnattended (MainComponent& editor);

// Calls the callback for blockCount blocks of blockSize samples, each writing straight into its
// part of a new stereo buffer (no input, no host time). The callback must write every sample.
juce::AudioBuffer<float> renderCallbackBlocks (int blockSize, int blockCount, juce::AudioIODeviceCallback& callback);

// The component's snapshot (local bounds, children included, scale 1.0) written as PNG over the
// file, and "[Debug] UI snapshot saved: <full path>" logged once the file is whole. False, and
// nothing logged, when the file cannot be written.
bool saveUiSnapshot (const juce::File& file, juce::Component& component);

// The picture encoded as PNG and written over the file through the checked atomic writer. False when
// the picture is empty or the file could not be written.
bool writeSnapshotPng (const juce::File& file, const juce::Image& image);

// The "--ui-shot=" capture. The last open juce::DialogWindow alone is saved to the file, when there
// is one. Otherwise the main window (the top-level component of mainComponent, when it is alive)
// is the first picture, and every other visible top-level window follows, newest first: the first
// picture goes to the file, the n-th to "<name>-<n><extension>" beside it. With no picture at all,
// "[Debug] UI snapshot: no window found." is logged. Returns the number of pictures saved.
int captureUiShot (const juce::File& file, juce::Component::SafePointer<juce::Component> mainComponent);

// A 96 x 64 picture of one colour written as PNG over the file, whose modification time is then set
// to modifiedMs (milliseconds since 1970). False when the file could not be written.
bool writeSolidColourPng (const juce::File& file, juce::Colour colour, juce::int64 modifiedMs);

// Wires the engine for a fixture song and starts the transport: tempo and ppq from the song, end
// tick ppq x 32, the scheduler on the transport (and on the song, when one is given), the engine on
// both, a synchronous processor rebuild, track 0 as the only active track, then play.
void prepareEngineForSmokeProject (MusicProject* project, AudioEngine& engine, TransportState& transport,
                                   MidiOutputScheduler& scheduler);

// Gives track 0's processor a fresh stop-flow instrument (owned by the processor from then on) and
// returns it for inspection; null when there is no track 0 or the processor refused it.
AudioStopFlowSmokeAccess::Instrument* installStopFlowInstrument (AudioEngine& engine);

// Checks the change request against the plug-in (applyPluginParameterChanges), then writes and
// verifies the values (writePluginParameterValues), appending the verified entries to changed. The
// first failure is returned; a refused request writes nothing.
// The instrument a track processor's owner holds when it is one of the self-tests' own fixture
// instruments, for a self-test's direct look at it (its counters, parameters and blocks) in a run
// whose crash is its verdict; null when there is none, it faulted, or it is any other plug-in (a
// hosted one is reached only through HostedPlugin).
PluginStateRestoreSmoke::TestInstrument* selfTestInstrumentOf (TrackProcessor* processor);

// The same, as the fixture type asked for; null for an instrument of another type.
template <typename Instrument>
Instrument* selfTestInstrumentOf (TrackProcessor* processor)
{
    static_assert (std::is_base_of_v<PluginStateRestoreSmoke::TestInstrument, Instrument>,
                   "only the self-tests' own instrument types come out of their owner");
    return dynamic_cast<Instrument*> (selfTestInstrumentOf (processor));
}

juce::Result applyVerifiedParameterChanges (HostedPlugin& plugin, const juce::String& expectedPluginId,
                                            const juce::var& request, juce::Array<juce::var>& changed);

// The editor's Save As with its file chooser answered with the file (the chooser is restored
// afterwards): the song is written as a user saves it. True when the editor then names the file as
// the song's own. Message thread.
bool saveAsThroughEditor (MainComponent& editor, const juce::File& file);
