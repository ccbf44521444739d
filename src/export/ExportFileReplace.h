#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Puts a completed export file in place of its target by one rename in the target's folder, so
// the target holds either its old content or the complete new one at every moment; nothing is
// deleted first. The temporary file is synced to storage before the rename.
//
// A target that exists and may not be written is refused before anything is renamed. On any
// failure the target is left as it was, the temporary file is deleted and *error (when not null)
// reads "Could not replace existing output file." when a target existed, else "Could not move
// completed export into place.". Any thread.
bool replaceWithCompletedExport (const juce::File& temporaryFile, const juce::File& target, juce::String* error);

// The sibling name a writer uses for its temporary file: target name + ".tmp-" + 32 lower-case
// hexadecimal digits, plus "." + extension when one is given.
juce::File exportTemporarySibling (const juce::File& target, const juce::String& extension = {});

// Test hook, run just before the rename; returning false makes the rename fail there. Pass an
// empty function to remove it.
using ExportReplaceHook = std::function<bool (const juce::File& temporaryFile, const juce::File& target)>;
void setExportReplaceHookForTesting (ExportReplaceHook hook);
