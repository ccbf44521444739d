// get_vst_parameters and set_vst_parameters through the panel of a windowless editor, with the
// "Velmora Param Probe" bundle as track 1's instrument (and an in-memory copy where a bundle
// cannot show the case).
#include "../ai_panel_tools/ToolPanelTestSupport.h"
#include "HostedCalls.h"

#include "ai/tools/PluginParameterActions.h"
#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "core/SettingsFile.h"
#include "plugins/PluginHost.h"

#include "InMemoryProbe.h"

namespace
{
using namespace velmora::test;

class VstParamTool : public ToolPanelTest
{
protected:
    // Loads the probe bundle as the instrument of track 0 ("Lead") and waits for the rebuild.
    bool loadProbe()
    {
        SettingsFile settings;
        settings.setValue ("plugins.vstFolders", juce::String (VELMORA_PARAM_FIXTURE_VST3_DIR));
        settings.saveIfNeeded();

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (VELMORA_PARAM_FIXTURE_VST3_DIR).getChildFile ("Velmora Param Probe.vst3").getFullPathName());
        if (found.size() != 1)
            return false;
        editor->getPluginHost().knownPlugins.addType (*found[0]);

        auto& project = editor->getProject();
        project.beginUndoableEdit ("edit");
        auto& instrument = project.tracks[0].instrument;
        instrument.kind = "vst3";
        instrument.pluginId = found[0]->createIdentifierString();
        instrument.preset = found[0]->name;
        editor->projectChanged (true);
        waitForRebuild();
        project.clearUndoHistory();
        return plugin() != nullptr;
    }

    juce::AudioPluginInstance* plugin()
    {
        auto* processor = editor->getAudioEngine().getTrackProcessor (0);
        return processor != nullptr ? dynamic_cast<juce::AudioPluginInstance*> (instanceOf (processor->getInstrumentPlugin())) : nullptr;
    }

    juce::MemoryBlock pluginState()
    {
        juce::MemoryBlock state;
        if (auto* p = plugin())
            p->getStateInformation (state);
        return state;
    }

    juce::String pluginId() { return plugin()->getPluginDescription().createIdentifierString(); }

    // The page of the last get_vst_parameters result line.
    juce::var lastPage() const
    {
        const auto& lines = panel->agentStepResults;
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith ("get_vst_parameters "))
                return juce::JSON::parse (lines[i].fromFirstOccurrenceOf (" ", false, false));
        return {};
    }

    juce::String idOf (const juce::String& name)
    {
        panel->runVstParameterTool (juce::JSON::parse ("{\"trackId\":\"t0\",\"query\":\"" + name + "\"}"), false);
        return lastPage()["parameters"][0]["parameterId"].toString();
    }

    void get (const juce::String& json) { panel->runVstParameterTool (juce::JSON::parse (json), false); }
    void set (const juce::String& json) { panel->runVstParameterTool (juce::JSON::parse (json), true); }
};

