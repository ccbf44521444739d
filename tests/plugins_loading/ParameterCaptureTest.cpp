// The parameter value map: keys, skipped parameters, the apply tolerance, and a round trip through
// the fixture instrument.

#include "HostedCalls.h"
#include "LoadingSupport.h"

#include "plugins/ParameterCapture.h"
#include "plugins/PluginHost.h"
#include "plugins/RemoteParameter.h"

#include <limits>

using namespace velmora::test;

namespace
{
// A parameter without an ID (keyed by index) that counts plain writes.
class PlainParameter final : public juce::AudioProcessorParameter
{
public:
    PlainParameter (juce::String parameterName, float initial, Category c = genericParameter)
        : name (std::move (parameterName)), value (initial), category (c) {}

    float getValue() const override { return value; }
    void setValue (float v) override
    {
        value = v;
        ++writes;
    }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int) const override { return name; }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String&) const override { return 0.0f; }
    Category getCategory() const override { return category; }

    juce::String name;
    float value;
    Category category;
    int writes = 0;
};

// A hosted parameter that reports itself read-only, as the isolated worker's parameters can.
class ReadOnlyHostedParameter final : public juce::HostedAudioProcessorParameter, public IsolatedPlugin::ReadOnlyQuery
{
public:
    float getValue() const override { return 0.5f; }
    void setValue (float) override { ++writes; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int) const override { return "Level meter"; }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String&) const override { return 0.0f; }
    juce::String getParameterID() const override { return "readOnly"; }
    bool isReadOnly() const override { return true; }
    int writes = 0;
};

class ParameterProcessor final : public juce::AudioProcessor
{
public:
    template <typename P>
    P* add (P* parameter)
    {
        addParameter (parameter);
        return parameter;
    }

    const juce::String getName() const override { return "Parameters"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

using Category = juce::AudioProcessorParameter::Category;
} // namespace

TEST (ParameterCapture, KeysAndSkippedParameters)
{
    ParameterProcessor processor;
    processor.add (new juce::AudioParameterFloat (juce::ParameterID { "cutoff", 1 }, "Cutoff", 0.0f, 1.0f, 0.25f));
    processor.add (new PlainParameter ("Meter", 0.7f, Category::outputMeter));
    processor.add (new PlainParameter ("NaN", std::numeric_limits<float>::quiet_NaN()));
    processor.add (new PlainParameter ("Plain", 1.0f));
    processor.add (new PlainParameter ("Above", 1.5f));
    processor.add (new PlainParameter ("Input gain", 0.3f, Category::inputGain));
    processor.add (new ReadOnlyHostedParameter());
    processor.add (new PlainParameter ("Reduction", 0.1f, Category::compressorLimiterGainReductionMeter));

    const ParameterValueMap expected { { "cutoff", 0.25f }, { "index:3", 1.0f }, { "index:5", 0.3f } };
    EXPECT_EQ (capturePluginParameterValues (processor), expected);

    ParameterProcessor meters;
    for (auto category : { Category::inputMeter, Category::outputMeter, Category::expanderGateGainReductionMeter,
                           Category::analysisMeter, Category::otherMeter })
        meters.add (new PlainParameter ("m", 0.5f, category));
    EXPECT_TRUE (capturePluginParameterValues (meters).empty());
}

TEST (ParameterCapture, ApplyWritesOnlyRealDifferencesAndFollowsIndexKeys)
{
    ParameterProcessor processor;
    auto* a = processor.add (new PlainParameter ("A", 0.5f));
    auto* b = processor.add (new PlainParameter ("B", 0.5f));
    auto* c = processor.add (new PlainParameter ("C", 0.5f));
    auto* d = processor.add (new PlainParameter ("D", 0.5f));
    auto* readOnly = processor.add (new ReadOnlyHostedParameter());

    applyPluginParameterValues (processor, { { "index:0", 0.5000005f },
                                             { "index:1", 0.500002f },
                                             { "index:2", std::numeric_limits<float>::infinity() },
                                             { "index:3", 0.9f },
                                             { "readOnly", 0.1f },
                                             { "unknown", 0.2f } });
    EXPECT_EQ (a->writes, 0);
    EXPECT_EQ (b->writes, 1);
    EXPECT_FLOAT_EQ (b->value, 0.500002f);
    EXPECT_EQ (c->writes, 0);
    EXPECT_FLOAT_EQ (d->value, 0.9f);
    EXPECT_EQ (readOnly->writes, 0);

    // Applying what was just captured changes nothing.
    const auto captured = capturePluginParameterValues (processor);
    applyPluginParameterValues (processor, captured);
    EXPECT_EQ (a->writes + b->writes + c->writes + d->writes, 2);

    // Index keys follow the position: another processor's parameter 3 gets the value.
    ParameterProcessor reordered;
    reordered.add (new PlainParameter ("D", 0.0f));
    reordered.add (new PlainParameter ("C", 0.0f));
    reordered.add (new PlainParameter ("B", 0.0f));
    auto* third = reordered.add (new PlainParameter ("A", 0.0f));
    applyPluginParameterValues (reordered, captured);
    EXPECT_FLOAT_EQ (third->value, 0.9f);
}

class FixtureParameters : public AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;
};

TEST_F (FixtureParameters, FixtureInstrumentValuesCarryOverToAFreshInstance)
{
    setScanFolders (fixtureFolder.getFullPathName());
    PluginHost host (false);
    const auto description = describeFixture ("Velmora Test Synth");
    juce::String error;
    auto original = takeInstance (host.loadPlugin (description, 48000.0, 512, error));
    auto fresh = takeInstance (host.loadPlugin (description, 48000.0, 512, error));
    ASSERT_NE (original, nullptr) << error;
    ASSERT_NE (fresh, nullptr) << error;

    for (auto* parameter : original->getParameters())
        parameter->setValue (parameter->getName (32) == "Gain" ? 0.8f : 1.0f);

    // VST3 parameters are keyed by the IDs the plug-in reports.
    juce::String gainKey;
    const auto& parameters = original->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getName (32) == "Gain")
            gainKey = parameterValueKey (*parameters[i], i);
    ASSERT_TRUE (gainKey.isNotEmpty());
    EXPECT_FALSE (gainKey.startsWith ("index:"));

    const auto values = capturePluginParameterValues (*original);
    ASSERT_EQ (values.count (gainKey), 1u);
    EXPECT_NEAR (values.at (gainKey), 0.8f, 1e-6f);

    applyPluginParameterValues (*fresh, values);
    EXPECT_EQ (capturePluginParameterValues (*fresh), values);
}
