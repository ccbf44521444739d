#pragma once

#include <juce_core/juce_core.h>

// Durability for file replacement: pushes a file's data, or a folder's entries, from the
// operating system's cache to the storage device, so that a crash or power loss right after
// a rename cannot leave an empty or partial file behind. False when the file cannot be opened
// or the device reports an error.
bool syncFileToStorage (const juce::File& file);
bool syncFolderToStorage (const juce::File& folder);
