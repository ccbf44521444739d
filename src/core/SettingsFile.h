#pragma once

#include "core/AppData.h"

#include <memory>

// Velmora.settings opened for one use: a juce::PropertiesFile whose saves replace the file through
// writeTextFileAtomically, so it stays private (0600) whoever saves it (JUCE's own save would
// recreate it with the default mode). Use it wherever the settings file is opened; the options
// default to createSettingsFileOptions(). Saves on change after options.millisecondsBeforeSaving
// like JUCE's class, and on destruction. One thread per instance, as for juce::PropertiesFile.
class SettingsFile final : public juce::PropertiesFile
{
public:
    SettingsFile();
    explicit SettingsFile (const juce::PropertiesFile::Options& options);
    ~SettingsFile() override;

    // These hide juce::PropertiesFile's; savePropertiesIfNeeded() reaches them through a base reference.
    bool save();
    bool saveIfNeeded();

private:
    void propertyChanged() override;

    struct SaveTimer;
    juce::PropertiesFile::Options ownOptions;
    std::unique_ptr<SaveTimer> saveTimer;

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};

// saveIfNeeded() of a SettingsFile, or of any other juce::PropertiesFile.
bool savePropertiesIfNeeded (juce::PropertiesFile& file);
