// The two self-test instruments loaded through PluginHost as real VST3 bundles: the parameter
// fixture's gain shows in every sample, the tone fixture sounds only with notes, and its two
// parameters travel in its state into a fresh instance.

#include "HostedCalls.h"
#include "LoadingSupport.h"

#include "plugins/PluginHost.h"

using namespace velmora::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

class SelfTestInstruments : public AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;

    void SetUp() override
    {
        setScanFolders (juce::File (VELMORA_ZERV_FIXTURE_BUNDLE).getParentDirectory().getFullPathName() + ";"
                        + juce::File (VELMORA_TONE_FIXTURE_BUNDLE).getParentDirectory().getFullPathName());
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const char* bundle)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle);
        EXPECT_EQ (found.size(), 1) << bundle;
        if (found.isEmpty())
            return nullptr;
        juce::String error;
        auto instance = takeInstance (host.loadPlugin (*found[0], rate, blockSize, error));
        EXPECT_NE (instance, nullptr) << error;
        if (instance != nullptr)
            instance->prepareToPlay (rate, blockSize);
        return instance;
    }

    // A fresh instance of the bundle given the source's saved state; null when that failed.
    std::unique_ptr<juce::AudioPluginInstance> copyThroughState (juce::AudioProcessor& source, const char* bundle)
    {
        juce::MemoryBlock state;
        source.getStateInformation (state);
        auto fresh = load (bundle);
        if (fresh == nullptr || ! PluginHost::restorePluginStateSafely (*fresh, state))
            return nullptr;
        return fresh;
    }

    static juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
    {
        for (auto* parameter : processor.getParameters())
            if (parameter->getName (64) == name)
                return parameter;
        return nullptr;
    }

    // Renders blocks, with the MIDI of the first block given.
    static juce::AudioBuffer<float> render (juce::AudioProcessor& processor, int blocks, juce::MidiBuffer firstMidi = {})
    {
        juce::AudioBuffer<float> out (2, blocks * blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> block (2, blockSize);
            block.clear();
            juce::MidiBuffer midi;
            if (b == 0)
                midi = firstMidi;
            processor.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        }
        return out;
    }

    static juce::MidiBuffer noteOn()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        return midi;
    }

    PluginHost host { false };
};

TEST_F (SelfTestInstruments, ParameterFixtureWritesItsGainIntoEverySample)
{
    auto a = load (VELMORA_ZERV_FIXTURE_BUNDLE);
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->getName(), "Zerv Parameter Fixture");
    EXPECT_EQ (a->getNumPrograms(), 2);
    EXPECT_EQ (a->getProgramName (0), "Warm Piano");
    EXPECT_EQ (a->getProgramName (1), "Bright Piano");

    auto* gain = parameterNamed (*a, "Output Gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_NEAR (gain->getValue(), 0.5f, 1.0e-4f);
    gain->setValueNotifyingHost (0.8f);
    const auto out = render (*a, 2); // no MIDI at all
    EXPECT_NEAR (out.getSample (0, 0), 0.08f, 1.0e-4f);
    EXPECT_NEAR (out.getSample (1, 1023), 0.08f, 1.0e-4f);

    // Program and gain come back from the state in a fresh instance.
    a->setCurrentProgram (1);
    auto fresh = copyThroughState (*a, VELMORA_ZERV_FIXTURE_BUNDLE);
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->getCurrentProgram(), 1);
    EXPECT_NEAR (parameterNamed (*fresh, "Output Gain")->getValue(), 0.8f, 1.0e-4f);
}

TEST_F (SelfTestInstruments, ToneFixtureSoundsOnlyWithNotesAndKeepsItsParameters)
{
    auto b = load (VELMORA_TONE_FIXTURE_BUNDLE);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->getName(), "Velmora Tone Fixture");

    EXPECT_EQ (render (*b, 4).getMagnitude (0, 4 * blockSize), 0.0f) << "silent without notes";
    const auto sounding = render (*b, 4, noteOn());
    EXPECT_GT (sounding.getMagnitude (0, 4 * blockSize), 0.01f);

    auto* expression = parameterNamed (*b, "Expression");
    auto* reverb = parameterNamed (*b, "Reverb");
    ASSERT_NE (expression, nullptr);
    ASSERT_NE (reverb, nullptr);
    expression->setValueNotifyingHost (0.37f);
    reverb->setValueNotifyingHost (0.62f);
    auto fresh = copyThroughState (*b, VELMORA_TONE_FIXTURE_BUNDLE);
    ASSERT_NE (fresh, nullptr);
    EXPECT_NEAR (parameterNamed (*fresh, "Expression")->getValue(), 0.37f, 1.0e-4f);
    EXPECT_NEAR (parameterNamed (*fresh, "Reverb")->getValue(), 0.62f, 1.0e-4f);

    // Both act in the audio, and the same input gives the same samples.
    auto plain = load (VELMORA_TONE_FIXTURE_BUNDLE);
    ASSERT_NE (plain, nullptr);
    const auto shaped = render (*fresh, 8, noteOn());
    const auto reference = render (*plain, 8, noteOn());
    EXPECT_NE (shaped.getMagnitude (0, 8 * blockSize), reference.getMagnitude (0, 8 * blockSize));
    EXPECT_NEAR (shaped.getSample (0, 100), reference.getSample (0, 100) * 0.37f, 1.0e-4f) << "Expression scales the level";
    EXPECT_NE (shaped.getSample (0, 3000), reference.getSample (0, 3000) * 0.37f) << "Reverb adds its echo after 50 ms";
    auto twin = copyThroughState (*b, VELMORA_TONE_FIXTURE_BUNDLE);
    ASSERT_NE (twin, nullptr);
    const auto repeat = render (*twin, 8, noteOn());
    for (int i = 0; i < 8 * blockSize; ++i)
        ASSERT_EQ (repeat.getSample (0, i), shaped.getSample (0, i)) << i;
}
} // namespace
