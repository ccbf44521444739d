#include "../ai_panel_tools/ToolPanelTestSupport.h"

#include "ai/tools/CreateScoreMusicXml.h"
#include "audio/TransportState.h"
#include "export/dialog/ExportDialogComponent.h"
#include "score/ui/ScoreViewComponent.h"

using namespace velmora::test;

namespace
{
// Lead holds two clips, [0, 1920) and [1920, 3840); Bass one clip with a sustain event exactly at
// its end; Keys none.
class OutputToolsTest : public ToolPanelTest
{
protected:
    OutputToolsTest()
    {
        auto& project = editor->getProject();
        auto& lead = project.tracks[0];
        lead.clips = SharedArray<MidiClip> (std::vector<MidiClip> { clipAt (0, 1920), clipAt (1920, 1920) });
        auto bassClip = clipAt (960, 960);
        bassClip.midiEvents.push_back (makeControllerEvent (0, 64, 127, 2));
        bassClip.midiEvents.push_back (makeControllerEvent (960, 64, 0, 2));
        project.tracks[1].clips = SharedArray<MidiClip> (std::vector<MidiClip> { bassClip });
        editor->projectChanged (true);
        waitForRebuild();
        project.clearUndoHistory();
    }

    static MidiClip clipAt (int start, int length)
    {
        MidiClip clip;
        clip.id = "c" + juce::String (start);
        clip.startTick = start;
        clip.lengthTick = length;
        return clip;
    }

    // The lane's (absolute tick, value) list over all clips of a track.
    std::vector<std::pair<int, int>> lane (int trackIndex, int controller) const
    {
        std::vector<std::pair<int, int>> found;
        for (const auto& clip : std::as_const (track (trackIndex).clips))
            for (const auto& event : std::as_const (clip.midiEvents))
            {
                if (event.data.getSize() != 3)
                    continue;
                const int kind = event.data[0] & 0xf0;
                if (controller == 128 && kind == 0xe0)
                    found.emplace_back (clip.startTick + event.tick, ((int) event.data[2] << 7) | event.data[1]);
                else if (controller < 128 && kind == 0xb0 && event.data[1] == controller)
                    found.emplace_back (clip.startTick + event.tick, (int) event.data[2]);
            }
        return found;
    }

    juce::String lastMessage() const
    {
        const auto& lines = panel->agentStepResults;
        return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
    }
};
} // namespace

TEST_F (OutputToolsTest, ControllerPointsWriteTheirLaneAndReport)
{
    run ({ call ("edit_controller", R"({"trackId": "Lead", "lane": 128, "action": "points", "points": "0:10, 100:20", "interpolate": false})") });
    EXPECT_EQ (lane (0, 127), (std::vector<std::pair<int, int>> { { 0, 10 }, { 100, 20 } }));
    EXPECT_TRUE (lane (0, 128).empty());
    EXPECT_TRUE (results().contains ("edit_controller: wrote CC127 (points) on track Lead ticks 0-100"));
    EXPECT_EQ (undoNames(), juce::StringArray ({ "AI Controller Edit" }));
    ASSERT_EQ (aiBackups().size(), 1);
    EXPECT_TRUE (aiBackups()[0].file.getFileName().contains ("ai-tool-edit-controller")) << aiBackups()[0].file.getFileName();

    panel->agentStepResults.clear();
    run ({ call ("edit_controller", R"({"track_id": "1", "lane": "pitchbend", "action": "points", "points": "0:0, 960:8191"})") });
    EXPECT_TRUE (results().contains ("Updated Pitch Bend on Lead (points)."));
    EXPECT_TRUE (results().contains ("edit_controller: wrote PB (points) on track Lead ticks 0-960"));
    const auto bend = lane (0, 128);
    ASSERT_FALSE (bend.empty());
    EXPECT_EQ (bend.front(), std::make_pair (0, 8192));
    EXPECT_EQ (bend.back(), std::make_pair (960, 16383));
}

