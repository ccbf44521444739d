#pragma once

#include <JuceHeader.h>

#include "core/AppData.h"
#include "TestAppData.h"
#include "plugins/PluginScanWorker.h"

namespace velmora::test
{
inline juce::File fixtureVst3Dir()
{
    return juce::File (VELMORA_FIXTURE_VST3_DIR);
}

inline juce::File fixtureBundle (const juce::String& name)
{
    return fixtureVst3Dir().getChildFile (name + ".vst3");
}

// Copies a fixture bundle into a folder, optionally under another bundle name (the library
// inside is renamed with it, as VST3 bundles require).
inline juce::File copyBundle (const juce::String& name, const juce::File& folder, juce::String newName = {})
{
    if (newName.isEmpty())
        newName = name;
    const auto target = folder.getChildFile (newName + ".vst3");
    fixtureBundle (name).copyDirectoryTo (target);
    const auto arch = target.getChildFile ("Contents/x86_64-linux");
    if (newName != name)
        arch.getChildFile (name + ".so").moveFileTo (arch.getChildFile (newName + ".so"));
    return target;
}

// Points the scan worker at the built program for the life of the object, with a time limit.
struct ScopedScanWorker
{
    explicit ScopedScanWorker (int timeoutMs = 45000)
    {
        setScanWorkerExecutable (juce::File (VELMORA_EXECUTABLE));
        setScanWorkerTimeoutMs (timeoutMs);
    }
    ~ScopedScanWorker()
    {
        setScanWorkerExecutable ({});
        setScanWorkerTimeoutMs (45000);
    }
};

inline void writeSetting (const juce::String& key, const juce::String& value)
{
    juce::PropertiesFile settings (createSettingsFileOptions());
    settings.setValue (key, value);
    settings.saveIfNeeded();
}
} // namespace velmora::test
