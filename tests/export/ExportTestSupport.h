#pragma once

#include "LogCapture.h"
#include "TestAppData.h"

#include "core/AppData.h"
#include "export/AudioExportSettings.h"
#include "export/ExportPlugins.h"
#include "export/OfflineRenderer.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>

namespace velmora::test
{
inline juce::PluginDescription describeFixtureBundle (const char* productName, const char* folder = VELMORA_FIXTURE_VST3_DIR)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (folder).getChildFile (juce::String (productName) + ".vst3").getFullPathName());
    EXPECT_EQ (found.size(), 1) << productName;
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

// A project of empty built-in-synth tracks at 120 BPM, 480 ppq, no tabs.
inline MusicProject emptySong (int numTracks)
{
    MusicProject project;
    project.tracks.clear();
    project.tabs.clear();
    project.masterFxChain.clear();
    project.ppq = 480;
    project.tempoBpm = 120.0f;
    project.masterVolume = 1.0f;
    project.masterEq.eqEnabled = false;
    project.masterComp.enabled = false;
    for (int i = 0; i < numTracks; ++i)
    {
        Track track;
        track.name = "Track " + juce::String (i + 1);
        track.instrument = MusicInstrument::builtinSynth (0);
        project.tracks.push_back (track);
    }
    return project;
}

inline void addNote (Track& track, int startTick, int durationTick, int pitch, int velocity = 100)
{
    if (track.clips.empty())
    {
        MidiClip clip;
        clip.lengthTick = 480;
        track.clips.push_back (clip);
    }
    Note note;
    note.pitch = pitch;
    note.startTick = startTick;
    note.durationTick = durationTick;
    note.velocity = velocity;
    track.clips.front().notes.push_back (note);
}

inline AudioExportSettings exportSettings (double rate = 48000.0, int block = 512)
{
    AudioExportSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = block;
    return settings;
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

// First sample whose magnitude exceeds the threshold; -1 when none.
inline int firstLoudSample (const juce::AudioBuffer<float>& buffer, int channel, float threshold = 1.0e-4f)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > threshold)
            return i;
    return -1;
}

// Message thread (the test's main thread), fresh app data, a host that knows the fixture bundles,
// and an instrument warm-up shortened to a few milliseconds.
class ExportPluginTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        {
            juce::PropertiesFile settings (createSettingsFileOptions());
            settings.setValue ("plugins.vstFolders", juce::String (VELMORA_FIXTURE_VST3_DIR));
            settings.saveIfNeeded();
        }
        previousWarmUp = instrumentWarmUpMilliseconds();
        setInstrumentWarmUpMilliseconds (30.0);
        synth = describeFixtureBundle ("Velmora Test Synth");
        gain = describeFixtureBundle ("Velmora Test Gain");
        latency = describeFixtureBundle ("Velmora Test Latency");
        nan = describeFixtureBundle ("Velmora Test NaN");
        for (const auto& d : { synth, gain, latency, nan })
            host.knownPlugins.addType (d);
    }

    void TearDown() override { setInstrumentWarmUpMilliseconds (previousWarmUp); }

    static FxSlot slotFor (const juce::PluginDescription& description)
    {
        FxSlot slot;
        slot.pluginId = description.createIdentifierString();
        slot.pluginName = description.name;
        return slot;
    }

    void useSynth (Track& track) const
    {
        track.instrument.kind = "vst3";
        track.instrument.preset = synth.name;
        track.instrument.pluginId = synth.createIdentifierString();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    PluginHost host { false };
    juce::PluginDescription synth, gain, latency, nan;
    double previousWarmUp = 2000.0;
};
} // namespace velmora::test
