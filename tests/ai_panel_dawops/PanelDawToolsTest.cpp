#include "../ai_panel_tools/ToolPanelTestSupport.h"

#include "audio/TransportState.h"

using namespace velmora::test;

namespace
{
class PanelDawTools : public ToolPanelTest
{
protected:
    PanelDawTools()
    {
        auto& project = editor->getProject();
        for (auto* id : { "c-intro", "c-verse" })
        {
            MidiClip clip;
            clip.id = id;
            project.tracks[1].clips.push_back (clip);
        }
        project.clearUndoHistory();
        panel->agentStepActive = true; // failures reach the result lines as during a batch
    }

    // One call as the dispatcher hands it over; the result lines it added.
    juce::StringArray runTool (const juce::String& name, const char* json = "{}")
    {
        panel->agentStepResults.clear();
        panel->executeDawOperationTool (name, juce::JSON::parse (juce::String::fromUTF8 (json)));
        return panel->agentStepResults;
    }

    juce::File writeFixtureMidi()
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100).withTimeStamp (0));
        track.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (240));
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);
        auto file = appData.folder().getChildFile ("fixture.mid");
        juce::FileOutputStream out (file);
        EXPECT_TRUE (midi.writeTo (out, 1));
        return file;
    }
};

juce::var jsonAfter (const juce::String& line, const juce::String& prefix)
{
    EXPECT_TRUE (line.startsWith (prefix)) << line;
    return juce::JSON::parse (line.fromFirstOccurrenceOf (prefix, false, false));
}
} // namespace

TEST_F (PanelDawTools, AnOperationIsOneBackedUpUndoStep)
{
    const auto lines = runTool ("manage_tracks", R"({"action":"add","name":"Lead"})");
    ASSERT_EQ (lines.size(), 2);
    const auto result = jsonAfter (lines[0], "manage_tracks confirmed ");
    const auto id = result["trackId"].toString();
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
    EXPECT_EQ (lines[1], "Applied: manage_tracks");

    auto& project = editor->getProject();
    ASSERT_EQ (project.tracks.size(), 5u);
    EXPECT_EQ (std::as_const (project.tracks)[4].id, id);
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-manage_tracks" }));
    const auto backups = aiBackups();
    ASSERT_EQ (backups.size(), 1);
    EXPECT_TRUE (backups[0].file.getFileName().contains ("ai-tool-manage_tracks")) << backups[0].file.getFileName();
    EXPECT_EQ (panel->lastAiBackupFile, backups[0].file);

    project.undo();
    EXPECT_EQ (project.tracks.size(), 4u);
}

TEST_F (PanelDawTools, FailuresChangeNothing)
{
    const struct { const char* tool; const char* args; const char* line; } cases[] = {
        { "manage_tracks", "{}", "[error] manage_tracks: args: missing action" },
        { "configure_editor", R"({"trackId":"Hidden"})", "[error] configure_editor: track not found in active tab." },
        { "configure_editor", R"({"trackId":"Bass","clipId":"0"})", "[error] configure_editor: MIDI clip not found." },
        { "configure_editor", R"({"trackId":"Bass","clipId":"3"})", "[error] configure_editor: MIDI clip not found." },
        { "configure_editor", R"({"rangeStartTick":10})", "[error] configure_editor: provide a valid start/end range or clearRange, not both." },
        { "configure_editor", R"({"rangeStartTick":10,"rangeEndTick":10})", "[error] configure_editor: provide a valid start/end range or clearRange, not both." },
        { "configure_editor", R"({"rangeStartTick":0,"rangeEndTick":10,"clearRange":true,"snapGridTicks":120})",
          "[error] configure_editor: provide a valid start/end range or clearRange, not both." },
        { "configure_editor", R"({"trackId":"Lead","panel":"video"})", "[error] configure_editor: select a track with video first." },
        { "configure_recording", "{}", "[error] configure_recording: provide recording fields." },
        { "import_media", R"({"kind":"midi","path":"/no/such.mid"})", "[error] import_media: Full access is required for a model-selected local file." },
        { "edit_notes", R"({"trackId":"Bass","clipId":"nope"})", nullptr },
    };
    const auto before = editor->getProject().toJsonText();
    editor->selectTrack (0);
    const int snap = editor->getProject().snapGridTicks;
    for (const auto& c : cases)
    {
        const auto lines = runTool (c.tool, c.args);
        ASSERT_EQ (lines.size(), 1) << c.tool << " " << c.args;
        if (c.line != nullptr)
            EXPECT_EQ (lines[0], c.line);
        else
            EXPECT_TRUE (lines[0].startsWith (juce::String ("[error] ") + c.tool + ": ")) << lines[0];
        EXPECT_EQ (editor->getSelectedTrack(), 0) << c.args;
    }
    EXPECT_EQ (editor->getProject().toJsonText(), before);
    EXPECT_EQ (editor->getProject().snapGridTicks, snap);
    EXPECT_TRUE (undoNames().isEmpty());
    EXPECT_TRUE (aiBackups().isEmpty());
}

