#include "core/RememberedFolder.h"

#include "core/SettingsFile.h"

namespace
{
juce::PropertiesFile::Options rememberedFolderOptions()
{
    auto options = createSettingsFileOptions();
    options.millisecondsBeforeSaving = 200;
    return options;
}
} // namespace

juce::File loadRememberedFolder (const juce::String& key, const juce::File& defaultFolder)
{
    SettingsFile settings (rememberedFolderOptions());
    const auto text = settings.getValue (key).trim();
    if (text.isNotEmpty() && juce::File::isAbsolutePath (text))
    {
        const juce::File folder (text);
        if (folder.isDirectory())
            return folder;
    }
    return defaultFolder;
}

void saveRememberedFolder (const juce::String& key, const juce::File& folder)
{
    if (! folder.isDirectory())
        return;
    SettingsFile settings (rememberedFolderOptions());
    settings.setValue (key, folder.getFullPathName());
    settings.saveIfNeeded();
}
