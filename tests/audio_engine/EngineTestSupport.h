#pragma once

#include "LogCapture.h"
#include "TestAppData.h"

#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiEngine.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

namespace velmora::test
{
using CapturingLogger = LogCapture;

// An in-process instrument or effect for the engine tests: a fixed state block, optional parameters
// and a body run inside processBlock.
class ScriptedPlugin : public juce::AudioPluginInstance
{
public:
    explicit ScriptedPlugin (juce::String pluginName = "Scripted", int numInputs = 2, int numOutputs = 2)
        : juce::AudioPluginInstance (makeBuses (numInputs, numOutputs)), name (std::move (pluginName))
    {
    }

    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> body;
    juce::MemoryBlock state;
    std::atomic<int> processCalls { 0 };
    std::atomic<bool>* destroyed = nullptr;

    ~ScriptedPlugin() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }

    const juce::String getName() const override { return name; }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = name;
        d.pluginFormatName = "Test";
        d.fileOrIdentifier = "test:" + name;
    }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++processCalls;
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
    void getStateInformation (juce::MemoryBlock& block) override { block = state; }
    void setStateInformation (const void* data, int size) override { state = juce::MemoryBlock (data, (size_t) size); }
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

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

    juce::String name;
};

// A processor for each track, the way the rebuild sets up built-in synth tracks.
inline std::vector<std::unique_ptr<TrackProcessor>> makeBuiltInProcessors (const MusicProject& project)
{
    std::vector<std::unique_ptr<TrackProcessor>> processors;
    for (const auto& track : project.tracks)
    {
        auto processor = std::make_unique<TrackProcessor>();
        processor->trackId = track.id;
        processor->muted = track.muted;
        processor->soloed = track.solo;
        processor->volume = track.volume;
        processor->pan = track.pan;
        if (track.role == "drums" || track.instrument.midiChannel == 10)
            processor->setBuiltInProgram (128);
        else if (track.instrument.gmProgram >= 0)
            processor->setBuiltInProgram (track.instrument.gmProgram);
        processors.push_back (std::move (processor));
    }
    return processors;
}

// An engine in pull mode: a headless device at 44100 Hz / 512 samples handed to the engine, and
// blocks pulled by the test itself.
class PullEngineTest : public AppDataTest
{
protected:
    static constexpr double rate = 44100.0;
    static constexpr int block = 512;

    void SetUp() override
    {
        scheduler.setTransportClock (&transport);
        engine = std::make_unique<AudioEngine> (false);
        engine->transport = &transport;
        engine->midiOutputScheduler = &scheduler;
    }

    void TearDown() override { engine.reset(); }

    void start() { engine->audioDeviceAboutToStart (&device); }

    // A song of one track whose instrument is a scripted plug-in of this name, installed, and the
    // device started: the plug-in (the engine owns it), whose body the test sets while no block
    // runs; null when the instrument could not be set.
    ScriptedPlugin* startWithScriptedInstrument (const juce::String& name)
    {
        MusicProject project;
        project.tracks.resize (1);
        engine->setProject (project);
        auto processor = std::make_unique<TrackProcessor>();
        processor->trackId = project.tracks[0].id;
        std::unique_ptr<juce::AudioPluginInstance> plugin = std::make_unique<ScriptedPlugin> (name, 0, 2);
        auto* scripted = static_cast<ScriptedPlugin*> (plugin.get());
        if (! processor->setInstrumentPlugin (plugin, true))
            return nullptr;
        std::vector<std::unique_ptr<TrackProcessor>> list;
        list.push_back (std::move (processor));
        engine->installTrackProcessors (std::move (list));
        start();
        return scripted;
    }

    // Pulls blocks and returns the stereo device output.
    juce::AudioBuffer<float> render (int numBlocks, int numOutputs = 2)
    {
        juce::AudioBuffer<float> out (2, numBlocks * block);
        out.clear();
        for (int b = 0; b < numBlocks; ++b)
        {
            float* channels[2] = { out.getWritePointer (0, b * block), out.getWritePointer (1, b * block) };
            engine->audioDeviceIOCallbackWithContext (nullptr, 0, channels, numOutputs, block, {});
        }
        return out;
    }

    static float peakOf (const juce::AudioBuffer<float>& buffer, int start = 0, int length = -1)
    {
        if (length < 0)
            length = buffer.getNumSamples() - start;
        return juce::jmax (buffer.getMagnitude (0, start, length), buffer.getMagnitude (1, start, length));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TransportState transport;
    MidiOutputScheduler scheduler;
    HeadlessAudioDevice device { "Offline callback probe", "Test", rate, block };
    std::unique_ptr<AudioEngine> engine;
};
} // namespace velmora::test
