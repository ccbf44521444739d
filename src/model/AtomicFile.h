#pragma once

#include <juce_core/juce_core.h>

// Replaces a text file atomically: temp file in the target's folder, write, flush, rename.
// UTF-8 without BOM, line feeds only. The folder must exist. Safe from any thread
// (all callers are serialised on one process-wide mutex).
bool writeTextFileAtomically (const juce::File& target, const juce::String& text);
