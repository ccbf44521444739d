#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Replaces a text file atomically: a temporary file in the target's folder (the target's name
// without extension, "_temp", a random hex number, the target's extension) is written as UTF-8
// without BOM with line feeds only, flushed to storage, then renamed over the target. A crash
// or a full disk at any point leaves either the old file or the new one, never a partial one.
// The folder must exist (it is not created). Safe from any thread: every call is serialised on
// one process-wide mutex, and no other lock is taken while it is held.
bool writeTextFileAtomically (const juce::File& target, const juce::String& text);

// Test hook, run after the temporary file is written and synced and before it replaces the
// target; returning false fails the write there (a simulated crash or full disk). Pass an
// empty function to remove it. Runs under the write mutex.
using AtomicWriteHook = std::function<bool (const juce::File& temporaryFile)>;
void setAtomicWriteHookForTesting (AtomicWriteHook hook);
