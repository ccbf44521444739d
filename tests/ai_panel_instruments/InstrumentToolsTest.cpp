// The instrument and plug-in sound tools through the panel of a windowless editor, with the
// "Velmora Param Probe" bundle (100 programs) and "Velmora No Params" scanned from a temporary
// plugins.vstFolders.
#include "../ai_panel_tools/ToolPanelTestSupport.h"
#include "HostedCalls.h"

#include "audio/AudioEngine.h"
#include "core/SettingsFile.h"
#include "model/InstrumentTemplateStore.h"
#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSounds.h"

#include "ParamProbeParameters.h"

namespace
{
using namespace velmora::test;

class InstrumentTools : public ToolPanelTest
{
protected:
    InstrumentTools()
    {
        SettingsFile settings;
        settings.setValue ("plugins.vstFolders", juce::String (VELMORA_PARAM_FIXTURE_VST3_DIR));
        settings.saveIfNeeded();
        for (auto* bundle : { "Velmora Param Probe.vst3", "Velmora No Params.vst3" })
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, juce::File (VELMORA_PARAM_FIXTURE_VST3_DIR).getChildFile (bundle).getFullPathName());
            if (found.size() == 1)
            {
                editor->getPluginHost().knownPlugins.addType (*found[0]);
                descriptions.add (*found[0]);
            }
        }
        // The probe's sound names as a finished scan leaves them in the sound cache.
        if (! descriptions.isEmpty())
        {
            PluginSoundList sounds;
            sounds.available = true;
            for (int i = 0; i < velmora::fixtures::probe::programCount; ++i)
                sounds.names.add (velmora::fixtures::probe::programName (i));
            writeSoundCacheEntry (getSoundCacheFile(), descriptions[0], sounds, computeFileFingerprint (descriptions[0].fileOrIdentifier));
        }
        auto original = editor->createRebuildSteps;
        editor->createRebuildSteps = [this, original] (MusicProject& project, bool replaced, const MainComponent::RebuildProgress& progress)
        {
            ++rebuilds;
            return original (project, replaced, progress);
        };
    }

    // Runs a reply's calls and waits until the batch has reached the agent loop (or the Quor
    // run's end); the posted follow-up request is made stale.
    void runAndSettle (const std::vector<AiToolCall>& calls)
    {
        const int steps = panel->agentStepCount;
        const bool quorRun = panel->agentFinalStep;
        run (calls);
        pumpUntil ([&] { return panel->agentStepCount > steps || (quorRun && ! panel->agentFinalStep); }, 20000);
        ++panel->requestSerial;
        waitForRebuild();
        pump (20);
    }

    // Gives the tracks of the active tab a plug-in directly, loaded by one rebuild.
    void assign (std::initializer_list<int> tracks, int descriptionIndex)
    {
        auto& project = editor->getProject();
        for (int index : tracks)
        {
            auto& instrument = project.tracks[(size_t) index].instrument;
            instrument.kind = "vst3";
            instrument.pluginId = descriptions[descriptionIndex].createIdentifierString();
            instrument.preset = descriptions[descriptionIndex].name;
        }
        editor->projectChanged (true);
        waitForRebuild();
        project.clearUndoHistory();
        rebuilds = 0;
    }

    juce::var lastLine (const juce::String& prefix) const
    {
        const auto& lines = panel->agentStepResults;
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith (prefix))
                return juce::JSON::parse (lines[i].fromFirstOccurrenceOf (prefix, false, false));
        return {};
    }

    juce::Array<juce::PluginDescription> descriptions;
    int rebuilds = 0;
};