TEST_F (OutputToolsTest, ControllerClearAndEmptyRanges)
{
    // Clear without ticks also takes the event at the clip's very end.
    run ({ call ("edit_controller", R"({"trackId": "Bass", "lane": "sustain", "action": "clear"})") });
    EXPECT_TRUE (lane (1, 64).empty());
    EXPECT_TRUE (results().contains ("edit_controller: wrote SUS (clear) on track Bass"));

    // Points beyond every clip: one empty undo step, nothing written.
    panel->agentStepResults.clear();
    run ({ call ("edit_controller", R"({"trackId": "Lead", "lane": "mod", "action": "points", "points": "9000:5, 9600:9"})") });
    EXPECT_EQ (lastMessage(), "edit_controller: nothing to change in that range.");
    EXPECT_TRUE (lane (0, 1).empty());
    EXPECT_EQ (undoNames(), juce::StringArray ({ "AI Controller Edit", "AI Controller Edit" }));

    // Refusals come before any backup or undo step.
    panel->agentStepResults.clear();
    const auto backupsBefore = aiBackups().size();
    run ({ call ("edit_controller", R"({"trackId": "Keys", "lane": 1, "action": "clear"})"),
           call ("edit_controller", R"({"trackId": "Hidden", "lane": 1, "action": "clear"})"),
           call ("edit_controller", R"({"trackId": "Nobody", "lane": 1, "action": "clear"})"),
           call ("edit_controller", R"({"trackId": "Lead", "lane": "wah", "action": "clear"})"),
           call ("edit_controller", R"({"trackId": "Lead", "lane": 1, "action": "ramp", "startTick": 960, "endTick": 960})"),
           call ("edit_controller", R"({"trackId": "Lead", "lane": 7, "action": "depth", "depth": 64})"),
           call ("edit_controller", R"({"trackId": "Lead", "lane": 64, "action": "auto_pedal"})") });
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({
        "[error] edit_controller: the track has no clips to write into.",
        "[error] edit_controller: refusing to edit a track outside the active tab.",
        "[error] edit_controller: track not found: Nobody",
        "[error] edit_controller: unknown lane: wah",
        "[error] edit_controller: ramp needs startTick < endTick.",
        "[error] edit_controller: no non-zero controller events exist in that range.",
        "[error] edit_controller: no notes to pedal in that range.",
    }));
    EXPECT_EQ (undoNames().size(), 2);
    EXPECT_EQ (aiBackups().size(), backupsBefore);
}

TEST_F (OutputToolsTest, ControllerDepthAndAutoPedal)
{
    auto& project = editor->getProject();
    auto& clip = project.tracks[0].clips[0];
    for (const auto& [tick, value] : std::vector<std::pair<int, int>> { { 0, 0 }, { 10, 50 }, { 20, 100 } })
        clip.midiEvents.push_back (makeControllerEvent (tick, 11, value, 1));
    for (const int start : { 0, 1920 })
        project.tracks[0].clips[start == 0 ? 0 : 1].notes.push_back (Note { "", 48, 0, 1920, 100 });
    project.clearUndoHistory();

    run ({ call ("edit_controller", R"({"trackId": "Lead", "lane": "expression", "action": "depth", "depth": 64})") });
    EXPECT_EQ (lane (0, 11), (std::vector<std::pair<int, int>> { { 0, 0 }, { 10, 32 }, { 20, 64 } }));
    EXPECT_TRUE (results().contains ("Updated controller depth: Lead / 64"));
    EXPECT_TRUE (results().contains ("edit_controller confirmed: lane 11 depth 64 on track Lead; existing event positions preserved"));
    EXPECT_EQ (undoNames(), juce::StringArray ({ "AI Controller Depth" }));
    EXPECT_TRUE (aiBackups()[0].file.getFileName().contains ("ai-tool-controller-depth")) << aiBackups()[0].file.getFileName();

    panel->agentStepResults.clear();
    run ({ call ("edit_controller", R"({"trackId": "Lead", "lane": "sustain", "action": "auto_pedal"})") });
    EXPECT_TRUE (results().contains ("edit_controller: wrote SUS (auto_pedal) on track Lead ticks 0-3840"));
    // Eased off over the 16th before the bar line and pressed again a 16th after it (sampled
    // every 16th), released at the last note's end.
    const auto pedal = lane (0, 64);
    const auto valueAt = [&pedal] (int tick)
    {
        int value = 0;
        for (const auto& [t, v] : pedal)
            if (t <= tick)
                value = v;
        return value;
    };
    EXPECT_EQ (valueAt (1000), 127);
    EXPECT_EQ (valueAt (1920), 0);
    EXPECT_EQ (valueAt (1950), 0);
    EXPECT_EQ (valueAt (1980), 127);
    EXPECT_EQ (valueAt (3600), 127);
    EXPECT_EQ (valueAt (3840), 0);
}

