// The track processor with real VST3 bundles built by tests/fixtures/plugins, hosted in process
// through JUCE's VST3 format: an instrument that faults in its first block, a working synth and a
// gain insert.

#include "audio/TrackProcessor.h"
#include "HostedCalls.h"
#include "platform/FaultGuard.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#ifdef VELMORA_FIXTURE_VST3_DIR

namespace
{
constexpr double pluginRate = 48000.0;
constexpr int fixtureBlockSize = 512;

class FixturePluginTrack : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;
    juce::VST3PluginFormat format;

    std::unique_ptr<juce::AudioPluginInstance> load (const char* productName)
    {
        const auto bundle = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile (juce::String (productName) + ".vst3");
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        if (found.isEmpty())
            return nullptr;
        juce::String error;
        return format.createInstanceFromDescription (*found[0], pluginRate, fixtureBlockSize, error);
    }
};
} // namespace

TEST_F (FixturePluginTrack, InstrumentFaultingInItsBlockIsContainedAndMuted)
{
    auto instance = load ("Velmora Test Crash In Audio");
    ASSERT_NE (instance, nullptr);
    auto* plugin = instance.get();

    TrackProcessor processor;
    processor.usesBuiltInSynth = false;
    processor.prepareToPlay (pluginRate, fixtureBlockSize);
    ASSERT_TRUE (processor.setInstrumentPlugin (instance, true));

    const auto faultsBefore = FaultGuard::faultCount();
    juce::AudioBuffer<float> buffer (2, fixtureBlockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    for (int block = 0; block < 5; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 0, 0.5f); // the block is cleared, not left with what was there
        processor.renderInstrument (buffer, midi);
        processor.processEffects (buffer);
        EXPECT_EQ (buffer.getMagnitude (0, fixtureBlockSize), 0.0f);
    }

    EXPECT_EQ (FaultGuard::faultCount(), faultsBefore + 1); // called once, never again
    EXPECT_EQ (FaultGuard::lastFaultSignal(), SIGSEGV);
    EXPECT_TRUE (processor.isInstrumentFaulted());
    EXPECT_EQ (processor.takeFaultFlags(), (juce::uint32) TrackProcessor::instrumentCrashedBit);
    EXPECT_EQ (instanceOf (processor.getInstrumentPlugin()), nullptr);

    // Replacing it lets the faulted instance go without calling or destroying it.
    std::unique_ptr<juce::AudioPluginInstance> none;
    EXPECT_TRUE (processor.setInstrumentPlugin (none, true));
    EXPECT_TRUE (processor.takeReleasedPlugins().empty());
    (void) plugin;
}

TEST_F (FixturePluginTrack, SynthAndGainInsertPlayThroughTheChain)
{
    auto synth = load ("Velmora Test Synth");
    auto gain = load ("Velmora Test Gain");
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (gain, nullptr);

    TrackProcessor processor;
    processor.prepareToPlay (pluginRate, fixtureBlockSize);
    processor.volume = 1.0f;
    ASSERT_TRUE (processor.setInstrumentPlugin (synth, true));
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> inserts;
    inserts.push_back (std::move (gain));
    processor.rebuildInsertEffects (std::move (inserts));
    EXPECT_FALSE (processor.isInsertEffectDisabled (0));

    const auto faultsBefore = FaultGuard::faultCount();
    juce::AudioBuffer<float> buffer (2, fixtureBlockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 10);
    float peak = 0.0f;
    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        processor.renderInstrument (buffer, midi);
        processor.processEffects (buffer);
        midi.clear();
        peak = juce::jmax (peak, buffer.getMagnitude (0, fixtureBlockSize));
    }

    EXPECT_GT (peak, 0.01f);
    EXPECT_EQ (FaultGuard::faultCount(), faultsBefore);
    EXPECT_EQ (processor.faultFlags.load(), 0u);
    EXPECT_GT (processor.rmsLevel, 0.0f);
    processor.releaseResources();
}

#endif
