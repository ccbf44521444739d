#pragma once

#include "LogCapture.h"
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestAppData.h"

#include "core/AppData.h"
#include "core/SessionMarker.h"
#include "platform/FaultGuard.h"

#include <mutex>

namespace velmora::test
{
const juce::File fixtureFolder { VELMORA_FIXTURE_VST3_DIR };

inline juce::File fixtureBundle (const char* productName)
{
    return fixtureFolder.getChildFile (juce::String (productName) + ".vst3");
}

inline void setScanFolders (const juce::String& folders)
{
    juce::PropertiesFile settings (createSettingsFileOptions());
    settings.setValue ("plugins.vstFolders", folders);
    settings.saveIfNeeded();
}

// Reads a bundle's description without loading it through the host (the crash fixture is
// described with its fault switched off).
inline juce::PluginDescription describeFixture (const char* productName)
{
    ScopedEnv safe ("VELMORA_FIXTURE_CRASH_DISABLED", "1");
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fixtureBundle (productName).getFullPathName());
    EXPECT_EQ (found.size(), 1) << productName;
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

inline juce::StringArray activityLogLines()
{
    juce::StringArray lines;
    lines.addLines (pluginActivityLogFile().loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}


// A genuine invalid write, as a misbehaving plug-in would make; read at run time so that the
// compiler keeps the store.
inline volatile std::uintptr_t nullAddress = 0;
[[gnu::noinline]] inline void faultNow()
{
    *reinterpret_cast<volatile int*> (nullAddress) = 1;
}
} // namespace velmora::test
