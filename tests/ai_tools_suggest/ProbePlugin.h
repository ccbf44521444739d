#pragma once

#include <JuceHeader.h>

namespace velmora::test
{
// An in-process plug-in with a unit-labelled float, a four-step choice, a meter and named programs.
class ProbePlugin final : public juce::AudioPluginInstance
{
public:
    ProbePlugin()
    {
        // AudioPluginInstance hides addParameter from hosted-plug-in code; a test stand-in may use it.
        auto& processor = static_cast<juce::AudioProcessor&> (*this);
        processor.addParameter (cutoff = new juce::AudioParameterFloat (juce::ParameterID ("cutoff", 1), "Cutoff",
                                                                        juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f,
                                                                        juce::AudioParameterFloatAttributes().withLabel ("Hz")));
        processor.addParameter (new juce::AudioParameterChoice (juce::ParameterID ("wave", 1), "Wave",
                                                                { "Sine", "Saw", "Square", "Noise" }, 0));
        processor.addParameter (new juce::AudioParameterFloat (juce::ParameterID ("meter", 1), "Meter",
                                                               juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f,
                                                               juce::AudioParameterFloatAttributes().withCategory (
                                                                   juce::AudioProcessorParameter::outputMeter)));
    }
    const juce::String getName() const override { return "Probe"; }
    int getNumPrograms() override { return programs.size(); }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override { currentProgram = index; }
    const juce::String getProgramName (int index) override { return programs[index]; }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = "Probe";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/plugins/Probe.vst3";
        d.uniqueId = d.deprecatedUid = 7;
    }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioParameterFloat* cutoff = nullptr;
    juce::StringArray programs { "Default" };
    int currentProgram = 0;
};
} // namespace velmora::test
