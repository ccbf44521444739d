// An edit made in a running plug-in (a parameter the plug-in's editor moves) survives the undo and
// redo of the assistant's tools that take that plug-in out or bring one in: delete_track,
// change_vst and manage_vst_fx's remove, each a model's tool call through the panel's dispatcher
// with its JSON arguments, then Ctrl+Z (and Ctrl+Y) as the main window's keys, then the song as
// Ctrl+S writes it. Stopped and while the song plays.
#include "../ai_panel_tools/ToolPanelTestSupport.h"
#include "HostedCalls.h"

#include "audio/AudioEngine.h"
#include "core/SettingsFile.h"
#include "plugins/PluginHost.h"

namespace
{
using namespace velmora::test;

struct ToolRow
{
    const char* name;
    const char* call;      // the tool's name
    const char* arguments; // its JSON arguments
    // What the row edits and where the edit must be after the keys: the instrument (-1) or an
    // insert slot of track 0.
    int slot;
    bool editAfterTool; // the tool brings the edited plug-in in (else it takes it out)
    bool redo;          // Ctrl+Y after Ctrl+Z
    bool playing;
};

void PrintTo (const ToolRow& row, std::ostream* out) { *out << row.name << (row.playing ? ", playing" : ", stopped"); }

class PluginEditToolUndo : public ToolPanelTest, public ::testing::WithParamInterface<ToolRow>
{
protected:
    PluginEditToolUndo()
    {
        SettingsFile settings;
        settings.setValue ("plugins.vstFolders", juce::String (VELMORA_PARAM_FIXTURE_VST3_DIR) + "\n" + VELMORA_FIXTURE_VST3_DIR + "\n"
                                                    + VELMORA_NO_PROGRAMS_FIXTURE_VST3_DIR);
        settings.saveIfNeeded();
        const std::pair<const char*, const char*> bundles[] = { { VELMORA_PARAM_FIXTURE_VST3_DIR, "Velmora Param Probe.vst3" },
                                                                { VELMORA_FIXTURE_VST3_DIR, "Velmora Test Gain.vst3" },
                                                                { VELMORA_NO_PROGRAMS_FIXTURE_VST3_DIR, "Velmora No Programs.vst3" } };
        for (const auto& [folder, bundle] : bundles)
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, juce::File (folder).getChildFile (bundle).getFullPathName());
            if (found.size() == 1)
            {
                editor->getPluginHost().knownPlugins.addType (*found[0]);
                descriptions.add (*found[0]);
            }
        }
        panel->agentStepActive = true;
        panel->applySafetyMode = "direct";
    }

    // The song as the row starts it: track 0 on the probe with the gain as its insert, or on the
    // built-in instrument where the tool brings the probe in.
    void startSong (const ToolRow& row)
    {
        auto& project = editor->getProject();
        auto& instrument = project.tracks[0].instrument;
        if (! (row.editAfterTool && row.slot < 0))
        {
            instrument.kind = "vst3";
            instrument.pluginId = descriptions[0].createIdentifierString();
            instrument.preset = descriptions[0].name;
        }
        FxSlot gain;
        gain.pluginId = descriptions[1].createIdentifierString();
        gain.pluginName = descriptions[1].name;
        project.tracks[0].fxChain.push_back (gain);
        editor->projectChanged (true);
        waitForRebuild();
        project.clearUndoHistory();
    }

    // The first parameter of the running plug-in set as its editor's slider sets it; false when
    // the plug-in does not run.
    bool editRunning (int slot, float value)
    {
        const auto error = editor->getAudioEngine().withLoadedPlugin (editor->getProject(), 0, slot,
                                                                      onInstance ([value] (juce::AudioPluginInstance& plugin)
                                                                      {
                                                                          auto params = plugin.getParameters();
                                                                          if (params.isEmpty())
                                                                              return juce::Result::fail ("no parameter");
                                                                          params[0]->setValueNotifyingHost (value);
                                                                          return juce::Result::ok();
                                                                      }));
        pump (100);
        return error.isEmpty();
    }

    // The running plug-in's own state, read without the song's capture (a save would hand the
    // edit to the song and hide what the tool's step keeps).
    juce::MemoryBlock runningState (int slot)
    {
        juce::MemoryBlock state;
        editor->getAudioEngine().withLoadedPlugin (editor->getProject(), 0, slot,
                                                   onInstance ([&state] (juce::AudioPluginInstance& plugin)
                                                   {
                                                       plugin.getStateInformation (state);
                                                       return juce::Result::ok();
                                                   }));
        return state;
    }

    void key (juce::juce_wchar character)
    {
        EXPECT_TRUE (editor->handleUndoRedoKey (juce::KeyPress (character, juce::ModifierKeys::ctrlModifier, 0)));
        waitForRebuild();
        pump (200);
    }

    // The edited plug-in's state in the song as Ctrl+S writes it.
    juce::MemoryBlock savedState (int slot)
    {
        // In the test's own app data folder.
        const char* appData = std::getenv ("VELMORA_APPDATA");
        if (appData == nullptr || *appData == 0)
        {
            ADD_FAILURE() << "no app data folder of the test's own";
            return {};
        }
        const auto file = juce::File (appData).getChildFile ("saved.vlmx");
        EXPECT_TRUE (editor->saveProjectCopyTo (file));
        MusicProject written;
        if (! written.loadFromJsonText (file.loadFileAsString()) || written.tracks.empty())
        {
            ADD_FAILURE() << "the saved song cannot be read";
            return {};
        }
        const auto& track = std::as_const (written.tracks)[0];
        if (slot < 0)
            return track.instrument.kind == "vst3" ? juce::MemoryBlock (track.instrument.state) : juce::MemoryBlock();
        return slot < (int) track.fxChain.size() ? juce::MemoryBlock (track.fxChain[(size_t) slot].state) : juce::MemoryBlock();
    }

    juce::Array<juce::PluginDescription> descriptions;
};

