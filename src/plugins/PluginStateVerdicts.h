#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <string_view>

// The verdicts of calls tried in a forked copy before they are made in the program (a saved state,
// a program choice): keyed by the plug-in's content, the call and its data; kept for the run and
// (in the window application) in plugin-state-trials.txt, with the digests of the plug-in's files
// in plugin-file-hashes.txt. The verdicts a song's load uses, and each call made in the program
// while it runs, are noted in the opening-song record, so that a start which finds that a session
// ended while opening a song drops those verdicts and refuses a call that never ended.
// Any thread; the store is guarded by its own lock.
namespace PluginStateVerdicts
{
enum class Verdict { unknown, passed, timedOut, failed, refused };

// The key of `what` (a call's name) with `data` into the processor.
std::string keyFor (juce::AudioProcessor& processor, const juce::String& what, std::string_view data);

Verdict find (const std::string& key);

// Passed and timed-out verdicts are kept for later runs; a failed one for this run only.
void record (const std::string& key, Verdict verdict);

// Lines in the opening-song record: the verdict a load uses, and a call made in the program; `what`
// names the call in a crash record should the process crash inside it. A start that finds a load
// which did not end (and was no quit of the program's own) refuses a call that never ended when the
// process crashed inside it, or when it was cut off once before; a first cut is only counted.
void noteUsed (const std::string& key);
void noteCallBegan (const std::string& key, const juce::String& what);
void noteCallEnded (const std::string& key);

// The user asked to try refused saved settings again: lifts the refusals found in this run, so that
// the calls are tried in a copy and made again. How many were lifted.
int liftRefusalsFoundInThisRun();
int refusalsFoundInThisRun();
} // namespace PluginStateVerdicts
