#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestAppData.h"

#include "plugins/IsolationSmoke.h"
#include "plugins/PluginHost.h"

// The installed-instrument self-test, run here on a fixture bundle that the known-plugin list names.

namespace
{
class InstalledSmoke : public velmora::test::AppDataTest
{
protected:
    static juce::PluginDescription testSynth()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3").getFullPathName());
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }
};

TEST_F (InstalledSmoke, FindsTheInstrumentByNameAmongKnownPluginsAndPasses)
{
    const auto synth = testSynth();
    ASSERT_TRUE (synth.name.isNotEmpty()) << "fixture bundles not built";
    {
        PluginHost host (true);
        host.loadPluginList();
        host.knownPlugins.addType (synth);
        ASSERT_TRUE (host.savePluginList());
    }

    EXPECT_EQ (IsolatedPlugin::runInstalledIsolationSmokeByName ("velmora test synth"), 0);
    EXPECT_EQ (IsolatedPlugin::runInstalledIsolationSmokeByName ("SampleTank 4"), 8);
}

TEST_F (InstalledSmoke, WithoutAKnownListTheInstrumentIsNotInstalled)
{
    EXPECT_EQ (IsolatedPlugin::runInstalledIsolationSmokeByName ("Loopcloud Drum"), 8);
}

TEST_F (InstalledSmoke, PlugInThatCannotLoadFailsWithCode1)
{
    auto broken = testSynth();
    ASSERT_TRUE (broken.name.isNotEmpty());
    broken.fileOrIdentifier = appData().getChildFile ("Missing.vst3").getFullPathName();
    EXPECT_EQ (IsolatedPlugin::runInstalledIsolationSmoke (broken), 1);
}
} // namespace
