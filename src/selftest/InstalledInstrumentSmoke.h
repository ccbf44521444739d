#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

class HostedPlugin;

// The installed-instrument restore run: a real VST3 instrument named by pluginName (a bundle path
// or a known name) in a windowless editor. It checks that the instrument resolves, that AI-made
// tracks keep their requested plug-ins, that the engine loads it and, for an instrument with
// "Expression" and "Reverb" parameters, that both survive a save and a reopen: the first process
// (restoreOnly false) writes folder/"installed-instrument-state.vlmx" with 0.37 and 0.62, the
// restore-only process opens that file and must find the same values; an instrument without both
// parameters must keep its instance through a rebuild. With VELMORA_EXPORT_BENCHMARK exactly "1"
// the run is runOfflineExportBenchmark instead. One "PASS "/"FAIL " line per check on standard
// output; true when every check of the path taken passed. Message thread.
bool runInstalledVstRestoreSmoke (const juce::File& folder, const juce::String& pluginName, bool restoreOnly);

// Exports the saved instrument song of folder/"installed-instrument-state.vlmx" with one and with
// three copies of its first track (one held note) in the isolated export process, 48 kHz, 24 bits,
// at most 5 s, into folder/"bbc-offline-<n>-tracks.wav", and prints the time and the signal check
// of each. False without any line when the instrument, the state file or its matching track is
// missing. Message thread (the export runs on a worker while the message loop turns).
bool runOfflineExportBenchmark (const juce::File& folder, const juce::String& pluginName);

// One processBlock of the plug-in on a cleared buffer (512 samples, at least two channels) with no
// MIDI, so that parameter changes reach its state before the state is read.
void processSilentBlock (HostedPlugin& plugin);

// A restored parameter value counts as restored when it lies within 0.005 of the saved one.
bool isRestoredValue (double value, double saved);

// The signal check of a benchmark file: every sample finite, no digitally silent 512-sample block
// starting at 24000, 24512, ... and ending before min(length, 72000), at least 72000 samples, and a
// peak above 0.00001.
struct BenchmarkSignal
{
    float peak = 0.0f;
    int silentBlocks = 0;
    bool allFinite = true;
    bool passed = false;
};
BenchmarkSignal checkBenchmarkSignal (const juce::AudioBuffer<float>& audio);
