#include "ai/tools/PluginParameterActions.h"
#include "ai/tools/SoundChoices.h"
#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSounds.h"

#include "ProbePlugin.h"
#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using velmora::test::AppDataTest;
using velmora::test::ProbePlugin;

// One VST3 track whose instrument, a ProbePlugin, is loaded in an engine, and a host that knows
// the plug-in with a cached sound list.
class LoadedPlugin : public AppDataTest
{
protected:
    void SetUp() override
    {
        const auto file = appData().getChildFile ("ParamProbe.vst3");
        file.replaceWithText ("synth");
        juce::PluginDescription d;
        d.name = "ParamProbe";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = file.getFullPathName();
        d.uniqueId = d.deprecatedUid = 4242;
        d.version = "1.0.0";
        d.isInstrument = true;
        d.numOutputChannels = 2;
        d.lastFileModTime = juce::Time (1700000000000);
        ASSERT_TRUE (host.mergeFindings ({ { file.getFullPathName(), { d } } }));
        identifier = d.createIdentifierString();
        PluginSoundList cached;
        cached.available = true;
        cached.names = { "Grand", " " };
        ASSERT_TRUE (writeSoundCacheEntry (getSoundCacheFile(), d, cached, computeFileFingerprint (file)));

        project.tracks.clear();
        project.tabs.clear();
        Track track;
        track.id = "t1";
        track.name = "Lead";
        track.instrument.kind = "vst3";
        track.instrument.preset = "ParamProbe";
        track.instrument.pluginId = identifier;
        project.tracks.push_back (track);

        auto owned = std::make_unique<ProbePlugin>();
        plugin = owned.get();
        plugin->programs = { "Grand", "Bright", "Grand", "" };
        plugin->currentProgram = 1;
        std::unique_ptr<juce::AudioPluginInstance> instance = std::move (owned);
        auto processor = std::make_unique<TrackProcessor>();
        processor->trackId = "t1";
        ASSERT_TRUE (processor->setInstrumentPlugin (instance, true));
        processor->instrumentPluginId = identifier;
        std::vector<std::unique_ptr<TrackProcessor>> list;
        list.push_back (std::move (processor));
        engine.installTrackProcessors (std::move (list));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    PluginHost host { false };
    AudioEngine engine { false };
    MusicProject project;
    ProbePlugin* plugin = nullptr;
    juce::String identifier;
};

TEST_F (LoadedPlugin, ParameterSuggestionsComeFromTheLoadedInstrument)
{
    juce::Array<juce::var> actions;
    addPluginParameterActions (actions, project, &engine, { 0.5 }, 0, -1, "Lead instrument");
    ASSERT_GT (actions.size(), 1);
    EXPECT_EQ (actions[0]["label"].toString(), "Read VST settings / Lead instrument");
    EXPECT_EQ (actions[1]["label"].toString(), "VST parameter / Lead instrument / Cutoff = 0.4 (normalized 0..1)");
    EXPECT_EQ (actions[1]["args"]["pluginId"].toString(), plugin->getPluginDescription().createIdentifierString());
    EXPECT_EQ (actions[1]["args"]["trackId"].toString(), "t1");

    // Another plug-in assigned meanwhile: the loaded one no longer answers, only the read stays.
    project.tracks[0].instrument.pluginId = "VST3-Other";
    actions.clear();
    addPluginParameterActions (actions, project, &engine, { 0.5 }, 0, -1, "Lead instrument");
    EXPECT_EQ (actions.size(), 1);
}

TEST_F (LoadedPlugin, LiveSoundsFollowTheCachedOnesOnce)
{
    EXPECT_EQ (collectLiveSoundNames (project, engine, identifier), juce::StringArray ({ "Grand", "Bright", "Grand", "" }));
    EXPECT_TRUE (collectLiveSoundNames (project, engine, "VST3-Other").isEmpty());

    const auto choices = collectSoundChoices (host, project, &engine);
    juce::StringArray labels;
    for (const auto& c : choices)
        labels.add (c.label);
    ASSERT_EQ (choices.size(), 3u + 129u) << labels.joinIntoString ("\n");
    EXPECT_EQ (labels[0], "ParamProbe / current or default patch (internal sound unverified)");
    EXPECT_EQ (labels[1], "ParamProbe / Grand");
    EXPECT_EQ (labels[2], "ParamProbe / Bright");
    EXPECT_EQ (choices[2].args["soundName"].toString(), "Bright");
}
} // namespace