TEST_F (PanelDawTools, ConfigureEditorSelectsAndReportsTheLiveState)
{
    auto lines = runTool ("configure_editor", R"({"trackId":"Bass","clipId":"2","rangeStartTick":480,"rangeEndTick":960,"editTool":"draw","stepTicks":120})");
    ASSERT_EQ (lines.size(), 1);
    EXPECT_EQ (lines[0], "configure_editor confirmed; selectedTrackIndex=1; selectedClipIndex=1; snap="
                             + juce::String (editor->getProject().snapGridTicks) + "; range=480:960");
    EXPECT_EQ (editor->getEditTool(), 2);
    EXPECT_EQ (editor->getStepInput().stepLength, 120);

    lines = runTool ("configure_editor", R"({"clearRange":true})");
    EXPECT_TRUE (lines[0].endsWith ("; range=-1:-1")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("selectedClipIndex=1")) << lines[0];

    // clipId without trackId searches the selected track; none selected refuses.
    lines = runTool ("configure_editor", R"({"clipId":"c-intro","snapGridTicks":240})");
    EXPECT_TRUE (lines[0].contains ("selectedTrackIndex=1; selectedClipIndex=0; snap=240;")) << lines[0];
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-snap-grid" }));
    editor->selectTrack (-1);
    EXPECT_EQ (runTool ("configure_editor", R"({"clipId":"1"})")[0], "[error] configure_editor: select an active-tab track first.");
}

TEST_F (PanelDawTools, StateWhileLoadingAndTheCapabilities)
{
    editor->rebuildPending = true;
    auto lines = runTool ("get_daw_state");
    ASSERT_EQ (lines.size(), 2);
    const auto state = jsonAfter (lines[0], "get_daw_state confirmed ");
    EXPECT_EQ (lines[1], "Current DAW state retrieved.");
    juce::StringArray tail;
    for (const auto& p : state.getDynamicObject()->getProperties())
        tail.add (p.name.toString());
    tail.removeRange (0, tail.size() - 8);
    EXPECT_EQ (tail.joinIntoString (","),
               "selectedTrackIndex,selectedClipIndex,currentTick,playing,recording,processorLoading,pluginHostingEnabled,agentAccess");
    EXPECT_TRUE ((bool) state["processorLoading"]);
    EXPECT_EQ (state["agentAccess"].toString(), "project");

    EXPECT_EQ (runTool ("edit_notes", R"({"trackId":"Bass","clipId":"c-intro","transpose":2})"),
               juce::StringArray ({ "[error] edit_notes: processor loading is pending; retry after it finishes." }));
    editor->rebuildPending = false;

    const struct { int access; int count; } levels[] = { { 0, 5 }, { 1, 49 }, { 2, 53 } };
    for (const auto& level : levels)
    {
        panel->requestAgentAccess = level.access;
        const auto tools = jsonAfter (runTool ("get_daw_state", R"({"scope":"capabilities"})")[0], "get_daw_state confirmed ");
        ASSERT_TRUE (tools.isArray());
        EXPECT_EQ (tools.size(), level.count);
        EXPECT_EQ (tools[0]["function"]["name"].toString(), "get_daw_state");
    }
}