TEST_F (VstParamTool, TargetsAndSlotsAreChecked)
{
    struct Case { const char* args; const char* error; };
    const Case cases[] = {
        { R"({"trackId":"MASTER","target":"instrument"})", "get_vst_parameters: target must be instrument or fx (master requires fx)." },
        { R"({"trackId":"master"})", "get_vst_parameters: target must be instrument or fx (master requires fx)." },
        { R"({"trackId":"t0","target":"FX","fxSlot":1})", "get_vst_parameters: target must be instrument or fx (master requires fx)." },
        { R"({"trackId":"t0","target":"fx","fxSlot":0})", "get_vst_parameters: fxSlot must be a 1-based integer." },
        { R"({"trackId":"t0","target":"fx","fxSlot":-1})", "get_vst_parameters: fxSlot must be a 1-based integer." },
        { R"({"trackId":"t0","target":"fx","fxSlot":1.5})", "get_vst_parameters: fxSlot must be a 1-based integer." },
        { R"({"trackId":"t0","target":"fx","fxSlot":"2"})", "get_vst_parameters: fxSlot must be a 1-based integer." },
        { R"({"trackId":"t0","target":"fx"})", "get_vst_parameters: fxSlot must be a 1-based integer." },
        { R"({"trackId":"Master","target":"fx","fxSlot":1})", "get_vst_parameters: Specify an existing master effect slot." },
        { R"({"trackId":"t0","target":"fx","fxSlot":3})", "get_vst_parameters: Effect slot does not exist." },
        { R"({"trackId":"t0"})", "get_vst_parameters: Assigned instrument is not ready. Read parameters after loading finishes." },
        { R"("t0")", "get_vst_parameters: invalid arguments." },
    };
    for (const auto& c : cases)
    {
        panel->transcriptEditor.clear();
        get (c.args);
        EXPECT_TRUE (transcript().contains (c.error)) << c.args << "\n" << transcript();
    }
    EXPECT_TRUE (panel->agentStepResults.isEmpty());

    // A track whose instrument is not loaded suggests only the read action.
    juce::Array<juce::var> actions;
    addPluginParameterActions (actions, editor->getProject(), &editor->getAudioEngine(), {}, 0, -1, "Lead");
    ASSERT_EQ (actions.size(), 1);
    EXPECT_EQ (actions[0]["tool"].toString(), "get_vst_parameters");
}

TEST_F (VstParamTool, ReadingPagesThroughTheLoadedPlugin)
{
    ASSERT_TRUE (loadProbe());
    struct Case { const char* args; int rows; int offset; };
    for (const auto& c : { Case { R"({"trackId":"t0","limit":0})", 1, 0 }, Case { R"({"trackId":"Lead","limit":500})", 128, 0 },
                           Case { R"({"trackId":"1"})", 64, 0 }, Case { R"({"trackId":"t0","offset":-5,"limit":2})", 2, 0 },
                           Case { R"({"trackId":"t0","offset":3,"limit":2})", 2, 3 } })
    {
        panel->agentStepResults.clear();
        get (c.args);
        const auto page = lastPage();
        ASSERT_TRUE (page.isObject()) << c.args << "\n" << transcript();
        EXPECT_EQ (page["parameters"].size(), c.rows) << c.args;
        EXPECT_EQ (page["parameters"][0]["name"].toString(), c.offset == 0 ? "Filter Cutoff" : "Mix") << c.args;
        EXPECT_EQ (page["pluginId"].toString(), pluginId());
    }
    EXPECT_TRUE (transcript().contains ("Velmora Param Probe: settings retrieved."));
    EXPECT_TRUE (undoNames().isEmpty());
}

TEST_F (VstParamTool, NothingRunsWhileAnInstrumentIsLoading)
{
    ASSERT_TRUE (loadProbe());
    panel->pendingInstrumentLoads.push_back ({});
    get (R"({"trackId":"t0"})");
    set (R"({"trackId":"t0","pluginId":"x","changes":[]})");
    juce::StringArray lines;
    lines.addLines (transcript());
    lines.removeEmptyStrings();
    EXPECT_EQ (lines, juce::StringArray ({ "VST loading is in progress. Read parameters again after it finishes.",
                                           "VST loading is in progress. Read parameters again after it finishes." }))
        << transcript();
    EXPECT_TRUE (panel->agentStepResults.isEmpty());
    panel->pendingInstrumentLoads.clear();
}

TEST_F (VstParamTool, ARefusedChangeWritesNothingAndOpensNoStep)
{
    ASSERT_TRUE (loadProbe());
    const auto mix = idOf ("Mix");
    const auto before = pluginState();
    const auto backups = aiBackups().size();

    set ("{\"trackId\":\"t0\",\"pluginId\":\"" + pluginId() + "\",\"changes\":[{\"parameterId\":\"" + mix
         + "\",\"value\":0.2},{\"parameterId\":\"nope\",\"value\":0.5}]}");
    EXPECT_TRUE (transcript().contains ("set_vst_parameters: Unknown parameterId: nope")) << transcript();
    EXPECT_EQ (pluginState(), before);
    EXPECT_TRUE (undoNames().isEmpty());
    EXPECT_EQ (aiBackups().size(), backups);

    set (R"({"trackId":"t0","pluginId":"VST3-Other","changes":[{"parameterId":"x","value":0.5}]})");
    EXPECT_TRUE (transcript().contains ("set_vst_parameters: Plugin changed. Read its parameters again."));
    EXPECT_TRUE (undoNames().isEmpty());
}

