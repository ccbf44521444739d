#pragma once

#include "LogCapture.h"
#include "HostedCalls.h"
#include "TestAppData.h"

#include "core/AppData.h"
#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <mutex>

namespace velmora::test
{
using RebuildLog = LogCapture;

#ifdef VELMORA_FIXTURE_VST3_DIR
inline juce::PluginDescription describeFixtureBundle (const char* productName)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile (juce::String (productName) + ".vst3").getFullPathName());
    EXPECT_EQ (found.size(), 1) << productName;
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}
#endif

// An engine with a plug-in host that knows the fixture bundles, a transport and a General MIDI
// scheduler; blocks are pulled by the test through a headless device at 44100 Hz / 512 samples.
class RebuildEngineTest : public AppDataTest
{
protected:
    static constexpr double rate = 44100.0;
    static constexpr int block = 512;

    void SetUp() override
    {
#ifdef VELMORA_FIXTURE_VST3_DIR
        {
            juce::PropertiesFile settings (createSettingsFileOptions());
            settings.setValue ("plugins.vstFolders", juce::String (VELMORA_FIXTURE_VST3_DIR));
            settings.saveIfNeeded();
        }
        synth = describeFixtureBundle ("Velmora Test Synth");
        gain = describeFixtureBundle ("Velmora Test Gain");
        host.knownPlugins.addType (synth);
        host.knownPlugins.addType (gain);
#endif
        scheduler.setTransportClock (&transport);
        engine = std::make_unique<AudioEngine> (false);
        engine->transport = &transport;
        engine->midiOutputScheduler = &scheduler;
        engine->pluginHost = &host;
        engine->pluginHostingEnabled = true;
    }

    void TearDown() override { engine.reset(); }

    void start() { engine->audioDeviceAboutToStart (&device); }

    juce::AudioBuffer<float> render (int numBlocks)
    {
        juce::AudioBuffer<float> out (2, numBlocks * block);
        out.clear();
        for (int b = 0; b < numBlocks; ++b)
        {
            float* channels[2] = { out.getWritePointer (0, b * block), out.getWritePointer (1, b * block) };
            engine->audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, block, {});
        }
        return out;
    }

    // Every track plays the fixture synth; track 0 also has the fixture gain as an insert.
    void useFixtureInstruments (MusicProject& project, bool withInsert = true) const
    {
        for (auto& track : project.tracks)
        {
            track.instrument.kind = "vst3";
            track.instrument.pluginId = synth.createIdentifierString();
            track.instrument.pluginProgramIndex = -1;
            track.instrument.pluginProgramName = {};
        }
        if (withInsert && ! project.tracks.empty())
        {
            FxSlot slot;
            slot.pluginId = gain.createIdentifierString();
            project.tracks[0].fxChain = { slot };
        }
    }

    std::vector<juce::AudioProcessor*> instrumentsNow()
    {
        std::vector<juce::AudioProcessor*> list;
        for (int i = 0; i < engine->getNumTrackProcessors(); ++i)
            list.push_back (instanceOf (engine->getTrackProcessor (i)->getInstrumentPlugin()));
        return list;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    PluginHost host { false };
    juce::PluginDescription synth, gain;
    TransportState transport;
    MidiOutputScheduler scheduler;
    HeadlessAudioDevice device { "Rebuild probe", "Test", rate, block };
    std::unique_ptr<AudioEngine> engine;
};
} // namespace velmora::test
