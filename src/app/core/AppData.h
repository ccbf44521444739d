#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// The application-data folder: VELMORA_APPDATA when set and non-empty (taken unchanged),
// else "Velmora" in the user's application-data folder (~/.config/Velmora on Linux).
// Read from the environment on every call; never created here.
juce::File appDataDirectory();

// Options of Velmora.settings. The settings file always lies at appDataDirectory()/Velmora.settings.
juce::PropertiesFile::Options createSettingsFileOptions();

// The settings file itself, for readers and writers that open it briefly (see createSettingsFileOptions).
juce::File settingsFile();
