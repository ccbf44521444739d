#pragma once

#include "core/AppData.h"

#include <memory>

// Velmora.settings opened for one use: a juce::PropertiesFile read through the program's XML
// reader (an unreadable file is set aside, see readSettingsStore()) and whose saves replace the file through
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

    // These hide juce::PropertiesFile's; savePropertiesIfNeeded() and storeFileOf() reach them
    // through a base reference.
    bool save();
    bool saveIfNeeded();
    juce::File getFile() const noexcept { return target; }

private:
    void propertyChanged() override;

    struct SaveTimer;
    juce::PropertiesFile::Options ownOptions;
    juce::File target;
    std::unique_ptr<SaveTimer> saveTimer;

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};

// The file behind a SettingsFile, or any other juce::PropertiesFile.
juce::File storeFileOf (const juce::PropertiesFile& file);

// saveIfNeeded() of a SettingsFile, or of any other juce::PropertiesFile.
bool savePropertiesIfNeeded (juce::PropertiesFile& file);
