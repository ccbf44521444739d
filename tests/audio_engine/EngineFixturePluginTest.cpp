#include "EngineTestSupport.h"
#include "HostedCalls.h"

using namespace velmora::test;

// The engine with a real VST3 bundle of tests/fixtures/plugins that faults in its first block.

#ifdef VELMORA_FIXTURE_VST3_DIR
TEST_F (PullEngineTest, CrashingVst3InstrumentIsMutedAndReported)
{
    CapturingLogger log;
    const auto bundle = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Crash In Audio.vst3");
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
    ASSERT_NE (instance, nullptr) << error;
    auto* crashing = instance.get();

    MusicProject project;
    engine->setProject (project);
    auto processors = makeBuiltInProcessors (project);
    ASSERT_TRUE (processors[0]->setInstrumentPlugin (instance, true));
    processors[0]->instrumentPluginId = found[0]->createIdentifierString();
    auto* track = processors[0].get();
    engine->installTrackProcessors (std::move (processors));
    start();
    transport.play();

    render (2);
    EXPECT_TRUE (track->isInstrumentFaulted());
    EXPECT_EQ (instanceOf (track->getInstrumentPlugin()), nullptr);

    const juce::String line ("TrackProcessor: instrument crashed during processBlock - disabled.");
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    while (! log.contains (line) && juce::Time::getMillisecondCounterHiRes() - startMs < 2000.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_TRUE (log.contains (line));
    EXPECT_TRUE (track->getStatusMessage().startsWith ("The instrument crashed during playback"));

    EXPECT_GT (peakOf (render ((int) (1.5 * rate / block))), 0.01f) << "the other tracks keep playing";

    // Replacing the faulted instrument lets it go without destroying it.
    std::unique_ptr<juce::AudioPluginInstance> none;
    EXPECT_TRUE (track->setInstrumentPlugin (none, true));
    EXPECT_TRUE (log.contains ("TrackProcessor: keeping a faulted plug-in isolated instead of destroying it."));
    EXPECT_TRUE (track->getStatusMessage().isEmpty());
    juce::ignoreUnused (crashing);
}
#endif