TEST_F (OutputToolsTest, ExportToolsOpenTheDialogForTheActiveTabOnly)
{
    auto& dialog = editor->getExportDialogComponent();
    run ({ call ("export_midi", R"({"scope": "song"})") });
    EXPECT_EQ (lastMessage(), "[error] export_midi: only scope=active_tab is currently supported.");
    EXPECT_FALSE (dialog.isVisible());

    run ({ call ("export_midi", R"({"scope": " Active_Tab "})") });
    EXPECT_EQ (lastMessage(), "Opening MIDI export for the active tab...");
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (dialog.isMidiMode());

    run ({ call ("export_audio", "{}") });
    EXPECT_EQ (lastMessage(), "Opening audio export for the active tab...");
    EXPECT_FALSE (dialog.isMidiMode());
}

TEST_F (OutputToolsTest, TransportSeeksByBarsAndReportsPlayState)
{
    auto& project = editor->getProject();
    project.numerator = 6;
    project.denominator = 8;
    auto& transport = editor->getTransport();

    run ({ call ("transport", R"({"action": "seek", "bar": 3})") });
    EXPECT_EQ (transport.positionTicks.load(), 2880);
    EXPECT_EQ (results(), "transport seek confirmed; playing=no");
    EXPECT_FALSE (transcript().contains ("transport seek confirmed"));

    run ({ call ("transport", R"({"action": "seek", "bar": 2.7})") });
    EXPECT_EQ (transport.positionTicks.load(), 1440);

    panel->agentStepResults.clear();
    run ({ call ("transport", R"({"action": "seek", "bar": 0})"), call ("transport", R"({"action": "seek", "bar": 100001})"),
           call ("transport", R"({"action": "rewind"})") });
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "[error] transport: seek needs bar >= 1.", "[error] transport: seek needs bar >= 1.",
                                                             "[error] transport: action must be play, pause, stop or seek." }));
    EXPECT_EQ (transport.positionTicks.load(), 1440);
}

TEST_F (OutputToolsTest, UndoRedoCountsTheStepsDone)
{
    auto& project = editor->getProject();
    for (const auto* name : { "first", "second" })
    {
        project.beginUndoableEdit (name);
        project.tempoBpm += 10.0f;
    }
    const float edited = project.tempoBpm;

    run ({ call ("undo_redo", R"({"action": "undo", "steps": 2})") });
    EXPECT_EQ (results(), "undo_redo undo applied 2 of 2 steps\nundo: 2 step(s)");
    EXPECT_FLOAT_EQ (editor->getProject().tempoBpm, edited - 20.0f);

    panel->agentStepResults.clear();
    run ({ call ("undo_redo", R"({"action": "redo", "steps": 5})") });
    EXPECT_EQ (results(), "undo_redo redo applied 2 of 5 steps\nredo: 2 step(s)");
    EXPECT_FLOAT_EQ (editor->getProject().tempoBpm, edited);

    panel->agentStepResults.clear();
    run ({ call ("undo_redo", R"({"action": "again"})") });
    EXPECT_EQ (results(), "[error] undo_redo: action must be undo or redo.");
}

