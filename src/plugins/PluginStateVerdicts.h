#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

// The verdicts of calls tried in a forked copy before they are made in the program (a saved state,
// a program choice): keyed by the plug-in's identity, the call and its data; kept for the run and
// (in the window application) in plugin-state-trials.txt. A plug-in's identity is the content of
// its library (digests kept per path, size, inode and change time in plugin-file-hashes.txt) and
// the identity of every other file of its bundle by path, size, inode and times (a data file that
// changes in any way changes the key; none is read), as far as the bounded walk of the bundle
// reaches. A verdict speaks for the code it tried: once the library is loaded in this process, its
// part of the key is the code loaded here, whatever was installed over the file since, and so is
// every other library the process maps from inside the bundle (an engine the main library loads),
// reached by the walk or not. The key is one of this run alone, never stored, when that code's
// content is not known, or when the walk was cut (files beyond it, an engine linked from there
// included, are not in the key, wherever the plug-in runs). The verdicts a song's load uses are
// noted in the opening-song record, and
// each call made in the program in that record or (outside a song's open) in a record of its own,
// so that a start which finds that a session ended inside them drops those verdicts and refuses a
// call that never ended. Any thread; the store is guarded by its own lock.
namespace PluginStateVerdicts
{
enum class Verdict { unknown, passed, timedOut, failed, refused };

// While any Load is held, each plug-in's identity is taken once and kept until the last Load
// ends: the trials of a load and the calls after them find one key however the plug-in's files
// change meanwhile. Without one, each key takes the identity afresh. Loads nest; any thread.
// A Load given plug-ins takes their identities on a thread of its own (reading their libraries
// can take seconds), so that the message thread waits for none of it: isPrepared says when that
// ended. Its destruction stops that work and waits for it.
class Load
{
public:
    Load();
    explicit Load (const juce::Array<juce::PluginDescription>& prepared);
    ~Load();
    Load (const Load&) = delete;
    Load& operator= (const Load&) = delete;

    // Whether the identities asked for are taken, waiting up to waitMs for it.
    bool isPrepared (int waitMs = 0);
    // How far that work is, 0 to 1.
    double preparedFraction() const;

private:
    struct Preparation;
    std::shared_ptr<Preparation> preparation;
};

// The key of `what` (a call's name) with `data` into the processor.
std::string keyFor (juce::AudioProcessor& processor, const juce::String& what, std::string_view data);

Verdict find (const std::string& key);

// Passed and timed-out verdicts are kept for later runs; a failed one for this run only.
void record (const std::string& key, Verdict verdict);

// Lines in the opening-song record: the verdict a load uses, and a call made in the program (outside
// a song's open, in the call's own record while it runs); `what` names the call in a crash record
// should the process crash inside it. A start that finds a load or a call which did not end (and
// was no quit of the program's own) refuses a call that never ended when the process crashed inside
// it, or when it was cut off once before; a first cut is only counted. Either way its pass is gone.
void noteUsed (const std::string& key);
void noteCallBegan (const std::string& key, const juce::String& what);
void noteCallEnded (const std::string& key);

// The user asked to try refused saved settings again: lifts the refusals found in this run, so that
// the calls are tried in a copy and made again. How many were lifted.
int liftRefusalsFoundInThisRun();
int refusalsFoundInThisRun();
} // namespace PluginStateVerdicts
