#include "settings/SettingsSelfTestSupport.h"

#include "core/Localisation.h"

#include <cstdio>

void reportSettingsCheck (bool& allPassed, const juce::String& name, bool passed)
{
    std::fputs (passed ? "PASS " : "FAIL ", stdout);
    std::fputs (name.toRawUTF8(), stdout);
    std::fputs ("\n", stdout);
    std::fflush (stdout);
    allPassed = allPassed && passed;
}

bool saveSettingsSnapshotPng (juce::Component& component, const juce::File& file)
{
    return writeSettingsSnapshotPng (component, file) == SettingsSnapshotWrite::written;
}

SettingsSnapshotWrite writeSettingsSnapshotPng (juce::Component& component, const juce::File& file)
{
    auto stream = file.createOutputStream (32768);
    if (stream == nullptr)
        return SettingsSnapshotWrite::fileNotOpened;

    // An existing longer file would otherwise keep its tail after the new PNG.
    stream->setPosition (0);
    stream->truncate();

    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    juce::PNGImageFormat png;
    const bool written = png.writeImageToStream (image, *stream);
    stream->flush();
    return written && stream->getStatus().wasOk() ? SettingsSnapshotWrite::written : SettingsSnapshotWrite::writeFailed;
}

juce::Component* findComponentById (juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findComponentById (*child, id))
            return found;
    return nullptr;
}

void inspectAudioSettingsTree (juce::Component& root, AudioSettingsInspection& result)
{
    if (auto* label = dynamic_cast<juce::Label*> (&root))
    {
        const auto text = label->getText (false);
        for (const char* phrase : { "sample rate", "audio buffer size", "driver format", "active input", "active output" })
            if (text.containsIgnoreCase (phrase))
                result.detailTextSeen = true;
        if (text.contains ("441 samples"))
            result.detailTextSeen = true;
    }

    if (auto* button = dynamic_cast<juce::TextButton*> (&root))
    {
        if (button->getComponentID() == "audioDriverSettings")
        {
            result.driverSettingsButton = button;
            result.driverSettingsButtonMatches = button->isVisible() && button->getWidth() == 232 && button->getHeight() == 32
                                                 && button->getButtonText() == uiText ("Open Driver Settings", "ドライバー設定を開く");
        }
    }

    if (auto* box = dynamic_cast<juce::ComboBox*> (&root))
    {
        const auto id = box->getComponentID();
        if (id == "audioDeviceType")
            result.deviceTypeBox = box;
        else if (id == "audioOutputDevice")
            result.outputDeviceBox = box;
        else if (id == "audioInputDevice")
            result.inputDeviceBox = box;
    }

    for (auto* child : root.getChildren())
        inspectAudioSettingsTree (*child, result);
}