TEST_F (OutputToolsTest, SaveProjectReportsTheOutcome)
{
    // No file yet and the save-as chooser cancelled.
    auto& manager = editor->getProjectManager();
    manager.chooseSaveFile = [] (const juce::File&) { return juce::File(); };
    run ({ call ("save_project") });
    EXPECT_EQ (results(), "save_project: not saved (cancelled or failed)");

    const auto file = appData.folder().getChildFile ("song.vlmx");
    manager.chooseSaveFile = [file] (const juce::File&) { return file; };
    panel->agentStepResults.clear();
    run ({ call ("save_project") });
    EXPECT_EQ (results(), "save_project: saved");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (transcript().contains ("save_project: saved"));
}

//==============================================================================
namespace
{
const char* const createScoreCall = R"({"title": "Sketch", "tempo": 90, "beats": 4, "beatType": 4, "fifths": 0, "import": true,
  "parts": [{"name": "Flute", "program": 73, "staff": "treble", "measures": [
              {"right": [{"pitches": [72], "duration": 960, "dynamic": "mp"}, {"pitches": [74], "duration": 960, "tie": true}]},
              {"right": [{"pitches": [74], "duration": 480}, {"pitches": [76], "duration": 160}, {"pitches": [77], "duration": 160},
                         {"pitches": [79], "duration": 160}, {"pitches": [], "duration": 960}]}]},
            {"name": "Piano", "program": 0, "staff": "piano", "measures": [
              {"right": [{"pitches": [60, 64, 67], "duration": 1920}], "left": [{"pitches": [48], "duration": 1920}]},
              {"right": [{"pitches": [60, 65, 69], "duration": 1920}], "left": [{"pitches": [53], "duration": 1920}]}]}]})";
}

TEST_F (OutputToolsTest, CreateScoreShowsTheScoreAndOffersTheImport)
{
    juce::StringArray questions;
    editor->askMidiImportChoice = [&questions] (const juce::String& message)
    {
        questions.add (message);
        return 0;
    };
    const auto songBefore = editor->getProject().toJsonText();

    run ({ call ("create_score", createScoreCall) });
    pump (100);
    EXPECT_TRUE (results().contains ("Displayed the score.\nChoose Replace or New Tab to add it to the song.")) << results();
    auto* view = editor->getScoreView();
    ASSERT_NE (view, nullptr);
    ASSERT_NE (editor->getScoreWindow(), nullptr);
    EXPECT_EQ (view->getDocument().parts.size(), 3u);
    EXPECT_EQ (view->getDocument().measureInfo.size(), 2u);
    ASSERT_EQ (questions.size(), 1) << "the Replace / New Tab question";
    EXPECT_EQ (editor->getProject().toJsonText(), songBefore);
    ASSERT_GE (aiBackups().size(), 1);
    EXPECT_TRUE (aiBackups()[0].file.getFileName().contains ("ai-tool-score-import")) << aiBackups()[0].file.getFileName();

    ASSERT_TRUE (view->waitForEngraving (20000));
    pump (50);
    EXPECT_TRUE (view->getStatusText().startsWith ("AI score")) << view->getStatusText();
    savePng (view->createComponentSnapshot (view->getLocalBounds()), "create-score-window.png");

    // Without import: no question, no backup.
    questions.clear();
    panel->agentStepResults.clear();
    run ({ call ("create_score", juce::String (createScoreCall).replace ("\"import\": true", "\"import\": false").toRawUTF8()) });
    pump (100);
    EXPECT_EQ (results(), "Displayed the score.");
    EXPECT_TRUE (questions.isEmpty());

    panel->agentStepResults.clear();
    run ({ call ("create_score", R"({"title": "T", "parts": []})") });
    EXPECT_EQ (results(), "[error] Score: provide 1-64 instrument parts.");
}

