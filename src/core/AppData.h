#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// The application-data folder: VELMORA_APPDATA when set and non-empty (taken unchanged; a relative
// value is resolved against the working directory), else "Velmora" in the user's application-data
// folder (~/.config/Velmora on Linux). Read from the environment on every call; never created here.
// Any thread.
juce::File appDataDirectory();

// Options of Velmora.settings; the file always lies at appDataDirectory()/Velmora.settings.
// Every reader and writer builds these, opens a short-lived juce::PropertiesFile, reads or writes its
// keys, calls saveIfNeeded() and closes it; nothing is cached. Any thread.
// A settings file that exists but cannot be loaded (not XML, wrong root, unreadable) is renamed to
// "Velmora.settings.unreadable" (then ".unreadable.2", ...) before the options are returned, so that the
// next save cannot overwrite what it held; the settings then read as their defaults.
juce::PropertiesFile::Options createSettingsFileOptions();

// The settings file itself (appDataDirectory()/Velmora.settings), for code that needs its path only.
juce::File settingsFile();
