#include "export/ExportFileName.h"

#include "core/Localisation.h"

juce::String sanitiseExportFileName (const juce::String& name)
{
    auto result = name.trim();
    if (result.isEmpty())
        return uiText ("Untitled", "無題");

    for (const auto c : juce::String ("\\/:*?\"<>|\r\n\t"))
        result = result.replaceCharacter (c, '_');

    result = result.trim();
    while (result.contains ("  "))
        result = result.replace ("  ", " ");
    return result;
}
