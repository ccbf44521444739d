#include "selftest/InstrumentPickerSmoke.h"

#include "editor/MainComponent.h"
#include "platform/DisplayAccess.h"
#include "plugins/PluginHost.h"
#include "ui/JapaneseLookAndFeel.h"

#include <iostream>

namespace
{
// "BBC Symphony Orchestra", then "Instrument 01" to "Instrument 23".
juce::PluginDescription pickerFixtureInstrument (int number)
{
    juce::PluginDescription d;
    d.name = number == 0 ? juce::String ("BBC Symphony Orchestra") : "Instrument " + juce::String (number).paddedLeft ('0', 2);
    d.descriptiveName = d.name;
    d.manufacturerName = "Audio Library";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "picker-fixture-" + juce::String (number);
    d.isInstrument = true;
    return d;
}
} // namespace

int instrumentPickerSmokeExitCode (const juce::File& resultFile)
{
    return resultFile.existsAsFile() && resultFile.loadFileAsString() == "PASS" ? 0 : 1;
}

int runInstrumentPickerSmoke()
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("VELMORA_PICKER_SMOKE_DIR", {});
    if (folder.isEmpty() || ! juce::File::isAbsolutePath (folder))
    {
        std::cout << "instrument-picker-smoke: set VELMORA_PICKER_SMOKE_DIR to an absolute folder" << std::endl;
        return 1;
    }
    if (! isWindowDisplayAvailable())
    {
        std::cout << "instrument-picker-smoke: no display" << std::endl;
        return 1;
    }

    const auto resultFile = juce::File (folder).getChildFile ("result.txt");
    // A verdict left by an earlier run must not count for this one.
    resultFile.deleteFile();

    {
        JapaneseLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        {
            auto editor = std::make_unique<MainComponent> (false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

            for (int number = 0; number < 24; ++number)
                editor->getPluginHost().knownPlugins.addType (pickerFixtureInstrument (number));

            editor->showChangeInstrumentDialog (0, false);
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    return instrumentPickerSmokeExitCode (resultFile);
}
