#pragma once

// In-memory plug-ins for the parameter tools' tests: the "Velmora Param Probe" fixture's
// parameters without a bundle, a plug-in whose parameters have no hosted ids, and one whose only
// parameter reads back a little off what was written.

#include "ParamProbeParameters.h"

#include <JuceHeader.h>

namespace velmora::test
{
class InMemoryPlugin : public juce::AudioPluginInstance
{
public:
    explicit InMemoryPlugin (juce::String pluginName)
        : juce::AudioPluginInstance (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (std::move (pluginName))
    {
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = name;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/memory/" + name + ".vst3";
        d.uniqueId = d.deprecatedUid = uid;
        d.isInstrument = true;
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override { fixtures::probe::writeState (*this, destination); }
    void setStateInformation (const void* data, int size) override { fixtures::probe::readState (*this, data, size); }

    juce::String name;
    int uid = 0x50726f62;
};

class InMemoryProbe final : public InMemoryPlugin
{
public:
    InMemoryProbe() : InMemoryPlugin ("Velmora Param Probe") { fixtures::probe::addParameters (*this); }
};

// A parameter without a hosted id: its key is "index:<position>".
class PlainParameter final : public juce::AudioProcessorParameter
{
public:
    explicit PlainParameter (juce::String parameterName) : name (std::move (parameterName)) {}
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return (float) fixtures::probe::leadingNumber (text); }

    juce::String name;
    float value = 0.0f;
};

class PlainPlugin final : public InMemoryPlugin
{
public:
    explicit PlainPlugin (int count) : InMemoryPlugin ("Plain")
    {
        for (int i = 0; i < count; ++i)
            static_cast<juce::AudioProcessor&> (*this).addParameter (new PlainParameter ("Plain " + juce::String (i)));
    }
};

// Reads back what was written plus offset.
class OffsetParameter final : public fixtures::probe::ProbeParameter
{
public:
    OffsetParameter() : ProbeParameter ("offset", "Offset", 0.0f) {}
    float getValue() const override { return value + offset; }
    float offset = 0.0f;
};

class OffsetPlugin final : public InMemoryPlugin
{
public:
    OffsetPlugin() : InMemoryPlugin ("Offset") { static_cast<juce::AudioProcessor&> (*this).addParameter (parameter = new OffsetParameter()); }
    OffsetParameter* parameter = nullptr;
};
} // namespace velmora::test
