#pragma once

#include <juce_core/juce_core.h>

// Start folders of file choosers, kept as full paths under settings keys ("midi.lastImportDir",
// "audio.lastImportDir", ...). Any thread; each call opens and closes the settings file.

// The folder stored under key when it names an existing directory, else defaultFolder.
juce::File loadRememberedFolder (const juce::String& key, const juce::File& defaultFolder);

// Stores the folder's full path under key when it is an existing directory; otherwise nothing.
void saveRememberedFolder (const juce::String& key, const juce::File& folder);

inline void storeRememberedFolder (const juce::String& key, const juce::File& folder)
{
    saveRememberedFolder (key, folder);
}