TEST_F (VstParamTool, AChangeIsOneUndoStepKeptInTheSong)
{
    ASSERT_TRUE (loadProbe());
    const auto mix = idOf ("Mix");
    const auto before = pluginState();

    set ("{\"trackId\":\"t0\",\"pluginId\":\"" + pluginId() + "\",\"changes\":[{\"parameterId\":\"" + mix + "\",\"text\":\"25\"}]}");
    EXPECT_TRUE (transcript().contains ("Velmora Param Probe: Mix = 25%")) << transcript();
    ASSERT_TRUE (panel->agentStepResults.size() > 0);
    const auto line = panel->agentStepResults[panel->agentStepResults.size() - 1];
    ASSERT_TRUE (line.startsWith ("set_vst_parameters confirmed [")) << line;
    EXPECT_EQ (juce::JSON::parse (line.fromFirstOccurrenceOf ("confirmed ", false, false))[0]["text"].toString(), "25%");

    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-vst-parameters" }));
    ASSERT_EQ (aiBackups().size(), 1);
    EXPECT_TRUE (aiBackups()[0].file.getFileName().contains ("ai-tool-vst-parameters")) << aiBackups()[0].file.getFileName();

    const auto after = pluginState();
    EXPECT_NE (after, before);
    EXPECT_EQ (track (0).instrument.state.get(), after) << "the song keeps the new state";
    EXPECT_EQ (track (0).instrument.statePluginId, track (0).instrument.pluginId);

    // Undo brings back the state from before the change; a save writes the new one.
    editor->getProject().undo();
    EXPECT_EQ (track (0).instrument.state.get(), before);
    editor->getProject().redo();
    EXPECT_EQ (track (0).instrument.state.get(), after);
    MusicProject reloaded;
    ASSERT_TRUE (reloaded.loadFromJsonText (editor->getProject().toJsonText()));
    EXPECT_EQ (std::as_const (reloaded.tracks)[0].instrument.state.get(), after);
}

TEST_F (VstParamTool, APluginThatDoesNotTakeTheValueIsRestored)
{
    // The in-memory probe as track 0's instrument: its "Coarse" snaps writes to 0.1 steps.
    auto owned = std::make_unique<InMemoryProbe>();
    auto* probe = owned.get();
    const auto identifier = probe->getPluginDescription().createIdentifierString();
    {
        auto& project = editor->getProject();
        project.tracks[0].instrument.kind = "vst3";
        project.tracks[0].instrument.pluginId = identifier;
        project.clearUndoHistory();
    }
    std::unique_ptr<juce::AudioPluginInstance> instance = std::move (owned);
    auto processor = std::make_unique<TrackProcessor>();
    processor->trackId = "t0";
    ASSERT_TRUE (processor->setInstrumentPlugin (instance, true));
    processor->instrumentPluginId = identifier;
    std::vector<std::unique_ptr<TrackProcessor>> list;
    list.push_back (std::move (processor));
    editor->getAudioEngine().installTrackProcessors (std::move (list));

    juce::MemoryBlock before;
    probe->getStateInformation (before);
    set ("{\"trackId\":\"t0\",\"pluginId\":\"" + identifier
         + R"(","changes":[{"parameterId":"cutoff","value":0.9},{"parameterId":"coarse","value":0.37}]})");
    EXPECT_TRUE (transcript().contains ("set_vst_parameters: Plugin did not confirm the requested value: Coarse")) << transcript();

    juce::MemoryBlock after;
    probe->getStateInformation (after);
    EXPECT_EQ (after, before) << "restored to the state before the write";
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-vst-parameters" }));
    EXPECT_EQ (track (0).instrument.state.get(), before);
    EXPECT_EQ (aiBackups().size(), 1);
}
} // namespace
