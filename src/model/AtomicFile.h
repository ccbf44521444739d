#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Replaces a text file atomically: a hidden temporary file ".<name>.tmp-<random>" in the target's
// folder is written as UTF-8 without BOM with line feeds only, flushed to storage, then renamed over
// the target. A crash or a full disk at any point leaves either the old file or the new one, never
// a partial one. The folder must exist (it is not created).
//
// Modes: a file inside the application-data folder (settings, stores, caches) is always written
// 0600; elsewhere an existing target keeps its permission bits and a new one gets 0666 minus the
// umask.
//
// Leftovers: each write removes temporary files of the same target that a killed writer left
// behind (no live writer holds their lock, or they are older than a minute).
//
// Safe from any thread: every call is serialised on one process-wide mutex, and no other lock is
// taken while it is held.
bool writeTextFileAtomically (const juce::File& target, const juce::String& text);

// The same; on failure failureReason holds the system's reason (e.g. "No space left on device").
bool writeTextFileAtomically (const juce::File& target, const juce::String& text, juce::String& failureReason);

// The same replacement for content whose bytes must stay exactly as given (no line-end change, no
// encoding): for example a reply saved as it arrived, CR LF included.
bool writeBytesFileAtomically (const juce::File& target, const void* bytes, size_t numBytes);
bool writeBytesFileAtomically (const juce::File& target, const void* bytes, size_t numBytes, juce::String& failureReason);

// The temporary-file name prefix of a target (".<name>.tmp-").
juce::String atomicTemporaryPrefix (const juce::File& target);

// Test hook, run after the temporary file is written and synced and before it replaces the
// target; returning false fails the write there (a simulated crash or full disk). Pass an
// empty function to remove it. Runs under the write mutex.
using AtomicWriteHook = std::function<bool (const juce::File& temporaryFile)>;
void setAtomicWriteHookForTesting (AtomicWriteHook hook);
