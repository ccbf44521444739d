#include "AppData.h"

#include <cstdlib>

namespace
{
juce::String appDataOverride()
{
    const char* value = std::getenv ("VELMORA_APPDATA");
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}
} // namespace

juce::File appDataDirectory()
{
    const auto overridden = appDataOverride();
    if (overridden.isNotEmpty())
        return juce::File (overridden);

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Velmora");
}

juce::PropertiesFile::Options createSettingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Velmora";
    options.filenameSuffix = ".settings";
    // JUCE places a relative folder name directly in the home folder on Linux; an absolute
    // folder keeps the settings file inside the application-data folder on every platform.
    const auto overridden = appDataOverride();
    options.folderName = overridden.isNotEmpty() ? overridden : appDataDirectory().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

juce::File settingsFile()
{
    return createSettingsFileOptions().getDefaultFile();
}
