#include "AppData.h"

#include <cstdlib>
#include <mutex>

namespace
{
const char* const settingsFileName = "Velmora.settings";

juce::String appDataOverride()
{
    const char* value = std::getenv ("VELMORA_APPDATA");
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

// True when JUCE's PropertiesFile can load the file (its XML layout, or its binary layouts, which it
// tries first). A missing or empty file holds nothing and counts as loadable.
bool settingsFileIsLoadable (const juce::File& file)
{
    if (! file.exists() || file.getSize() == 0)
        return true;

    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        const auto magic = in.readInt();
        if (magic == (int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P')
            || magic == (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'))
            return true;
    }

    return juce::parseXMLIfTagMatches (file, "PROPERTIES") != nullptr;
}

// PropertiesFile reads an unreadable file as empty and its next save replaces the file with only the
// keys set since, silently dropping everything the file held. So before anyone opens it, a file that
// cannot be loaded is moved aside whole (never deleted) and the program starts from the defaults.
void setAsideUnloadableSettingsFile (const juce::File& file)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock (mutex);

    if (settingsFileIsLoadable (file))
        return;

    auto kept = file.getSiblingFile (juce::String (settingsFileName) + ".unreadable");
    for (int n = 2; kept.exists(); ++n)
        kept = file.getSiblingFile (juce::String (settingsFileName) + ".unreadable." + juce::String (n));

    if (file.moveFileTo (kept))
        juce::Logger::writeToLog ("[Settings] " + file.getFullPathName() + " could not be read; kept as "
                                  + kept.getFileName() + ", settings start from their defaults");
    else
        juce::Logger::writeToLog ("[Settings] " + file.getFullPathName()
                                  + " could not be read and could not be set aside; it is left untouched");
}
} // namespace

juce::File appDataDirectory()
{
    const auto overridden = appDataOverride();

    // The variable is taken unchanged; a relative value is resolved against the working directory
    // here and for the settings file alike, so both always name the same folder.
    if (overridden.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (overridden);

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Velmora");
}

juce::PropertiesFile::Options createSettingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Velmora";
    options.filenameSuffix = ".settings";
    // On Linux JUCE puts a relative folder name straight into the home folder (~/Velmora); the absolute
    // application-data folder keeps the file at appDataDirectory()/Velmora.settings on every platform.
    options.folderName = appDataDirectory().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    setAsideUnloadableSettingsFile (options.getDefaultFile());
    return options;
}

juce::File settingsFile()
{
    return appDataDirectory().getChildFile (settingsFileName);
}