TEST_F (InstrumentTools, ChangeVstOnEveryTrackLoadsWithOneRebuild)
{
    ASSERT_EQ (descriptions.size(), 2);
    // Loaded already: the engine keeps the plug-in and its sound when a requested name is ambiguous.
    assign ({ 0, 1, 2 }, 0);
    runAndSettle ({ call ("change_vst", R"({"trackId":"*","pluginName":"Velmora Param Probe","soundName":"Grand"})") });

    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-change-vst" }));
    EXPECT_EQ (aiBackups().size(), 1);
    EXPECT_EQ (rebuilds, 1);
    EXPECT_TRUE (panel->pendingInstrumentLoads.empty());
    EXPECT_TRUE (results().contains ("Assigning Velmora Param Probe (VST3, program: Grand) to track 1, 2, 3.")) << results();
    EXPECT_TRUE (results().contains ("VST loaded on track 1 (Velmora Param Probe: Grand Piano), 2 (Velmora Param Probe: Grand Piano), "
                                     "3 (Velmora Param Probe: Grand Piano)")) << results();
    EXPECT_EQ (track (3).instrument.kind, "builtin_synth"); // outside the active tab

    // The same plug-in and its current sound again: nothing changes.
    const auto backups = aiBackups().size();
    panel->agentStepResults.clear();
    runAndSettle ({ call ("change_vst", R"({"trackId":"all","plugin_name":"Velmora Param Probe","preset_name":"grand piano"})") });
    for (auto* label : { "1", "2", "3" })
        EXPECT_TRUE (results().contains (juce::String ("Track ") + label + " already uses Velmora Param Probe.")) << results();
    EXPECT_EQ (undoNames().size(), 1);
    EXPECT_EQ (aiBackups().size(), backups);
    EXPECT_EQ (rebuilds, 1);
}

