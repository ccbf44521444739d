#include "ai/tools/SoundChoices.h"
#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSounds.h"

#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using velmora::test::AppDataTest;

juce::PluginDescription describe (const juce::String& name, const juce::File& file, bool instrument)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = file.getFullPathName();
    d.uniqueId = d.deprecatedUid = name.hashCode();
    d.version = "1.0.0";
    d.isInstrument = instrument;
    d.numInputChannels = instrument ? 0 : 2;
    d.numOutputChannels = 2;
    d.lastFileModTime = juce::Time (1700000000000);
    return d;
}

MusicInstrument vstInstrument (const juce::String& kind, const juce::String& name)
{
    MusicInstrument instrument;
    instrument.kind = kind;
    instrument.preset = name;
    instrument.pluginId = "VST3-" + name + "-1a2b";
    return instrument;
}

juce::StringArray labelsOf (const std::vector<SoundChoice>& choices)
{
    juce::StringArray labels;
    for (const auto& c : choices)
        labels.add (c.label);
    return labels;
}

class SoundChoices : public AppDataTest
{
protected:
    MusicProject project;
};

TEST_F (SoundChoices, EmptyStoresGiveTheBuiltInSetOnly)
{
    PluginHost host (false);
    const auto choices = collectSoundChoices (host, project, nullptr);
    ASSERT_EQ (choices.size(), 129u);
    EXPECT_EQ (choices.front().label, "Built-in: Acoustic Grand Piano");
    EXPECT_EQ ((int) choices.front().args["gmProgram"], 0);
    EXPECT_EQ (choices.back().label, "Built-in: GM Drums");
    EXPECT_EQ ((int) choices.back().args["gmProgram"], -1);
    for (size_t i = 0; i < choices.size(); ++i)
    {
        EXPECT_EQ (choices[i].group, "Built-in GM (use when requested or no suitable VST exists)");
        EXPECT_EQ (choices[i].sourceKey, "builtin-gm");
        if (i < 128)
            EXPECT_EQ (choices[i].label, "Built-in: " + juce::String (juce::MidiMessage::getGMInstrumentName ((int) i)));
    }
}

TEST_F (SoundChoices, KnownListIsLoadedFromItsFileAndSoundsAreDeduplicated)
{
    juce::String identifier;
    {
        // Written by another host: plugin-list.xml and plugin-sounds.json on disk.
        PluginHost writer (false);
        const auto synthFile = appData().getChildFile ("ParamProbe.vst3");
        const auto effectFile = appData().getChildFile ("ProbeGain.vst3");
        synthFile.replaceWithText ("synth");
        effectFile.replaceWithText ("effect");
        const auto synth = describe ("ParamProbe", synthFile, true);
        const auto effect = describe ("ProbeGain", effectFile, false);
        ASSERT_TRUE (writer.mergeFindings ({ { synthFile.getFullPathName(), { synth } },
                                             { effectFile.getFullPathName(), { effect } } }));
        ASSERT_TRUE (PluginHost::getPluginListFile().existsAsFile());
        PluginSoundList sounds;
        sounds.available = true;
        sounds.names = { "Grand", " ", "Grand" };
        ASSERT_TRUE (writeSoundCacheEntry (getSoundCacheFile(), synth, sounds, computeFileFingerprint (synthFile)));
        identifier = synth.createIdentifierString();
    }

    PluginHost host (false);
    ASSERT_EQ (host.knownPlugins.getNumTypes(), 0);
    const auto choices = collectSoundChoices (host, project, nullptr);
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 2);
    ASSERT_EQ (choices.size(), 2u + 129u);
    EXPECT_EQ (choices[0].label, "ParamProbe / current or default patch (internal sound unverified)");
    EXPECT_EQ (choices[0].tool, "change_vst");
    EXPECT_EQ (juce::JSON::toString (choices[0].args, true), "{\"pluginName\": \"" + identifier + "\"}");
    EXPECT_EQ (choices[0].sourceKey, identifier);
    EXPECT_EQ (choices[1].label, "ParamProbe / Grand");
    EXPECT_EQ (choices[1].args["soundName"].toString(), "Grand");
    EXPECT_EQ (choices[1].instrument.pluginProgramName, "Grand");
    EXPECT_FALSE (labelsOf (choices).joinIntoString ("|").contains ("ProbeGain"));
}

TEST_F (SoundChoices, StoredSoundsFavouritesAndPatchesButNoVst2)
{
    const auto aurora = vstInstrument ("vst3", "Aurora");
    const auto other = vstInstrument ("vst3", "Borealis");
    const auto legacy = vstInstrument ("vst", "Legacy");
    {
        RecentInstrumentStore recents;
        recents.setFavorite (legacy, true);
        recents.setFavorite (aurora, true);
        ASSERT_TRUE (recents.save());
        VstCollectionStore collections;
        collections.getOrCreateCollection ("Default").addEntry ({ {}, "Glass", aurora });
        collections.getOrCreateCollection ("Default").addEntry ({ {}, "Old", legacy });
        // The same label in another collection, for another instrument: its args are the same.
        collections.getOrCreateCollection ("Pads").addEntry ({ {}, "Glass", other });
        ASSERT_TRUE (collections.save());
    }

    PluginHost host (false);
    const auto choices = collectSoundChoices (host, project, nullptr);
    ASSERT_EQ (choices.size(), 2u + 129u);
    EXPECT_EQ (choices[0].label, "Favorite: " + instrumentDisplayName (aurora));
    EXPECT_EQ (choices[0].tool, "set_instrument");
    EXPECT_EQ (choices[1].label, "Saved patch: Glass / Aurora");
    EXPECT_EQ (choices[1].instrument, aurora);
    EXPECT_FALSE (labelsOf (choices).joinIntoString ("|").contains ("Legacy"));
}

TEST_F (SoundChoices, AddSoundChoiceSkipsTheSameToolAndArguments)
{
    std::vector<SoundChoice> list;
    const auto args = juce::JSON::parse (R"({"gmProgram": 1, "instrumentPreset": "X"})");
    addSoundChoice (list, "first", "set_instrument", args, MusicInstrument::builtinSynth (1), "g");
    addSoundChoice (list, "second", "set_instrument", juce::JSON::parse (R"({"gmProgram": 1, "instrumentPreset": "X"})"),
                    MusicInstrument::builtinSynth (2), "g");
    addSoundChoice (list, "other tool", "change_vst", args, vstInstrument ("vst3", "Aurora"), "g");
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].label, "first");
    EXPECT_EQ (list[0].sourceKey, "builtin-gm");
    EXPECT_EQ (list[1].sourceKey, "VST3-Aurora-1a2b");
}
} // namespace
