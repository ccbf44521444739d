#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

namespace velmora::test
{
inline void fillSine (juce::AudioBuffer<float>& buffer, int channel, double frequency, double rate, float amplitude, juce::int64 startSample = 0)
{
    auto* data = buffer.getWritePointer (channel);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        data[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) (startSample + i) / rate);
}

// Pitch of a periodic signal from the peak of its normalised autocorrelation, refined by a parabola.
inline double estimateFrequency (const std::vector<float>& x, double rate, int minLag, int maxLag)
{
    auto correlation = [&x] (int lag)
    {
        double sum = 0.0, e0 = 0.0, e1 = 0.0;
        for (size_t i = 0; i + (size_t) lag < x.size(); ++i)
        {
            sum += (double) x[i] * x[i + (size_t) lag];
            e0 += (double) x[i] * x[i];
            e1 += (double) x[i + (size_t) lag] * x[i + (size_t) lag];
        }
        return sum / std::sqrt (e0 * e1 + 1e-30);
    };

    int best = minLag;
    double bestValue = -2.0;
    std::vector<double> values ((size_t) (maxLag + 2));
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
        values[(size_t) lag - (size_t) (minLag - 1)] = correlation (lag);
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        const auto v = values[(size_t) (lag - minLag + 1)];
        if (v > bestValue)
        {
            bestValue = v;
            best = lag;
        }
    }

    const auto a = values[(size_t) (best - minLag)];
    const auto b = values[(size_t) (best - minLag + 1)];
    const auto c = values[(size_t) (best - minLag + 2)];
    const auto denominator = a - 2.0 * b + c;
    const auto offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return rate / ((double) best + offset);
}

// A minimal in-process plug-in for the tests: counts its calls, records the MIDI it receives and
// runs an optional body inside processBlock.
class TestPlugin : public juce::AudioPluginInstance
{
public:
    explicit TestPlugin (int numOutputs = 2, int numInputs = 0)
        : juce::AudioPluginInstance (makeBuses (numInputs, numOutputs))
    {
    }

    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> body;
    std::atomic<int> processCalls { 0 };
    std::atomic<int> prepareCalls { 0 };
    std::atomic<int> releaseCalls { 0 };
    std::vector<juce::MidiMessage> received;
    std::atomic<bool>* destroyed = nullptr;

    ~TestPlugin() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }

    const juce::String getName() const override { return "Test Plugin"; }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = getName();
        d.pluginFormatName = "Test";
        d.fileOrIdentifier = "test-plugin";
    }
    std::function<void()> onPrepare;
    void prepareToPlay (double, int) override
    {
        ++prepareCalls;
        if (onPrepare)
            onPrepare();
    }
    void releaseResources() override { ++releaseCalls; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++processCalls;
        for (const auto m : midi)
            received.push_back (m.getMessage());
        if (body)
            body (buffer, midi);
    }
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
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override { return fixedLayout == false; }

    bool fixedLayout = false;

private:
    static BusesProperties makeBuses (int numInputs, int numOutputs)
    {
        BusesProperties buses;
        if (numInputs > 0)
            buses = buses.withInput ("In", juce::AudioChannelSet::canonicalChannelSet (numInputs), true);
        if (numOutputs > 0)
            buses = buses.withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (numOutputs), true);
        return buses;
    }
};
} // namespace velmora::test