TEST_F (InstrumentTools, MissingSoundIsReportedAndRestoredInQuorRuns)
{
    ASSERT_EQ (descriptions.size(), 2);
    assign ({ 0, 1, 2 }, 0);
    runAndSettle ({ call ("change_vst", R"({"trackId":"t0","pluginName":"Velmora Param Probe","soundName":"PF"})"),
                    call ("change_vst", R"({"trackId":"2","pluginName":"Velmora Param Probe","sound_name":"Nope"})") });
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-change-vst" }));
    EXPECT_EQ (rebuilds, 1);
    EXPECT_TRUE (results().contains ("VST loaded on track 1 (Velmora Param Probe: PF)")) << results();
    const auto note = results().fromFirstOccurrenceOf ("[error] Track 2: program 'Nope' was not found in Velmora Param Probe. Available sounds: ",
                                                       false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_EQ (juce::StringArray::fromTokens (note, ",", {}).size(), 24) << results();
    EXPECT_TRUE (note.startsWith ("Grand Piano, Concert Grand Piano, PF, Pf Soft, Program 5")) << note;
    EXPECT_TRUE (results().contains ("Selected track 2. Choose its sound from the instrument editor.")) << results();
    EXPECT_EQ (editor->getSelectedTrack(), 1);
    EXPECT_EQ (track (1).instrument.pluginProgramName, "Grand Piano"); // kept outside a Quor run
    EXPECT_EQ (track (1).instrument.pluginId, descriptions[0].createIdentifierString());

    // A Quor tool run puts the previous instrument back.
    editor->getProject().clearUndoHistory();
    rebuilds = 0;
    panel->agentStepResults.clear();
    panel->agentFinalStep = true;
    runAndSettle ({ call ("change_vst", R"({"trackId":"Keys","pluginName":"Velmora Param Probe","soundName":"Pf Soft"})"),
                    call ("change_vst", R"({"trackId":"Keys","pluginName":"Velmora Param Probe","soundName":"Nope"})") });
    EXPECT_TRUE (results().contains ("[error] Failed sound assignments were restored to their previous instruments.")) << results();
    // The instrument from before the run's first change on the track.
    EXPECT_EQ (track (2).instrument.pluginProgramName, "Grand Piano");
    EXPECT_EQ (track (2).instrument.pluginProgramIndex, 0);
    EXPECT_EQ (rebuilds, 2);
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-change-vst" }));
}

// A step that depends on a sound assignment runs once the load check found the sound loaded, and
// never when it was missing (the previous instrument is then restored).
TEST_F (InstrumentTools, SoundAssignmentContinuationRunsOnlyOnALoadedSound)
{
    ASSERT_EQ (descriptions.size(), 2);
    struct Case
    {
        const char* arguments;
        const char* sound;
        int runs;
    };
    for (const auto& c : { Case { R"({"trackId":"t0","pluginName":"Velmora Param Probe","soundName":"Grand Piano"})", "Grand Piano", 1 },
                           Case { R"({"trackId":"t0","pluginName":"Velmora Param Probe","soundName":"Nope"})", "Nope", 0 } })
    {
        SCOPED_TRACE (c.sound);
        const auto before = track (0).instrument;
        int runs = 0;
        bool loadedWhenRun = false;
        panel->agentStepResults.clear();
        panel->agentFinalStep = true;
        panel->generating = true;
        panel->soundAssignmentContinuation = [&]
        {
            ++runs;
            loadedWhenRun = track (0).instrument.pluginProgramName == c.sound
                            && editor->getAudioEngine()
                                   .withLoadedPlugin (editor->getProject(), 0, -1, [] (HostedPlugin&) { return juce::Result::ok(); })
                                   .isEmpty();
        };
        runAndSettle ({ call ("change_vst", c.arguments) });

        EXPECT_EQ (runs, c.runs) << results();
        EXPECT_EQ (loadedWhenRun, c.runs == 1);
        EXPECT_TRUE (panel->soundAssignmentContinuation == nullptr);
        if (c.runs == 0)
        {
            EXPECT_TRUE (results().contains ("[error]")) << results();
            EXPECT_EQ (track (0).instrument.pluginProgramName, before.pluginProgramName);
            EXPECT_EQ (track (0).instrument.pluginId, before.pluginId);
        }
    }
}

TEST_F (InstrumentTools, CheckSkipsVanishedTracksAndRestoresOnlyTheQueuedTrack)
{
    // None of the tracks has a plug-in loaded, so every checked entry failed to load.
    panel->agentFinalStep = true;
    panel->agentStepActive = true;
    const auto violin = MusicInstrument::builtinSynth (40);
    std::vector<PendingInstrumentLoad> loads {
        { 0, "Probe A", {}, violin, "another-track", true },  // the position now holds another track
        { 1, "Probe B", "Pad", violin, "t1", true },
        { 1, "Probe C", {}, violin, "t1", false },            // not marked for restoring
        { 7, "Probe D", {}, violin, "t7", true },             // the list shrank meanwhile
    };
    panel->reportPendingInstrumentLoads (loads);
    pumpUntil ([this] { return ! panel->agentFinalStep; });
    waitForRebuild();

    EXPECT_TRUE (results().contains ("[error] Track 1: Probe A could not be loaded. Reselect the instrument or rescan plugins."));
    EXPECT_TRUE (results().contains ("[error] Track 2: Probe B could not be loaded."));
    EXPECT_TRUE (results().contains ("[error] Track 2: Probe C could not be loaded."));
    EXPECT_FALSE (results().contains ("Probe D"));
    EXPECT_FALSE (results().contains ("VST loaded on track"));
    EXPECT_TRUE (results().contains ("[error] Failed sound assignments were restored to their previous instruments."));
    EXPECT_EQ (track (0).instrument.gmProgram, -1);
    EXPECT_EQ (track (1).instrument.gmProgram, 40);
    EXPECT_EQ (rebuilds, 1);
    EXPECT_TRUE (undoNames().isEmpty());
}

TEST_F (InstrumentTools, QueuedLoadsHoldLaterToolsUntilTheCheck)
{
    ASSERT_EQ (descriptions.size(), 2);
    runAndSettle ({ call ("change_vst", R"({"trackId":"t0","pluginName":"Velmora Param Probe"})"),
                    call ("change_vst", R"({"trackId":"t1","pluginName":"Velmora Param Probe"})"),
                    call ("set_volume", R"({"trackId":"t0","volume":0.5})") });
    EXPECT_EQ (rebuilds, 1);
    const auto loaded = results().indexOf ("VST loaded on track 1");
    const auto volume = results().indexOf ("Track 1 (Lead)");
    EXPECT_GE (loaded, 0) << results();
    EXPECT_GT (volume, loaded) << results();
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-set-volume", "chat-change-vst" }));
}

TEST_F (InstrumentTools, ChangeVstRefusals)
{
    struct Case { const char* args; const char* error; };
    const Case cases[] = {
        { R"("x")", "change_vst: invalid arguments." },
        { R"({"pluginName":"Velmora Param Probe"})", "change_vst: trackId is required." },
        { R"({"trackId":"t0","pluginName":"  "})", "change_vst: pluginName is required." },
        { R"({"trackId":"nobody","pluginName":"Velmora Param Probe"})", "change_vst: track not found: nobody" },
        { R"({"trackId":"Hidden","pluginName":"Velmora Param Probe"})", "change_vst: refusing to edit a track outside the active tab in alpha." },
        { R"({"trackId":"t0","pluginName":"Zyx Nothing"})", "change_vst: plugin not found matching \"Zyx Nothing\". Available: Velmora Param Probe (VST3)" },
    };
    for (const auto& c : cases)
    {
        panel->transcriptEditor.clear();
        panel->runChangeVstTool (juce::JSON::parse (c.args));
        EXPECT_TRUE (transcript().contains (c.error)) << c.args << "\n" << transcript();
    }
    EXPECT_TRUE (panel->pendingInstrumentLoads.empty());
    EXPECT_TRUE (undoNames().isEmpty());
    EXPECT_TRUE (aiBackups().isEmpty());
}

TEST_F (InstrumentTools, SetInstrumentBuiltInSounds)
{
    auto set = [this] (const char* json)
    {
        panel->transcriptEditor.clear();
        panel->runSetInstrumentTool (juce::JSON::parse (json));
    };

    set (R"({"trackId":"t0","instrumentPreset":"gm drums"})");
    EXPECT_EQ (track (0).instrument.midiChannel, 10);
    EXPECT_EQ (track (0).role, "drums");
    EXPECT_EQ (track (0).name, "GM Drums");
    EXPECT_TRUE (transcript().contains ("Track 1 instrument set to: GM Drums"));

    set (R"({"trackId":"t0","gmProgram":0})");
    EXPECT_EQ (track (0).instrument.gmProgram, 0);
    EXPECT_EQ (track (0).instrument.midiChannel, 1);
    EXPECT_EQ (track (0).role, "melody");
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-set-instrument", "chat-set-instrument" }));

    for (auto* refused : { R"({"trackId":"t1","gmProgram":128})", R"({"trackId":"t1","instrumentPreset":"Piano"})" })
    {
        set (refused);
        EXPECT_TRUE (transcript().contains ("Specify a GM instrument name or gmProgram from 0 to 127 to select a built-in sound.")) << refused;
    }
    set (R"({"trackId":"t1","soundName":"Pad"})");
    EXPECT_TRUE (transcript().contains ("set_instrument: no templateName or instrumentPreset provided."));
    EXPECT_EQ (undoNames().size(), 2);

    set (R"({"trackId":"t1","templateName":"No Such Template","instrumentPreset":"Violin"})");
    EXPECT_TRUE (transcript().contains ("Template 'No Such Template' not found, falling back to preset."));
    EXPECT_TRUE (transcript().contains ("Track 2 instrument set to: Violin"));
    EXPECT_EQ (track (1).instrument.gmProgram, 40);

    set (R"({"trackId":"t1","favoriteLabel":"Nothing Here"})");
    EXPECT_TRUE (transcript().contains ("No favorite sound named 'Nothing Here'.")) << transcript();
}

TEST_F (InstrumentTools, SetInstrumentFromStores)
{
    ASSERT_EQ (descriptions.size(), 2);
    MusicInstrument probe;
    probe.kind = "vst3";
    probe.preset = descriptions[0].name;
    probe.pluginId = descriptions[0].createIdentifierString();
    probe.pluginProgramName = "PF";

    RecentInstrument favourite;
    favourite.instrument = probe;
    favourite.favorite = true;
    editor->getRecentInstruments().entries = { favourite };

    VstCollectionEntry entry;
    entry.label = "Soft Keys";
    entry.instrument = MusicInstrument::builtinSynth (4);
    editor->getCollections().collections.front().entries = { entry };

    InstrumentTemplate strings;
    strings.name = "Warm Strings";
    strings.category = "strings";
    strings.pluginProgramIndex = 48;
    editor->getInstrumentTemplates().templates = { strings };

    auto set = [this] (const char* json)
    {
        panel->transcriptEditor.clear();
        panel->runSetInstrumentTool (juce::JSON::parse (json));
    };

    // Outside a Quor run a favourite goes through the main window's instrument change and is checked.
    set (R"({"trackId":"t0","favoriteLabel":"velmora param probe / pf"})");
    EXPECT_TRUE (transcript().contains ("Track 1 applying favorite sound: Velmora Param Probe / PF")) << transcript();
    ASSERT_EQ (panel->pendingInstrumentLoads.size(), 1u);
    EXPECT_EQ (panel->pendingInstrumentLoads[0].requestedSound, "PF");
    EXPECT_EQ (panel->pendingInstrumentLoads[0].previousInstrument.kind, "builtin_synth");
    EXPECT_EQ (aiBackups().size(), 1);
    waitForRebuild();
    panel->pendingInstrumentLoads.clear();

    set (R"({"trackId":"t1","favoriteLabel":"Nope"})");
    EXPECT_TRUE (transcript().contains ("No favorite sound named 'Nope'. Register one with the star in the instrument browser. "
                                        "Favorites: Velmora Param Probe / PF")) << transcript();

    set (R"({"trackId":"t1","collectionLabel":"soft keys"})");
    EXPECT_TRUE (transcript().contains ("Track 2 applying saved preset: Soft Keys"));
    waitForRebuild();
    EXPECT_EQ (track (1).instrument.gmProgram, 4);
    EXPECT_TRUE (panel->pendingInstrumentLoads.empty());
    set (R"({"trackId":"t1","collectionLabel":"Hard Keys"})");
    EXPECT_TRUE (transcript().contains ("No saved instrument preset named 'Hard Keys'.")) << transcript();
    EXPECT_TRUE (transcript().contains ("Available: Soft Keys"));

    set (R"({"trackId":"t2","templateName":"warm strings"})");
    EXPECT_TRUE (transcript().contains ("Track 3 instrument set to template: Warm Strings (builtin_synth)")) << transcript();
    EXPECT_EQ (track (2).name, "Warm Strings");
    EXPECT_EQ (track (2).instrument.gmProgram, 48);
    EXPECT_EQ (undoNames()[0], "chat-set-instrument");
}

TEST_F (InstrumentTools, QuorRunSharesOneUndoStepAndOneCheck)
{
    ASSERT_EQ (descriptions.size(), 2);
    MusicInstrument probe;
    probe.kind = "vst3";
    probe.preset = descriptions[0].name;
    probe.pluginId = descriptions[0].createIdentifierString();
    RecentInstrument favourite;
    favourite.instrument = probe;
    favourite.favorite = true;
    editor->getRecentInstruments().entries = { favourite };
    editor->getCollections().collections.front().entries.clear();

    panel->agentFinalStep = true;
    // The change_vst call shares the favourite's undo step and load check.
    runAndSettle ({ call ("set_instrument", R"({"trackId":"t0","favoriteLabel":"Velmora Param Probe"})"),
                    call ("change_vst", R"({"trackId":"t1","pluginName":"Velmora Param Probe"})") });
    EXPECT_EQ (undoNames(), juce::StringArray ({ "quor-assign-sounds" }));
    EXPECT_EQ (aiBackups().size(), 1);
    EXPECT_EQ (rebuilds, 1);
    EXPECT_TRUE (results().contains ("VST loaded on track 1 (Velmora Param Probe: Grand Piano), 2 (Velmora Param Probe: Grand Piano)"))
        << results();
    EXPECT_FALSE (results().contains ("internal patch could not be verified"));
}

TEST_F (InstrumentTools, SetInstrumentSoundOnAPluginTrackBecomesChangeVst)
{
    ASSERT_EQ (descriptions.size(), 2);
    assign ({ 0 }, 0);
    panel->runSetInstrumentTool (juce::JSON::parse (R"({"trackId":"t0","soundName":"Pf Soft"})"));
    ASSERT_EQ (panel->pendingInstrumentLoads.size(), 1u);
    EXPECT_EQ (panel->pendingInstrumentLoads[0].requestedSound, "Pf Soft");
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-change-vst" }));
}

TEST_F (InstrumentTools, SoundPages)
{
    ASSERT_EQ (descriptions.size(), 2);
    assign ({ 0 }, 0);
    panel->runGetVstSoundsTool (juce::JSON::parse (R"({"trackId":"t0","offset":64})"));
    auto page = lastLine ("get_vst_sounds ");
    EXPECT_EQ (page["sounds"].size(), 36);
    EXPECT_EQ ((int) page["matched"], 100);
    EXPECT_EQ ((int) page["nextOffset"], -1);
    EXPECT_TRUE ((bool) page["hostSelectable"]);
    EXPECT_TRUE (transcript().contains ("VST sound list retrieved."));

    panel->runGetVstSoundsTool (juce::JSON::parse (R"({"trackId":"Lead","query":"PIANO"})"));
    page = lastLine ("get_vst_sounds ");
    EXPECT_EQ ((int) page["matched"], 2);
    EXPECT_EQ (page["sounds"][1].toString(), "Concert Grand Piano");

#ifdef VELMORA_NO_PROGRAMS_FIXTURE_VST3_DIR
    // An instrument without programs: an empty page, not host-selectable, with the reason.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VELMORA_NO_PROGRAMS_FIXTURE_VST3_DIR).getChildFile ("Velmora No Programs.vst3").getFullPathName());
    ASSERT_EQ (found.size(), 1);
    SettingsFile settings;
    settings.setValue ("plugins.vstFolders", juce::String (VELMORA_PARAM_FIXTURE_VST3_DIR) + "\n" + VELMORA_NO_PROGRAMS_FIXTURE_VST3_DIR);
    settings.saveIfNeeded();
    editor->getPluginHost().knownPlugins.addType (*found[0]);
    descriptions.add (*found[0]);
    assign ({ 1 }, 2);
    panel->runGetVstSoundsTool (juce::JSON::parse (R"({"trackId":"t1"})"));
    page = lastLine ("get_vst_sounds ");
    EXPECT_EQ (page["sounds"].size(), 0) << juce::JSON::toString (page, true) << transcript();
    EXPECT_EQ ((int) page["matched"], 0);
    EXPECT_FALSE ((bool) page["hostSelectable"]);
    EXPECT_EQ (page["reason"].toString(), "This VST exposes no sound list. Do not invent names or claim a sound was selected. Use its own editor.");
    EXPECT_TRUE (transcript().contains ("This VST's sounds are selected in its own editor (Open sound editor in the Instruments panel)."));
#endif

    panel->pendingInstrumentLoads.push_back ({});
    panel->runGetVstSoundsTool (juce::JSON::parse (R"({"trackId":"t0"})"));
    EXPECT_TRUE (transcript().contains ("Wait for VST loading, then call get_vst_sounds again."));
}

TEST_F (InstrumentTools, EditorsAndEffectChains)
{
    ASSERT_EQ (descriptions.size(), 2);
    auto& project = editor->getProject();
    for (auto* name : { "A", "B" })
    {
        FxSlot slot;
        slot.pluginName = name;
        project.tracks[0].fxChain.push_back (slot);
    }

    struct Case { const char* tool; const char* args; const char* error; };
    const Case cases[] = {
        { "open_vst_editor", R"({"trackId":"master"})", "open_vst_editor: fxSlot must be a 1-based integer for effects." },
        { "open_vst_editor", R"({"trackId":"t0","target":"FX","fxSlot":3})", "open_vst_editor: no such effect slot." },
        { "open_vst_editor", R"({"trackId":"MASTER","fxSlot":1})", "open_vst_editor: no such master effect slot." },
        { "manage_vst_fx", R"({"trackId":"t0","action":"remove","fxSlot":0})", "manage_vst_fx: fxSlot must be an existing 1-based slot (see action=list)." },
        { "manage_vst_fx", R"({"trackId":"t0","action":"dance"})", "manage_vst_fx: fxSlot must be an existing 1-based slot (see action=list)." },
        { "manage_vst_fx", R"({"trackId":"t0","action":"dance","fxSlot":1})", "manage_vst_fx: action must be list, add, remove, move, bypass or open." },
        { "manage_vst_fx", R"({"trackId":"t0","action":"move","fxSlot":1})", "manage_vst_fx: move needs toSlot (1-based)." },
    };
    for (const auto& c : cases)
    {
        panel->transcriptEditor.clear();
        if (juce::String (c.tool) == "open_vst_editor")
            panel->runOpenVstEditorTool (juce::JSON::parse (c.args));
        else
            panel->runManageVstFxTool (juce::JSON::parse (c.args));
        EXPECT_TRUE (transcript().contains (c.error)) << c.args << "\n" << transcript();
    }
    EXPECT_TRUE (undoNames().isEmpty());

    panel->runManageVstFxTool (juce::JSON::parse (R"({"trackId":"t0","action":" List "})"));
    const auto listing = lastLine ("manage_vst_fx list ");
    EXPECT_EQ (listing["chain"].size(), 2);
    EXPECT_EQ ((int) listing["chain"][1]["fxSlot"], 2);
    EXPECT_EQ (listing["chain"][1]["name"].toString(), "B");
    EXPECT_TRUE (listing["installedEffects"].isArray());

    // A bypass equal to the current state writes nothing; a toggle one undo step.
    panel->runManageVstFxTool (juce::JSON::parse (R"({"trackId":"t0","action":"bypass","fxSlot":1,"bypass":false})"));
    EXPECT_TRUE (undoNames().isEmpty());
    EXPECT_EQ (panel->agentStepResults.strings.getLast(), "manage_vst_fx: effect enabled.");
    panel->runManageVstFxTool (juce::JSON::parse (R"({"trackId":"t0","action":"bypass","fxSlot":1})"));
    EXPECT_EQ (panel->agentStepResults.strings.getLast(), "manage_vst_fx: effect bypassed.");
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-vst-fx" }));

    panel->runManageVstFxTool (juce::JSON::parse (R"({"trackId":"t0","action":"Remove","fxSlot":1})"));
    EXPECT_EQ (panel->agentStepResults.strings.getLast(), "manage_vst_fx: effect removed.");
    EXPECT_TRUE (transcript().contains ("Effect removed."));
    ASSERT_EQ (track (0).fxChain.size(), 1u);
    EXPECT_EQ (track (0).fxChain[0].pluginName, "B");
    EXPECT_EQ (aiBackups().size(), 1);
    // The removal is one step of the tool's own name, and one undo brings the effect back.
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-vst-fx", "chat-vst-fx" }))
        << "the removal must be one undo step named chat-vst-fx: " << undoNames().joinIntoString (", ");
    project.undo();
    ASSERT_EQ (track (0).fxChain.size(), 2u) << "one Ctrl+Z must bring the removed effect back";
    EXPECT_EQ (track (0).fxChain[0].pluginName, "A");
    EXPECT_EQ (track (0).fxChain[1].pluginName, "B");
}

TEST_F (InstrumentTools, ComposeWithTemplatesAndRescan)
{
    panel->runComposeWithTemplatesTool (juce::JSON::parse (R"({"prompt":"  "})"), "req");
    EXPECT_TRUE (transcript().contains ("compose_with_templates: no prompt provided."));

    panel->runRescanPluginsTool();
    EXPECT_TRUE (panel->agentStepResults.contains ("rescan_plugins: scan requested asynchronously; completion is shown in Plugin Manager. "
                                                   "No newly installed plugin is confirmed until discovery completes."));
    EXPECT_TRUE (transcript().contains ("Scanning installed plug-ins. Results update in Instruments and Plugin Manager."));
    editor->getPluginHost().stopBackgroundScan();
}
} // namespace