TEST_P (PluginEditToolUndo, TheSavedSongHoldsTheEdit)
{
    const auto& row = GetParam();
    ASSERT_EQ (descriptions.size(), 3) << "the fixture plug-ins were not found";
    startSong (row);
    if (row.playing)
    {
        editor->togglePlayback();
        pump (300);
    }

    if (! row.editAfterTool)
    {
        const auto loaded = savedState (row.slot);
        ASSERT_FALSE (loaded.isEmpty()) << "the plug-in's state is not in the song";
        ASSERT_TRUE (editRunning (row.slot, 0.125f)) << "the plug-in does not run";
        const auto edited = runningState (row.slot);
        ASSERT_FALSE (edited == loaded) << "the edit changed nothing the plug-in holds";

        run ({ call (row.call, row.arguments) });
        waitForRebuild();
        pump (300);
        ASSERT_FALSE (results().contains ("[error]")) << results();
        key ('z');
        if (row.redo)
        {
            key ('y');
            key ('z');
        }
        const auto after = savedState (row.slot);
        ASSERT_FALSE (after.isEmpty()) << "after Ctrl+Z the song holds no state of the plug-in: " << results();
        EXPECT_TRUE (after == edited) << "after " << row.call << " and Ctrl+Z the song holds "
                                      << (after == loaded ? "the plug-in as it was loaded: the edit made in its editor is lost"
                                                          : "a state that is neither the edited one nor the loaded one");
        return;
    }

    run ({ call (row.call, row.arguments) });
    waitForRebuild();
    pump (500);
    waitForRebuild();
    ASSERT_FALSE (results().contains ("[error]")) << results();
    const auto loaded = savedState (row.slot);
    ASSERT_FALSE (loaded.isEmpty()) << "the tool did not bring the plug-in in: " << results();
    ASSERT_TRUE (editRunning (row.slot, 0.125f)) << "the plug-in the tool brought in does not run";
    const auto edited = runningState (row.slot);
    ASSERT_FALSE (edited == loaded) << "the edit changed nothing the plug-in holds";
    key ('z');
    key ('y');
    const auto after = savedState (row.slot);
    ASSERT_FALSE (after.isEmpty()) << "after Ctrl+Z and Ctrl+Y the song holds no state of the plug-in";
    EXPECT_TRUE (after == edited) << "after " << row.call << ", Ctrl+Z and Ctrl+Y the song holds "
                                  << (after == loaded ? "the plug-in as it was loaded: the edit made in its editor is lost"
                                                      : "a state that is neither the edited one nor the loaded one");
}

const ToolRow toolRows[] = {
    { "delete_track", "delete_track", R"({"trackId":"t0"})", -1, false, false, false },
    { "delete_track", "delete_track", R"({"trackId":"t0"})", -1, false, false, true },
    { "delete_track then Ctrl+Z Ctrl+Y Ctrl+Z", "delete_track", R"({"trackId":"t0"})", -1, false, true, false },
    { "change_vst from the probe", "change_vst", R"({"trackId":"t0","pluginName":"Velmora No Programs"})", -1, false, false, false },
    { "change_vst from the probe", "change_vst", R"({"trackId":"t0","pluginName":"Velmora No Programs"})", -1, false, true, true },
    { "change_vst to the probe", "change_vst", R"({"trackId":"t0","pluginName":"Velmora Param Probe"})", -1, true, true, false },
    { "change_vst to the probe", "change_vst", R"({"trackId":"t0","pluginName":"Velmora Param Probe"})", -1, true, true, true },
    { "manage_vst_fx remove", "manage_vst_fx", R"({"trackId":"t0","action":"remove","fxSlot":1})", 0, false, false, false },
    { "manage_vst_fx remove", "manage_vst_fx", R"({"trackId":"t0","action":"remove","fxSlot":1})", 0, false, false, true },
};

INSTANTIATE_TEST_SUITE_P (Tools, PluginEditToolUndo, ::testing::ValuesIn (toolRows),
                          [] (const ::testing::TestParamInfo<ToolRow>& info)
                          {
                              return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_ ")
                                         .replaceCharacter (' ', '_').toStdString()
                                     + (info.param.playing ? "_Playing" : "_Stopped") + "_" + std::to_string (info.index);
                          });
} // namespace
