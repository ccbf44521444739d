#include "IsolationFixture.h"

#include "plugins/RemoteParameter.h"

#include <sstream>
#include <thread>
#include <unistd.h>

namespace IsolatedPlugin
{
const char* const fixtureFormatName = "ZervBridgeFixture";

namespace
{
class Fixture final : public juce::AudioPluginInstance
{
public:
    // Shown as value x 100 with "%" ("70%"); not automatable.
    class Gain final : public juce::AudioParameterFloat
    {
    public:
        Gain()
            : juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f,
                                         juce::AudioParameterFloatAttributes()
                                             .withStringFromValueFunction ([] (float value, int)
                                                                           {
                                                                               std::ostringstream text;
                                                                               text << value * 100.0f;
                                                                               return juce::String (text.str()) + "%";
                                                                           })
                                             .withValueFromStringFunction ([] (const juce::String& text)
                                                                           { return text.getFloatValue() / 100.0f; })
                                             .withAutomatable (false))
        {
        }
    };

    class Meter final : public juce::AudioParameterFloat, public ReadOnlyQuery
    {
    public:
        Meter() : juce::AudioParameterFloat (juce::ParameterID { "meter", 1 }, "Meter", juce::NormalisableRange<float> (0.0f, 1.0f), 0.25f) {}
        bool isReadOnly() const override { return true; }
    };

    Fixture() : juce::AudioPluginInstance (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        auto ownedGain = std::make_unique<Gain>();
        gain = ownedGain.get();
        addHostedParameter (std::move (ownedGain));
        addHostedParameter (std::make_unique<Meter>());
    }

    const juce::String getName() const override { return "Bridge fixture"; }

    void prepareToPlay (double rate, int blockSize) override
    {
        if (prepared && preparedRate == rate && preparedBlockSize == blockSize)
            return;
        setRateAndBufferSizeDetails (rate, blockSize);
        preparedRate = rate;
        preparedBlockSize = blockSize;
        prepared = true;
    }

    void releaseResources() override { prepared = false; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (slowNextBlock)
        {
            slowNextBlock = false;
            juce::Thread::sleep (250);
        }

        if (! prepared || buffer.getNumSamples() != preparedBlockSize || preparedRate != getSampleRate())
        {
            buffer.clear();
            return;
        }

        const float level = gain->get() * 0.25f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, buffer.getNumSamples());
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 3; }
    int getCurrentProgram() override { return 0; }
    const juce::String getProgramName (int index) override { return index == 0 ? "Safe" : "Loader crash"; }

    void setCurrentProgram (int index) override
    {
        slowNextBlock = index == 2;
        if (index == 1)
        {
            // A plug-in that takes its process down shortly after a program change.
            std::thread ([]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
                ::_exit (98);
            }).detach();
        }
    }

    void getStateInformation (juce::MemoryBlock& destination) override { destination.replaceAll ("fixture", 7); }
    void setStateInformation (const void*, int) override {}
    void changeProgramName (int, const juce::String&) override {}
    void fillInPluginDescription (juce::PluginDescription&) const override {}

private:
    bool slowNextBlock = false;
    bool prepared = false;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    Gain* gain = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fixture)
};
} // namespace

std::unique_ptr<juce::AudioPluginInstance> createFixtureInstrument()
{
    return std::make_unique<Fixture>();
}

juce::PluginDescription fixtureDescription()
{
    juce::PluginDescription description;
    description.name = "Bridge fixture";
    description.pluginFormatName = fixtureFormatName;
    return description;
}
} // namespace IsolatedPlugin