TEST_F (OutputToolsTest, ScoreToolsShowExportAndOpen)
{
    // A home folder holding the application data, as on a default installation.
    const auto home = appData.folder().getChildFile ("home");
    const auto guardedData = home.getChildFile (".config/Velmora");
    ASSERT_TRUE (guardedData.createDirectory().wasOk());
    ScopedEnv homeEnv ("HOME", home.getFullPathName().toRawUTF8());
    ScopedEnv dataEnv ("VELMORA_APPDATA", guardedData.getFullPathName().toRawUTF8());

    // A score file from create_score's builder, in the home folder and inside the app data.
    CreateScoreMusicXml built;
    ASSERT_TRUE (buildCreateScoreMusicXml (juce::JSON::parse (createScoreCall), built).wasOk());
    const auto scoreFile = home.getChildFile ("scores/sketch.musicxml");
    const auto hidden = home.getChildFile (".config/other/hidden.xml");
    for (const auto& file : { scoreFile, hidden })
    {
        ASSERT_TRUE (file.create().wasOk());
        ASSERT_TRUE (file.replaceWithText (built.text));
    }
    ASSERT_TRUE (home.getChildFile ("notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (hidden.createSymbolicLink (home.getChildFile ("link.xml"), true));

    const auto refusal = juce::String ("[error] open_score: provide an existing absolute .musicxml, .xml or .mxl path.");
    for (const auto& path : { juce::String ("scores/sketch.musicxml"), home.getChildFile ("scores").getFullPathName(),
                              home.getChildFile ("notes.txt").getFullPathName(), hidden.getFullPathName(),
                              home.getChildFile ("link.xml").getFullPathName() })
    {
        panel->agentStepResults.clear();
        auto* object = new juce::DynamicObject();
        object->setProperty ("path", path);
        panel->executeToolCalls ({ { "open_score", juce::var (object) } }, "the request", "model");
        EXPECT_EQ (results(), refusal) << path;
    }

    // Opened, then exported as shown: the song (no notes) is not notated again.
    panel->agentStepResults.clear();
    auto* open = new juce::DynamicObject();
    open->setProperty ("path", scoreFile.getFullPathName());
    panel->executeToolCalls ({ { "open_score", juce::var (open) } }, "the request", "model");
    EXPECT_EQ (results(), "open_score confirmed: 3 parts, 2 bars");
    auto* view = editor->getScoreView();
    ASSERT_NE (view, nullptr);
    ASSERT_TRUE (view->waitForEngraving (20000));
    std::vector<ScoreFileDialogRequest> dialogs;
    view->fileDialog = [&dialogs] (const ScoreFileDialogRequest& request, std::function<void (const juce::File&)>)
    {
        dialogs.push_back (request);
    };

    panel->agentStepResults.clear();
    run ({ call ("export_score", R"({"source": "score_window", "format": "docx"})"),
           call ("export_score", R"({"source": " Score_Window ", "format": " PDF ", "part": "Flute"})") });
    pump (50);
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "[error] export_score: format must be pdf, musicxml or midi.",
                                                             "export_score: save dialog opened for pdf; nothing is saved until the user confirms." }));
    EXPECT_EQ (view->getDocument().parts.size(), 3u);
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0].title, "Save PDF");

    panel->agentStepResults.clear();
    run ({ call ("export_score", R"({"source": "score_window", "format": "midi", "part": "Oboe"})"),
           call ("show_score", R"({"rhythm": "waltz"})"), call ("show_score", "{}") });
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "[error] export_score: part not found: Oboe",
                                                             "[error] show_score: rhythm must be auto, quarter, 8th, 16th, 32nd or triplet.",
                                                             "[error] The current tab has no MIDI notes to notate." }));
}
