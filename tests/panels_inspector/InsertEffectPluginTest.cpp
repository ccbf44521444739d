#include "../panels_mixer/MixerTestSupport.h"
#include "HostedCalls.h"

#include "audio/TrackProcessor.h"
#include "core/SettingsFile.h"
#include "plugins/PluginHost.h"

using namespace velmora::test;

#ifdef VELMORA_FIXTURE_VST3_DIR
namespace
{
// The fixture gain effect and the effect that throws while loading, known to the host.
class InsertEffectPluginTest : public MixerTest
{
protected:
    void SetUp() override
    {
        SettingsFile settings;
        settings.setValue ("plugins.vstFolders", juce::String (VELMORA_FIXTURE_VST3_DIR));
        settings.saveIfNeeded();
        MixerTest::SetUp();
        gain = describe ("Velmora Test Gain.vst3");
        // Describing this one would construct it (and throw): a hand-made description of its bundle.
        throwing = gain;
        throwing.name = "Velmora Test Throw On Load";
        throwing.fileOrIdentifier = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Throw On Load.vst3").getFullPathName();
        throwing.uniqueId ^= 1;
        throwing.deprecatedUid ^= 1;
        editor->getPluginHost().knownPlugins.addType (throwing);
        ASSERT_TRUE (gain.name.isNotEmpty() && throwing.name.isNotEmpty());
        ASSERT_NE (engine().getTrackProcessor (0), nullptr);
    }

    juce::PluginDescription describe (const char* bundle)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile (bundle).getFullPathName());
        if (found.size() != 1)
            return {};
        editor->getPluginHost().knownPlugins.addType (*found[0]);
        return *found[0];
    }

    const Track& track (int index) { return std::as_const (song().tracks)[(size_t) index]; }
    InspectorComponent& inspector() { return *editor->getInspector(); }

    juce::PluginDescription gain, throwing;
};
} // namespace

TEST_F (InsertEffectPluginTest, RemovingKeepsTheSurvivorsStateAndUndoBringsTheSlotBack)
{
    inspector().insertTrackEffect (0, gain);
    inspector().insertTrackEffect (0, gain);
    ASSERT_EQ (track (0).fxChain.size(), 2u);
    EXPECT_TRUE (steps().isEmpty()); // adding makes no step

    auto* processor = engine().getTrackProcessor (0);
    ASSERT_NE (processor, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        auto* plugin = instanceOf (processor->getInsertEffectPlugin (i));
        ASSERT_NE (plugin, nullptr);
        plugin->getParameters()[0]->setValueNotifyingHost (i == 0 ? 0.1f : 0.7f);
    }

    inspector().removeTrackInsertEffect (0);
    ASSERT_EQ (track (0).fxChain.size(), 1u);
    processor = engine().getTrackProcessor (0);
    ASSERT_NE (processor, nullptr);
    ASSERT_NE (instanceOf (processor->getInsertEffectPlugin (0)), nullptr);
    EXPECT_NEAR (instanceOf (processor->getInsertEffectPlugin (0))->getParameters()[0]->getValue(), 0.7f, 1e-4);
    EXPECT_EQ (steps(), juce::StringArray ({ "edit" }));

    song().undo();
    ASSERT_EQ (track (0).fxChain.size(), 2u);
    ASSERT_FALSE (track (0).fxChain[0].state.isEmpty());
    juce::String error;
    auto restored = takeInstance (editor->getPluginHost().loadPlugin (gain, 44100.0, 512, error));
    ASSERT_NE (restored, nullptr) << error;
    restored->setStateInformation (track (0).fxChain[0].state.getData(), (int) track (0).fxChain[0].state.getSize());
    EXPECT_NEAR (restored->getParameters()[0]->getValue(), 0.1f, 1e-4);
}

TEST_F (InsertEffectPluginTest, FailuresAlertAndAddNothing)
{
    inspector().insertTrackEffect (0, throwing);
    EXPECT_TRUE (track (0).fxChain.empty());
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("Load Failed|Could not load " + throwing.name + ":\n")) << alerts[0];

    inspector().insertTrackEffect (7, gain); // the track went away while the menu was open
    EXPECT_TRUE (track (0).fxChain.empty());
    EXPECT_EQ ((int) std::as_const (song()).tracks.size(), 3);

    song().tracks[0].fxChain.push_back ({ "missing", "Gone" });
    inspector().openTrackInsertEffectEditor (0);
    ASSERT_EQ (alerts.size(), 2);
    EXPECT_EQ (alerts[1], "Effect Not Loaded|This effect could not be loaded. Rescan it in the Plugin Manager and try again.");
    EXPECT_TRUE (steps().isEmpty());
}

TEST_F (InsertEffectPluginTest, AiInsertIsOneChatStepAndNeedsAProcessor)
{
    ASSERT_TRUE (inspector().insertEffectByName (0, false, " velmora test GAIN ").wasOk());
    ASSERT_EQ (track (0).fxChain.size(), 1u);
    EXPECT_EQ (track (0).fxChain[0].pluginName, gain.name);
    EXPECT_NE (instanceOf (engine().getTrackProcessor (0)->getInsertEffectPlugin (0)), nullptr);
    EXPECT_EQ (steps(), juce::StringArray ({ "chat-vst-fx" }));
    song().undo();
    EXPECT_TRUE (track (0).fxChain.empty());

    growSongTo (4); // no processor for the new track until a rebuild
    ASSERT_EQ (engine().getTrackProcessor (3), nullptr);
    const auto result = inspector().insertEffectByName (3, false, "Gain");
    EXPECT_EQ (result.getErrorMessage(), "The track's audio processor is not ready yet. Try again in a moment.");
    EXPECT_TRUE (track (3).fxChain.empty());
    EXPECT_EQ (steps().size(), 0);
}
TEST_F (InsertEffectPluginTest, MasterInsertBypassAndRemoval)
{
    inspector().insertMasterEffect (gain);
    ASSERT_EQ (song().masterFxChain.size(), 1u);
    EXPECT_EQ (song().masterFxChain[0].pluginName, gain.name);
    inspector().toggleMasterInsertEffectBypass (0);
    EXPECT_TRUE (song().masterFxChain[0].bypass);
    EXPECT_TRUE (steps().isEmpty());

    juce::String error;
    EXPECT_TRUE (editor->moveInsertEffect (error, -1, true, 0, 0));
    editor->removeMasterInsertEffect (0);
    EXPECT_TRUE (song().masterFxChain.empty());
    EXPECT_EQ (steps(), juce::StringArray ({ "edit" }));
    song().undo();
    ASSERT_EQ (song().masterFxChain.size(), 1u);
    EXPECT_TRUE (song().masterFxChain[0].bypass);
}
#endif
