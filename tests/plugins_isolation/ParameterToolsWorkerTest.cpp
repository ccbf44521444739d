#include <JuceHeader.h>
#include "HostedCalls.h"
#include <gtest/gtest.h>

#include "ai/tools/PluginParameterAccess.h"
#include "plugins/IsolatedPluginProxy.h"

// The AI parameter tools on a plug-in hosted in the worker process: the write is confirmed there.
namespace
{
TEST (Vst3Worker, ParameterToolsWriteThroughTheWorker)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VELMORA_PARAM_FIXTURE_VST3_DIR).getChildFile ("Velmora Param Probe.vst3").getFullPathName());
    ASSERT_EQ (found.size(), 1) << "fixture bundles not built";

    juce::String error;
    auto proxy = IsolatedPlugin::createIsolatedPlugin (*found[0], 48000.0, 512, error);
    ASSERT_NE (proxy, nullptr) << error;

    const auto page = listPluginParameters (Lent (*proxy).get(), "Mix", 0, 8);
    ASSERT_EQ (page["matched"], juce::var (1));
    const auto mix = page["parameters"][0]["parameterId"].toString();
    EXPECT_EQ (page["parameters"][0]["text"].toString(), "50%");

    auto* change = new juce::DynamicObject();
    change->setProperty ("parameterId", mix);
    change->setProperty ("text", "25");
    juce::Array<juce::var> request { juce::var (change) };

    PluginParameterChangeList changes;
    ASSERT_TRUE (applyPluginParameterChanges (Lent (*proxy).get(), proxy->getPluginDescription().createIdentifierString(), request, changes).wasOk());
    juce::Array<juce::var> changed;
    const auto written = writePluginParameterValues (changes, changed, &Lent (*proxy).get());
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
    ASSERT_EQ (changed.size(), 1);
    EXPECT_EQ (changed[0]["text"].toString(), "25%");
    EXPECT_NEAR ((double) changed[0]["value"], 0.25, 1e-6);
}
} // namespace
