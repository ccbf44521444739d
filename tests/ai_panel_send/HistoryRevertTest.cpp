#include "SendTestSupport.h"

#include "ai/service/sessions/GenerationHistory.h"
#include "export/ProjectBackupManager.h"

using namespace velmora::test;
using namespace velmora::test::ai;

namespace
{
const juce::String revertQuestion = "Revert the song to the state before this AI step? Changes made since then can be restored "
                                    "from the backup history.";

// A tool-calling reply whose one call has these JSON arguments.
juce::String toolCallReply (const juce::String& toolName, const juce::String& argumentsJson)
{
    auto reply = JsonReader::parse (toolReply ({}, toolName)).value;
    reply["choices"][0]["message"]["tool_calls"][0]["function"].getDynamicObject()->setProperty ("arguments", argumentsJson);
    return juce::JSON::toString (reply, true);
}

// A reply in the blueprint format: two notes for trackId (noteAction) after the given suggestion lines.
juce::String blueprint (const juce::String& trackId, const juce::String& leadingLines, const juce::String& noteAction = "ADD_NOTES")
{
    return "# VLMX_BLUEPRINT v1\n## Plan\nshort\n\n## VLMX_SUGGESTIONS\n" + leadingLines
           + "## Suggestion 9\naction: " + noteAction + "\ntrackId: " + trackId + "\n### Notes\n"
             "| pitch | startTick | durationTick | velocity |\n|---|---|---|---|\n| 60 | 0 | 240 | 90 |\n| 64 | 480 | 240 | 90 |\n";
}

// A composed song of one track.
juce::String composedSong (const juce::String& trackName)
{
    return blueprint (trackName, "## Suggestion 1\naction: ADD_TRACK\ntrackId: " + trackName + "\ndetails.name: " + trackName
                                     + "\ndetails.role: melody\n\n## Suggestion 2\naction: ADD_CLIP\ntrackId: " + trackName
                                     + "\ndetails.name: Phrase\ndetails.startTick: 0\ndetails.lengthTick: 1920\n\n");
}

juce::var streamed (const juce::String& text) { return streamedReply ({ deltaEvent (text), "data: [DONE]\n\n" }); }

class HistoryRevertTest : public SendPanelTest
{
protected:
    HistoryRevertTest()
    {
        auto& project = editor->getProject();
        project.tracks = std::vector<Track>();
        for (auto* name : { "Lead", "Bass" })
        {
            Track track;
            track.id = juce::String (name).toLowerCase();
            track.name = name;
            project.tracks.push_back (track);
        }
        project.tabs = { ProjectTab { "alpha", "Alpha", { 0, 1 }, {} } };
        project.activeTabIndex = 0;
        editor->projectChanged (true);
        pumpUntil ([this] { return ! editor->isRebuildPending(); });
        project.clearUndoHistory();
        store ("ai.composeFormat", "markdown_blueprint");
        store ("ai.midiCsvDefaultRestored", "1");
        store ("ai.agentAccess", "project");
    }

    static juce::String songJsonOf (MainComponent& e) { return e.getProject().toJsonText(); }
    juce::String songJson() const { return songJsonOf (*editor); }

    // The newest entry of the shared history whose prompt is this one.
    static juce::String entryFor (const juce::String& prompt)
    {
        for (const auto& entry : GenerationHistoryStore::instance().getEntries())
            if (entry["prompt"].toString() == prompt)
                return entry["id"].toString();
        return {};
    }

    void sendAndWait (AIPanelComponent& p, const juce::String& prompt)
    {
        p.promptEditor.setText (prompt, false);
        p.sendPromptFromEditor();
        ASSERT_TRUE (pumpUntil ([&p] { return ! p.generating.load() && AIPanelComponent::getLiveRequestWorkerCount() == 0; }, 20000));
        pump (50);
    }

    bool selectEntry (const juce::String& id)
    {
        for (int row = 0; row < panel->historyEntries.size(); ++row)
            if (panel->historyEntries[row]["id"].toString() == id)
            {
                panel->historyList.selectRow (row);
                return true;
            }
        return false;
    }

    int beforeRestoreBackups() const
    {
        int count = 0;
        for (const auto& item : editor->getBackupManager().listBackups())
            count += item.file.getFileName().contains ("before-restore") ? 1 : 0;
        return count;
    }

