#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestAppData.h"

#include <cmath>

// The fixture VST3 bundles built by tests/fixtures/plugins, loaded through JUCE's VST3 hosting.

namespace
{
const juce::File fixtureFolder { VELMORA_FIXTURE_VST3_DIR };

juce::File bundle (const char* productName)
{
    return fixtureFolder.getChildFile (juce::String (productName) + ".vst3");
}

class FixturePlugins : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;
    juce::VST3PluginFormat format;

    juce::PluginDescription describe (const char* productName)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle (productName).getFullPathName());
        EXPECT_EQ (found.size(), 1) << productName;
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::PluginDescription& d)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (d, 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static float renderNote (juce::AudioPluginInstance& synth)
    {
        synth.setPlayConfigDetails (0, 2, 48000.0, 512);
        synth.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 10);
        float peak = 0.0f;
        for (int block = 0; block < 4; ++block)
        {
            audio.clear();
            synth.processBlock (audio, midi);
            midi.clear();
            peak = juce::jmax (peak, audio.getMagnitude (0, 0, 512), audio.getMagnitude (1, 0, 512));
        }
        synth.releaseResources();
        return peak;
    }
};
} // namespace

TEST_F (FixturePlugins, EveryBundleIsFoundInTheBuildFolder)
{
    ASSERT_TRUE (fixtureFolder.isDirectory()) << fixtureFolder.getFullPathName();
    const auto files = format.searchPathsForPlugins (juce::FileSearchPath (fixtureFolder.getFullPathName()), false, false);
    for (const auto* name : { "Velmora Test Synth", "Velmora Test Gain", "Velmora Test Crash On Load",
                              "Velmora Test Crash In Audio", "Velmora Test Hang On Scan" })
    {
        EXPECT_TRUE (files.contains (bundle (name).getFullPathName())) << name;
        EXPECT_TRUE (bundle (name).getChildFile ("Contents/x86_64-linux").getChildFile (juce::String (name) + ".so").existsAsFile()) << name;
    }
}

TEST_F (FixturePlugins, InstrumentAndEffectAreDescribed)
{
    const auto synth = describe ("Velmora Test Synth");
    EXPECT_EQ (synth.name, "Velmora Test Synth");
    EXPECT_EQ (synth.manufacturerName, "Velmora");
    EXPECT_EQ (synth.pluginFormatName, "VST3");
    EXPECT_TRUE (synth.isInstrument);

    const auto gain = describe ("Velmora Test Gain");
    EXPECT_EQ (gain.name, "Velmora Test Gain");
    EXPECT_FALSE (gain.isInstrument);
    EXPECT_NE (gain.uniqueId, synth.uniqueId);
}

TEST_F (FixturePlugins, InstrumentRendersANoteWithProgramsAndState)
{
    auto synth = instantiate (describe ("Velmora Test Synth"));
    ASSERT_NE (synth, nullptr);

    EXPECT_GE (synth->getNumPrograms(), 16);
    EXPECT_EQ (synth->getProgramName (0), "Warm Sine");
    EXPECT_EQ (synth->getProgramName (19), "Last Square");
    EXPECT_GT (renderNote (*synth), 0.05f);

    // Silence without notes.
    synth->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer none;
    audio.clear();
    synth->processBlock (audio, none);
    EXPECT_EQ (audio.getMagnitude (0, 512), 0.0f);
    synth->releaseResources();

    synth->setCurrentProgram (5);
    EXPECT_EQ (synth->getCurrentProgram(), 5);
    juce::MemoryBlock state;
    synth->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = instantiate (describe ("Velmora Test Synth"));
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (second->getCurrentProgram(), 5);
}

TEST_F (FixturePlugins, EffectExposesItsParameters)
{
    auto gain = instantiate (describe ("Velmora Test Gain"));
    ASSERT_NE (gain, nullptr);

    juce::StringArray names;
    for (auto* p : gain->getParameters())
        names.add (p->getName (32));
    EXPECT_TRUE (names.contains ("Gain")) << names.joinIntoString (",");
    EXPECT_TRUE (names.contains ("Mute"));
    EXPECT_TRUE (names.contains ("Mode"));

    gain->setPlayConfigDetails (2, 2, 48000.0, 256);
    gain->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            audio.setSample (ch, i, 0.25f);
    juce::MidiBuffer midi;
    gain->processBlock (audio, midi);
    EXPECT_NEAR (audio.getSample (0, 100), 0.25f, 1.0e-4f); // unity by default
    gain->releaseResources();
}
