#include "ai/quor/QuorSoundCatalogue.h"
#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSounds.h"

#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "StringArrayPrinter.h"

namespace
{
using namespace QuorCommands;
using velmora::test::AppDataTest;

MusicInstrument pluginInstrument (const juce::String& kind, const juce::String& name)
{
    MusicInstrument instrument;
    instrument.kind = kind;
    instrument.preset = name;
    instrument.pluginId = juce::String (kind == "vst3" ? "VST3-" : "VST-") + name + "-1a2b-3c4d";
    return instrument;
}

juce::PluginDescription describe (const juce::String& name, const juce::File& file, bool instrument)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = file.getFullPathName();
    d.uniqueId = name.hashCode();
    d.deprecatedUid = d.uniqueId;
    d.version = "1.0.0";
    d.isInstrument = instrument;
    d.numInputChannels = instrument ? 0 : 2;
    d.numOutputChannels = 2;
    d.lastFileModTime = juce::Time (1700000000000);
    return d;
}

juce::StringArray labelsOf (const std::vector<SoundChoice>& choices)
{
    juce::StringArray labels;
    for (const auto& c : choices)
        labels.add (c.label);
    return labels;
}

class QuorSoundCatalogue : public AppDataTest
{
protected:
    // A synth and a gain effect known to the host, the synth's sound names cached as given.
    void addPlugins (PluginHost& host, const juce::StringArray& synthSounds)
    {
        const auto synthFile = appData().getChildFile ("Velmora Test Synth.vst3");
        const auto gainFile = appData().getChildFile ("Velmora Test Gain.vst3");
        synthFile.replaceWithText ("synth");
        gainFile.replaceWithText ("gain");
        synth = describe ("Velmora Test Synth", synthFile, true);
        const auto gain = describe ("Velmora Test Gain", gainFile, false);
        ASSERT_TRUE (host.mergeFindings ({ { synthFile.getFullPathName(), { synth } },
                                           { gainFile.getFullPathName(), { gain } } }));

        PluginSoundList sounds;
        sounds.available = true;
        sounds.names = synthSounds;
        ASSERT_TRUE (writeSoundCacheEntry (getSoundCacheFile(), synth, sounds, computeFileFingerprint (synthFile)));
    }

    juce::PluginDescription synth;
};

TEST_F (QuorSoundCatalogue, WithoutStoresOrHostListsTheGeneralMidiSet)
{
    const auto choices = collectSoundAssignmentControls (nullptr);
    ASSERT_EQ (choices.size(), 129u);
    EXPECT_EQ (choices.front().label, "Built-in: Acoustic Grand Piano");
    EXPECT_EQ (choices.front().tool, "set_instrument");
    EXPECT_EQ (juce::JSON::toString (choices.front().args, true), R"({"gmProgram": 0, "instrumentPreset": "Acoustic Grand Piano"})");
    EXPECT_EQ (choices.front().sourceKey, "builtin-gm");
    EXPECT_EQ (choices.front().group, "Built-in GM (use when requested or no suitable VST exists)");
    EXPECT_EQ (choices.front().instrument, MusicInstrument::builtinSynth (0));

    const auto& drums = choices.back();
    EXPECT_EQ (drums.label, "Built-in: GM Drums");
    EXPECT_EQ ((int) drums.args["gmProgram"], -1);
    EXPECT_EQ (drums.args["instrumentPreset"].toString(), "GM Drums");
    EXPECT_EQ (drums.instrument, MusicInstrument::gmDrums());
}

TEST_F (QuorSoundCatalogue, VstThreeInstrumentsListTheirDefaultThenCachedSounds)
{
    PluginHost host (false);
    juce::StringArray programs;
    for (int i = 0; i < 20; ++i)
        programs.add ("Program " + juce::String (i + 1));
    addPlugins (host, programs);

    const auto choices = collectSoundAssignmentControls (&host);
    ASSERT_EQ (choices.size(), 21u + 129u);
    const auto id = synth.createIdentifierString();
    EXPECT_EQ (choices[0].label, "Velmora Test Synth / current or default patch (internal sound unverified)");
    EXPECT_EQ (choices[0].tool, "change_vst");
    EXPECT_EQ (choices[0].args["pluginName"].toString(), id);
    EXPECT_FALSE (choices[0].args.hasProperty ("soundName"));
    EXPECT_EQ (choices[0].sourceKey, id);
    EXPECT_EQ (choices[0].group, "Velmora Test Synth");
    EXPECT_EQ (choices[0].instrument.kind, "vst3");
    EXPECT_EQ (choices[0].instrument.pluginId, id);
    EXPECT_EQ (choices[0].instrument.preset, "Velmora Test Synth");
    EXPECT_EQ (choices[0].instrument.gmProgram, -1);
    for (int i = 1; i <= 20; ++i)
    {
        EXPECT_EQ (choices[(size_t) i].label, "Velmora Test Synth / Program " + juce::String (i));
        EXPECT_EQ (choices[(size_t) i].args["soundName"].toString(), "Program " + juce::String (i));
        EXPECT_EQ (choices[(size_t) i].instrument.pluginProgramName, "Program " + juce::String (i));
        EXPECT_EQ (choices[(size_t) i].instrument.pluginProgramIndex, -1);
    }
    EXPECT_EQ (choices[21].label, "Built-in: Acoustic Grand Piano");
    EXPECT_FALSE (labelsOf (choices).joinIntoString ("|").contains ("Gain"));
}

TEST_F (QuorSoundCatalogue, BlankAndRepeatedCachedNamesAreSkipped)
{
    PluginHost host (false);
    addPlugins (host, { "A", "  ", "A", "B" });
    const auto choices = collectSoundAssignmentControls (&host);
    ASSERT_GE (choices.size(), 3u);
    EXPECT_EQ (labelsOf (choices).joinIntoString ("|", 0, 3),
               "Velmora Test Synth / current or default patch (internal sound unverified)|Velmora Test Synth / A|Velmora Test Synth / B");
    EXPECT_EQ (choices.size(), 3u + 129u);
}

TEST_F (QuorSoundCatalogue, StoredSoundsPrecedeTheRestAndVst2IsLeftOut)
{
    const auto aurora = pluginInstrument ("vst3", "Aurora");
    const auto legacy = pluginInstrument ("vst", "Legacy");
    {
        RecentInstrumentStore recents;
        recents.setFavorite (legacy, true);
        recents.setFavorite (aurora, true);
        ASSERT_TRUE (recents.save());
        VstCollectionStore collections;
        collections.getOrCreateCollection ("Default").addEntry ({ {}, "Old Strings", legacy });
        collections.getOrCreateCollection ("Pads").addEntry ({ {}, "Aurora Glass", aurora });
        ASSERT_TRUE (collections.save());
    }

    const auto choices = collectSoundAssignmentControls (nullptr);
    ASSERT_EQ (choices.size(), 2u + 129u);
    EXPECT_EQ (choices[0].label, "Favorite: " + instrumentDisplayName (aurora));
    EXPECT_EQ (choices[0].args["favoriteLabel"].toString(), instrumentDisplayName (aurora));
    EXPECT_EQ (choices[0].group, "Aurora");
    EXPECT_EQ (choices[0].sourceKey, aurora.pluginId);
    EXPECT_EQ (choices[1].label, "Saved patch: Aurora Glass / Aurora");
    EXPECT_EQ (choices[1].args["collectionLabel"].toString(), "Aurora Glass");
    EXPECT_EQ (choices[1].instrument, aurora);
}
} // namespace
