#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

// The crash-recovery project velmora-crash-recovery.vlmx in the application-data folder:
// written by the main editor while it runs and by the crash handler's emergency save, offered at
// the next start. Every write replaces the file through a temporary file and a rename, so a
// crash in the middle of a write never leaves a truncated recovery file behind.
namespace CrashRecovery
{
juce::File recoveryFile();

// Obtains the project's file text and writes it (line feeds as CR LF). Message thread (or any
// single thread at a time). The same text becomes the emergency snapshot. Empty text writes
// nothing. Returns false when nothing was written.
bool writeRecoveryProject (const std::function<juce::String()>& getProjectText);

// Hands the crash handler the text its emergency save writes, without touching the disk; the main
// editor calls it after edits so that a crash saves the latest state. Any thread but the audio
// thread. An empty text clears the snapshot (the emergency save then leaves the file alone).
// The background writer: writes text (line feeds as CR LF) through a temporary file of its own,
// and leaves the recovery file alone when cancel is set before the final rename. Any thread.
bool writeRecoveryText (const juce::String& projectText, const std::atomic<bool>* cancel);

void publishRecoverySnapshot (const juce::String& projectText);
void clearRecoverySnapshot();

// The recovery file to offer at start: the application-data folder's file when it exists and
// holds at least 8 bytes, else no file. The executable's folder is not searched.
juce::File findCrashRecoveryFile();

// A quit by a termination signal wrote unsaved work to the recovery file: the clean exit that
// follows keeps it (a quit by the user deletes it). Message thread.
void keepRecoveryFileAtExit();
bool isRecoveryFileKeptAtExit();

// Last step of the window start-up: hands findCrashRecoveryFile() (or no file) to the main
// editor's restoreStartupSession. Does nothing when there is no main editor (empty function).
void offerCrashRecovery (const std::function<void (const juce::File&)>& restoreStartupSession);
} // namespace CrashRecovery