    // The entry offers Revert; the question's Cancel changes nothing; Revert brings back exactly
    // the state before the entry's step, after keeping the current one as a "before-restore" backup.
    void expectRevertRestores (const juce::String& id, const juce::String& before)
    {
        ASSERT_TRUE (selectEntry (id)) << id;
        ASSERT_TRUE (panel->revertButton.isEnabled());
        juce::StringArray asked;
        int answer = 0;
        panel->alertAnswer = [&] (const juce::String& title, const juce::String& message)
        {
            asked.add (title + "|" + message);
            return answer;
        };
        const auto current = songJson();
        const int kept = beforeRestoreBackups();
        panel->revertHistoryEntry();
        EXPECT_EQ (asked, juce::StringArray ("Revert|" + revertQuestion));
        EXPECT_TRUE (songJson() == current) << "Cancel changes nothing";
        EXPECT_EQ (beforeRestoreBackups(), kept);

        answer = 1;
        panel->revertHistoryEntry();
        EXPECT_TRUE (songJson() == before) << "restores the state before its own step";
        EXPECT_EQ (beforeRestoreBackups(), kept + 1);
        EXPECT_TRUE (transcript().endsWith ("Reverted to state before this AI apply."));
        panel->alertAnswer = nullptr;
    }

    void expectNoRevert (const juce::String& id)
    {
        ASSERT_TRUE (selectEntry (id)) << id;
        EXPECT_FALSE (panel->revertButton.isEnabled());
        EXPECT_EQ (panel->getSelectedHistoryEntry()["backupFile"].toString(), "");
    }

    // Tempo 90 for "tempo ninety", the lead renamed "Melody" for "rename the lead", and a plain
    // answer to every continuation step.
    static auto tempoAndRenameScenario()
    {
        return scenario ({ rule (wholeReply (200, plainReply ("Done.")), "TOOL RESULTS SO FAR"),
                           rule (wholeReply (200, toolCallReply ("set_tempo", R"({"bpm":90})")), "tempo ninety"),
                           rule (wholeReply (200, toolCallReply ("rename_track", R"({"trackId":"Lead","name":"Melody"})")),
                                 "rename the lead") });
    }

    // A second chat session on the same editor, asking the same fixture server.
    std::unique_ptr<AIPanelComponent> secondSession() const
    {
        auto second = std::make_unique<AIPanelComponent> (*editor);
        second->signedInQuery = [] { return false; };
        second->modelId = "fixture-model";
        second->modeBox.setSelectedId (3, juce::dontSendNotification);
        return second;
    }

    static juce::AlertWindow* shownBox() { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); }
};
} // namespace

TEST_F (HistoryRevertTest, DeleteTrackConfirmedAfterItsEntryIsRecorded)
{
    ChatFixtureServer server (scenario ({ rule (wholeReply (200, plainReply ("Done.")), "TOOL RESULTS SO FAR"),
                                          rule (streamed (composedSong ("Piano")), "compose a piano piece"),
                                          rule (wholeReply (200, toolCallReply ("delete_track", R"({"trackId":"Bass"})")), "delete the bass") }));
    useFixture (server, 3);
    const auto beforeDelete = songJson();
    sendAndWait (*panel, "delete the bass");
    const auto deleteEntry = entryFor ("delete the bass");
    ASSERT_TRUE (deleteEntry.isNotEmpty());
    ASSERT_TRUE (pumpUntil ([] { return shownBox() != nullptr; }, 3000));
    expectNoRevert (deleteEntry);

    shownBox()->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([this] { return transcript().contains ("Deleted track: Bass"); }, 3000)) << transcript();
    EXPECT_EQ (editor->getProject().tracks.size(), 1u);

    // The next entry, a composition staged and never applied, has no backup of its own.
    panel->modeBox.setSelectedId (1, juce::dontSendNotification);
    sendAndWait (*panel, "compose a piano piece");
    ASSERT_FALSE (panel->candidates.empty()) << transcript();
    const auto composeEntry = entryFor ("compose a piano piece");
    expectNoRevert (composeEntry);

    expectRevertRestores (deleteEntry, beforeDelete);
}