TEST_F (PanelDawTools, ImportMediaNeedsFullAccessAndAnAbsolutePath)
{
    const auto fixture = writeFixtureMidi();

    // Refused at project access before the path is looked at: this one does not even exist.
    panel->requestAgentAccess = 1;
    EXPECT_EQ (runTool ("import_media", R"({"kind":"midi","path":"relative.mid"})")[0],
               "[error] import_media: Full access is required for a model-selected local file.");
    panel->requestAgentAccess = 2;
    EXPECT_EQ (runTool ("import_media", R"({"kind":"midi","path":"fixture.mid"})")[0], "[error] import_media: use an absolute file path.");
    EXPECT_EQ (runTool ("import_media", R"({"kind":"midi","path":"/x.mid","trackId":"Hidden"})")[0], "[error] import_media: target track not found.");
    EXPECT_EQ (editor->getProject().tabs.size(), 2u);

    const auto call = "{\"kind\":\"midi\",\"path\":" + juce::JSON::toString (fixture.getFullPathName()) + "}";
    panel->agentStepResults.clear();
    panel->executeDawOperationTool ("import_media", juce::JSON::parse (call));
    ASSERT_EQ (panel->agentStepResults.size(), 1) << panel->agentStepResults.joinIntoString ("\n");
    const auto summary = jsonAfter (panel->agentStepResults[0], "import_media confirmed ");
    auto& project = editor->getProject();
    ASSERT_EQ (project.tabs.size(), 3u);
    EXPECT_EQ (project.activeTabIndex, 2);
    EXPECT_EQ (panel->requestSongTabId, project.getActiveTabId());
    EXPECT_TRUE (juce::JSON::toString (summary).contains (project.getActiveTabId()));
    const auto& imported = std::as_const (project.tracks).back();
    EXPECT_TRUE (juce::JSON::toString (summary).contains (imported.id));
}

TEST_F (PanelDawTools, ProjectFileEndsTheBatch)
{
    script ({ "set_tempo" });
    run ({ call ("project_file", R"({"action":"backups"})"), call ("set_tempo", R"({"bpm":100})") });
    EXPECT_EQ (dispatched, juce::StringArray ({ "project_file" }));
    EXPECT_TRUE (panel->agentStepResults.contains (
        "project_file pending_user_input: backups workflow requested. Do not claim completion or continue dependent edits."));
    EXPECT_TRUE (panel->stopAfterTool);
    pump (50);
    ASSERT_NE (editor->getBackupBrowser(), nullptr);
    EXPECT_TRUE (editor->getBackupBrowser()->isVisible());
}

TEST_F (PanelDawTools, RecordingReportsItsSettings)
{
    editor->setAudioInputRecording (true);
    const auto lines = runTool ("configure_recording", R"({"overdub":false})");
    EXPECT_EQ (lines, juce::StringArray ({ "configure_recording confirmed; recording=no; overdub=no; audioInput=yes" }));
    EXPECT_TRUE (editor->isAudioInputRecording());
}

TEST_F (PanelDawTools, SwitchingTabsStopsPlaybackAndMovesTheRequestsTab)
{
    editor->getTransport().playState = 1;
    const auto lines = runTool ("manage_tabs", R"({"action":"switch","tabId":"beta"})");
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith ("manage_tabs confirmed ")) << lines[0];
    EXPECT_EQ (editor->getProject().getActiveTabId(), "beta");
    EXPECT_EQ (panel->requestSongTabId, "beta");
    EXPECT_NE (editor->getTransport().playState.load(), 1);
    EXPECT_TRUE (panel->checkActiveSongUnchanged());
}