TEST_F (HistoryRevertTest, ApplyRefusedByThePostCheckThenAStagedComposition)
{
    // Two notes in place of the Lead's three: the saved reply passes the list checks, yet applying
    // it removes playable notes, which the post-check refuses.
    {
        auto& lead = editor->getProject().tracks[0];
        MidiClip clip;
        clip.id = "lead-clip";
        clip.lengthTick = 1920;
        for (int i = 0; i < 3; ++i)
        {
            Note note;
            note.id = "n" + juce::String (i);
            note.startTick = i * 480;
            note.durationTick = 240;
            note.pitch = 67;
            clip.notes.push_back (note);
        }
        lead.clips.push_back (clip);
        editor->projectChanged (true);
        pumpUntil ([this] { return ! editor->isRebuildPending(); });
        editor->getProject().clearUndoHistory();
    }
    const auto fewerNotes = blueprint ("Lead", {}, "REPLACE_NOTES");
    ChatFixtureServer server (scenario ({ rule (streamed (composedSong ("Piano")), "compose a piano piece"),
                                          rule (streamed (fewerNotes), "fewer lead notes") }));
    useFixture (server, 1);
    sendAndWait (*panel, "fewer lead notes");
    const auto fewerEntry = entryFor ("fewer lead notes");
    ASSERT_TRUE (fewerEntry.isNotEmpty());

    ASSERT_TRUE (selectEntry (fewerEntry));
    const auto unchanged = songJson();
    const auto backupsBefore = editor->getBackupManager().listBackups().size();
    panel->reimportOrReapplyHistoryEntry();
    ASSERT_TRUE (transcript().endsWith ("AI apply was reverted because it removed playable note content.")) << transcript();
    EXPECT_TRUE (songJson() == unchanged);
    EXPECT_EQ (editor->getBackupManager().listBackups().size(), backupsBefore + 1) << "the refused apply wrote its backup";

    sendAndWait (*panel, "compose a piano piece");
    ASSERT_FALSE (panel->candidates.empty()) << transcript();
    const int composed = (int) panel->candidates.size() - 1;
    const auto composeEntry = entryFor ("compose a piano piece");
    expectNoRevert (composeEntry);
    expectNoRevert (fewerEntry);

    // Applied later, the composition's own backup comes to its entry.
    const auto beforeApply = songJson();
    ASSERT_TRUE (panel->applyCandidateAt (composed)) << transcript();
    EXPECT_FALSE (songJson() == beforeApply);
    expectRevertRestores (composeEntry, beforeApply);
}

TEST_F (HistoryRevertTest, TwoParallelSessionsEachRevertToBeforeTheirOwnStep)
{
    ChatFixtureServer server (tempoAndRenameScenario());
    useFixture (server, 3);
    auto second = secondSession();

    const auto beforeTempo = songJson();
    sendAndWait (*panel, "tempo ninety");
    const auto afterTempo = songJson();
    EXPECT_FALSE (afterTempo == beforeTempo);
    sendAndWait (*second, "rename the lead");
    EXPECT_EQ (editor->getProject().tracks[0].name, "Melody");
    const auto afterRename = songJson();

    const auto tempoEntry = entryFor ("tempo ninety"), renameEntry = entryFor ("rename the lead");
    ASSERT_TRUE (tempoEntry.isNotEmpty() && renameEntry.isNotEmpty());
    // The continuation steps changed nothing: their entries offer no Revert.
    for (const auto& entry : GenerationHistoryStore::instance().getEntries())
        if (entry["prompt"].toString().startsWith ("TOOL RESULTS SO FAR"))
            expectNoRevert (entry["id"].toString());

    expectRevertRestores (renameEntry, afterTempo);
    expectRevertRestores (tempoEntry, beforeTempo);
    second.reset();
}

// Entries recorded by another session go in front of the list: the chosen entry stays selected
// (not its row), so Revert restores the state before the step the user chose.
TEST_F (HistoryRevertTest, RevertKeepsToTheChosenEntryWhileAnotherSessionRecords)
{
    ChatFixtureServer server (tempoAndRenameScenario());
    useFixture (server, 3);
    auto second = secondSession();

    const auto beforeTempo = songJson();
    sendAndWait (*panel, "tempo ninety");
    const auto tempoEntry = entryFor ("tempo ninety");
    ASSERT_TRUE (selectEntry (tempoEntry));
    const int chosenRow = panel->historyList.getSelectedRow();
    ASSERT_GT (chosenRow, 0) << "the tool step's continuation is recorded after it";

    sendAndWait (*second, "rename the lead");
    ASSERT_EQ (editor->getProject().tracks[0].name, "Melody");
    ASSERT_NE (panel->historyEntries[chosenRow]["id"].toString(), tempoEntry) << "the other session's entries moved the chosen one down";
    EXPECT_EQ (panel->getSelectedHistoryEntry()["id"].toString(), tempoEntry);
    const int shownRow = panel->historyList.getSelectedRow();
    ASSERT_TRUE (juce::isPositiveAndBelow (shownRow, panel->historyEntries.size()));
    EXPECT_EQ (panel->historyEntries[shownRow]["id"].toString(), tempoEntry) << "the list shows the chosen entry selected";
    EXPECT_TRUE (panel->historyDetailEditor.getText().endsWith ("Prompt:\ntempo ninety"));

    panel->alertAnswer = [] (const juce::String&, const juce::String&) { return 1; };
    panel->revertHistoryEntry();
    panel->alertAnswer = nullptr;
    EXPECT_TRUE (transcript().endsWith ("Reverted to state before this AI apply.")) << transcript();
    EXPECT_TRUE (songJson() == beforeTempo) << "restored the state before the chosen step";
    EXPECT_EQ (editor->getProject().tracks[0].name, "Lead");
    second.reset();
}
