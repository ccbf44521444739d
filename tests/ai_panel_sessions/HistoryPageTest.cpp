#include "SessionsTestSupport.h"

#include "ai/service/sessions/GenerationHistory.h"
#include "ai/service/AIComposeService.h"
#include "core/JsonReader.h"

#include <functional>
#include <regex>

using namespace velmora::test;

namespace
{
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

AISuggestion addTrack (const juce::String& name)
{
    AISuggestion s;
    s.action = "ADD_TRACK";
    s.details = makeObject ({ { "name", name } });
    return s;
}

class HistoryPageTest : public SessionsTest
{
protected:
    AIComposeResult reply (const juce::String& text)
    {
        AIComposeResult r;
        r.rawResponse = text;
        return r;
    }

    juce::var fileEntries() { return JsonReader::parseFile (GenerationHistory::historyFile(), GenerationHistory::maxHistoryFileBytes).value["entries"]; }

    // The latest notice, without the line breaks the transcript puts into long runs.
    juce::String lastMessage()
    {
        return panel->transcriptEditor.getText().fromLastOccurrenceOf ("\n\n", false, false).removeCharacters ("\r\n");
    }

    // Puts one entry in front of the history and selects it.
    void showEntry (const juce::var& entry)
    {
        auto& history = GenerationHistoryStore::instance();
        history.insertFront (entry);
        history.notifyChanged();
        panel->historyList.selectRow (0);
    }
};
} // namespace

TEST_F (HistoryPageTest, RecordingWritesTheEntry)
{
    using namespace GenerationHistory;
    const auto p500 = juce::String::repeatedString ("p", 500);
    panel->recordHistoryEntry (p500, "vendor/model-a", 5, reply ("short"), {});
    panel->recordHistoryEntry (p500 + "q", "m", 0, reply ({}), {});
    AIComposeResult own = reply (juce::String::repeatedString ("r", 2001));
    own.responseFile = "0123456789abcdef0123456789abcdef.txt";
    own.suggestions = { addTrack ("Bass") };
    panel->recordHistoryEntry ("own file", "m", 3, own, makeObject ({ { "applied", 1 } }));

    const auto entries = fileEntries();
    ASSERT_EQ (entries.size(), 3);
    const auto first = entries[2], empty = entries[1], withFile = entries[0];
    juce::StringArray keys;
    for (const auto& p : first.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys, juce::StringArray ({ "id", "timestamp", "prompt", "mode", "model", "format", "tokenUsage", "assistantContent",
                                          "responseFile", "error", "warning", "finishReason", "incomplete", "applySummary",
                                          "backupFile", "suggestionsFile" }));
    EXPECT_TRUE (std::regex_match (first["timestamp"].toString().toStdString(),
                                   std::regex (R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)$)")));
    EXPECT_EQ (first["id"].toString().length(), 32);
    EXPECT_EQ (first["prompt"].toString(), p500);
    EXPECT_EQ (first["format"].toString(), "midi_csv");
    EXPECT_EQ (first["mode"].toString(), "chat");
    EXPECT_TRUE (first["applySummary"].isVoid());
    EXPECT_TRUE (resolveResponseFile (first["responseFile"].toString()).existsAsFile());
    EXPECT_EQ (resolveResponseFile (first["responseFile"].toString()).loadFileAsString(), "short");

    EXPECT_EQ (empty["prompt"].toString(), p500 + "\n...[truncated]...");
    EXPECT_EQ (empty["responseFile"].toString(), "");
    EXPECT_EQ (empty["assistantContent"].toString(), "");
    EXPECT_EQ (empty["format"].toString(), "json");

    EXPECT_EQ (withFile["responseFile"].toString(), own.responseFile);
    EXPECT_EQ (withFile["assistantContent"].toString(), juce::String::repeatedString ("r", 2000) + "\n...[truncated]...");
    EXPECT_EQ (withFile["format"].toString(), "lane_score");
    EXPECT_EQ (loadHistorySuggestions (withFile).size(), 1u);
    EXPECT_EQ ((int) withFile["applySummary"]["applied"], 1);

    // The History list follows, newest first and selected.
    EXPECT_EQ (panel->historyList.getSelectedRow(), 0);
    EXPECT_EQ (panel->historyListModel->getNumRows(), 3);
    EXPECT_EQ (panel->getSelectedHistoryEntry()["id"], withFile["id"]);
}

TEST_F (HistoryPageTest, ReplyKeptWholeWhenNoReplyFileCanBeWritten)
{
    GenerationHistory::responsesFolder().replaceWithText ("not a folder");
    panel->recordHistoryEntry ("p", "m", 5, reply (juce::String::repeatedString ("r", 2001)), {});
    const auto entry = fileEntries()[0];
    EXPECT_EQ (entry["responseFile"].toString(), "");
    EXPECT_EQ (entry["assistantContent"].toString().length(), 2001);
}

TEST_F (HistoryPageTest, SaveFailureWarnsAndKeepsTheEntry)
{
    GenerationHistory::historyFile().createDirectory();
    panel->recordHistoryEntry ("p", "m", 5, reply ("r"), {});
    EXPECT_TRUE (panel->transcriptEditor.getText().endsWith ("AI history could not be saved to disk. Keep this session open to retain the reply."));
    EXPECT_EQ (panel->historyEntries.size(), 1);
}

TEST_F (HistoryPageTest, TwoPanelsKeepEveryEntry)
{
    auto* a = panel;
    a->generating = true;
    auto* b = editor->createAiPanel ({}, {});
    ASSERT_NE (b, nullptr);
    a->recordHistoryEntry ("from a", "m", 5, reply ("1"), {});
    b->recordHistoryEntry ("from b", "m", 5, reply ("2"), {});
    a->recordHistoryEntry ("from a again", "m", 5, reply ("3"), {});
    juce::StringArray prompts;
    const auto entries = fileEntries();
    for (const auto& e : *entries.getArray())
        prompts.add (e["prompt"].toString());
    EXPECT_EQ (prompts, juce::StringArray ({ "from a again", "from b", "from a" }));
    EXPECT_EQ (b->historyEntries.size(), 3);
    EXPECT_EQ (b->historyListModel->getNumRows(), 3);
    a->generating = false;
}

TEST_F (HistoryPageTest, DetailsAndButtonModes)
{
    const auto stamp = juce::String ("2026-03-04T05:06:07.089Z");
    showEntry (makeObject ({ { "timestamp", stamp }, { "mode", "compose" }, { "model", "vendor/model" }, { "format", "midi_csv" },
                             { "assistantContent", "reply" }, { "responseFile", "0a.txt" }, { "error", "E!" }, { "warning", "" },
                             { "applySummary", makeObject ({ { "applied", 3 }, { "addedTracks", 2 }, { "totalNotes", 40 } }) },
                             { "incomplete", true }, { "backupFile", "" }, { "prompt", "make it jazzy" },
                             { "suggestions", GenerationHistory::suggestionsToJson ({ addTrack ("Keys") }) } }));
    EXPECT_EQ (panel->historyDetailEditor.getText(),
               "Time: " + juce::Time::fromISO8601 (stamp).toString (true, true, true, true) + "\n"
               "Mode: compose\nModel: vendor/model\nFormat: midi_csv\n"
               "Applied: 3 / skipped: 0\nGenerated: tracks=2 clips=0 notes=0\nProject total: tracks=0 notes=40\n"
               "\nE!\n\nFull reply saved locally. Re-import does not contact the model.\n\nPrompt:\nmake it jazzy");
    EXPECT_EQ (panel->reapplyButton.getButtonText(), "Re-import") << "edits of an incomplete reply";
    EXPECT_TRUE (panel->reapplyButton.isEnabled());
    EXPECT_TRUE (panel->usePromptButton.isEnabled());
    EXPECT_FALSE (panel->revertButton.isEnabled());

    showEntry (makeObject ({ { "prompt", "  " }, { "assistantContent", "" }, { "responseFile", "" } }));
    EXPECT_FALSE (panel->reapplyButton.isEnabled());
    EXPECT_FALSE (panel->usePromptButton.isEnabled());

    showEntry (makeObject ({ { "prompt", "again" }, { "suggestions", GenerationHistory::suggestionsToJson ({ addTrack ("Keys") }) } }));
    EXPECT_EQ (panel->reapplyButton.getButtonText(), "Reapply");
    EXPECT_EQ (panel->reapplyButton.getTooltip(), "Apply this entry's saved result to the project.");

    EXPECT_EQ (historyEntryDetailText ("text"), "Invalid history entry.");
    EXPECT_EQ (historyRowPromptText (juce::String::repeatedString ("a", 80)), juce::String::repeatedString ("a", 80));
    EXPECT_EQ (historyRowPromptText ("\t" + juce::String::repeatedString ("a", 81)), juce::String::repeatedString ("a", 77) + "...");

    // Use Prompt copies the prompt and returns to the chat page.
    panel->showHistoryPage();
    panel->useHistoryPrompt();
    EXPECT_EQ (panel->getActivePage(), 0);
    EXPECT_EQ (panel->promptEditor.getText(), "again");
}

TEST_F (HistoryPageTest, ReimportNeedsNoServer)
{
    showEntry (makeObject ({ { "prompt", "p" }, { "format", "json" }, { "responseFile", "" }, { "finishReason", "length" },
                             { "assistantContent", R"({"suggestions":[{"action":"ADD_TRACK","details":{"name":"Bass"}}]})" } }));
    panel->showHistoryPage();
    panel->reimportOrReapplyHistoryEntry();
    EXPECT_EQ (panel->getActivePage(), 0);
    EXPECT_TRUE (panel->transcriptEditor.getText().contains ("Recovered parts only; the original song is preserved.")) << panel->transcriptEditor.getText();
    // A track without notes is refused by staging.
    EXPECT_TRUE (lastMessage().endsWith ("Compose result was rejected because it did not include any playable notes or drum events."))
        << lastMessage();
    EXPECT_TRUE (panel->candidates.empty());

    // A playable reply cut off by length becomes a new-song candidate, even for an edit request.
    const auto before = editor->getProject().toJsonText();
    const auto historySize = GenerationHistoryStore::instance().getEntries().size();
    showEntry (makeObject ({ { "prompt", "change the melody" }, { "model", "m" }, { "format", "json" }, { "responseFile", "" },
                             { "finishReason", "length" },
                             { "assistantContent", R"({"suggestions":[{"action":"ADD_TRACK","trackId":"Pad","details":{"name":"Pad","role":"pad"}},)"
                                                   R"({"action":"ADD_CLIP","trackId":"Pad","details":{"lengthTick":960}},)"
                                                   R"({"action":"ADD_NOTES","trackId":"Pad","details":{"notes":[{"pitch":60,"startTick":0,"durationTick":240}]}}]})" } }));
    panel->reimportOrReapplyHistoryEntry();
    ASSERT_EQ (panel->candidates.size(), 1u) << panel->transcriptEditor.getText();
    EXPECT_TRUE (panel->candidates[0].newSongFork);
    EXPECT_EQ (panel->candidates[0].prompt, "change the melody");
    EXPECT_TRUE (panel->transcriptEditor.getText().contains ("Music ready: " + panel->candidates[0].title));
    EXPECT_TRUE (editor->getProject().toJsonText() == before) << "re-import only stages";
    EXPECT_EQ (GenerationHistoryStore::instance().getEntries().size(), historySize + 1) << "no entry of its own";

    // A reply file that is gone leaves empty text, and the reader's error is shown.
    showEntry (makeObject ({ { "prompt", "p" }, { "format", "json" }, { "responseFile", "00000000000000000000000000000000.txt" } }));
    panel->reimportOrReapplyHistoryEntry();
    const auto parserError = AIComposeService().recoverPartialReply ({}, ComposeFormat::json, 480).error;
    ASSERT_TRUE (parserError.isNotEmpty());
    EXPECT_TRUE (panel->transcriptEditor.getText().endsWith (parserError)) << panel->transcriptEditor.getText();
}

TEST_F (HistoryPageTest, RevertAcceptsOnlyTheProjectsBackups)
{
    showEntry (makeObject ({ { "prompt", "p" }, { "backupFile", "" } }));
    panel->revertHistoryEntry();
    EXPECT_TRUE (lastMessage().endsWith ("No backup file for this history entry."));

    // A file outside the backup folder is refused, even when it is a readable backup.
    auto& song = editor->getProject();
    song.tempoBpm = 90.0f;
    const auto backup = editor->writeAiBackup ("ai-test");
    ASSERT_TRUE (backup.existsAsFile());
    const auto outside = appData.folder().getChildFile ("elsewhere.vlmx");
    ASSERT_TRUE (backup.copyFileTo (outside));
    for (const auto& path : { outside.getFullPathName(), backup.getParentDirectory().getFullPathName() + "/../elsewhere.vlmx",
                              juce::String ("relative.vlmx") })
    {
        showEntry (makeObject ({ { "prompt", "p" }, { "backupFile", path } }));
        EXPECT_FALSE (panel->revertButton.isEnabled()) << path;
        panel->revertHistoryEntry();
        EXPECT_TRUE (lastMessage().endsWith ("Backup file not found: " + path)) << lastMessage();
    }

    song.tempoBpm = 150.0f;
    showEntry (makeObject ({ { "prompt", "p" }, { "backupFile", backup.getFullPathName() } }));
    EXPECT_TRUE (panel->revertButton.isEnabled());
    panel->alertAnswer = [] (const juce::String&, const juce::String&) { return 1; };
    panel->revertHistoryEntry();
    EXPECT_TRUE (lastMessage().endsWith ("Reverted to state before this AI apply."));
    EXPECT_FLOAT_EQ (editor->getProject().tempoBpm, 90.0f);
}

TEST_F (HistoryPageTest, RevertAsksInItsOwnBoxFirst)
{
    auto& song = editor->getProject();
    song.tempoBpm = 90.0f;
    const auto backup = editor->writeAiBackup ("ai-test");
    song.tempoBpm = 150.0f;
    showEntry (makeObject ({ { "prompt", "p" }, { "backupFile", backup.getFullPathName() } }));
    const auto shownBox = [] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); };

    for (const int answer : { 0, 1 }) // Cancel, then Revert
    {
        SCOPED_TRACE (answer);
        panel->revertHistoryEntry();
        ASSERT_TRUE (pumpUntil ([&] { return shownBox() != nullptr; }, 3000));
        auto* box = shownBox();
        EXPECT_EQ (box->getName(), "Revert");
        juce::StringArray texts;
        std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (&c))
                texts.add (button->getButtonText());
            for (auto* child : c.getChildren())
                collect (*child);
        };
        collect (*box);
        EXPECT_EQ (texts, juce::StringArray ({ "Revert", "Cancel" }));
        EXPECT_FLOAT_EQ (song.tempoBpm, 150.0f) << "nothing changes while the question is open";
        box->exitModalState (answer);
        pump (50);
        EXPECT_FLOAT_EQ (editor->getProject().tempoBpm, answer == 1 ? 90.0f : 150.0f);
    }
    EXPECT_TRUE (lastMessage().endsWith ("Reverted to state before this AI apply."));
}

TEST_F (HistoryPageTest, StagedResultRevertsToJustBeforeItsApply)
{
    // An earlier apply's backup belongs to the entry of that request only.
    editor->getProject().tempoBpm = 100.0f;
    panel->writeStepBackup ("ai-earlier");
    const auto earlier = panel->recordHistoryEntry ("earlier", "m", 5, reply ("x"), {});
    EXPECT_EQ (fileEntries()[0]["backupFile"].toString(), panel->lastAiBackupFile.getFullPathName());
    ++panel->requestSerial;

    MusicCandidate candidate;
    candidate.id = "cand-1";
    candidate.title = "Generated Song 1";
    panel->candidates.push_back (candidate);
    const auto staged = panel->recordHistoryEntry ("compose a song", "m", 5, reply ("notes"),
                                                   makeObject ({ { "staged", true }, { "candidateTitle", "Generated Song 1" } }));
    EXPECT_EQ (fileEntries()[0]["backupFile"].toString(), "") << "staging wrote no backup";

    // Later the user applies the candidate: its backup goes to the entry that staged it.
    editor->getProject().tempoBpm = 110.0f;
    panel->lastAiBackupFile = editor->writeAiBackup ("ai-apply");
    panel->recordCandidateApplyBackup ("cand-1", panel->lastAiBackupFile);
    editor->getProject().tempoBpm = 170.0f;
    EXPECT_EQ (fileEntries()[0]["backupFile"].toString(), panel->lastAiBackupFile.getFullPathName());
    EXPECT_EQ (fileEntries()[0]["id"].toString(), staged);

    panel->historyList.selectRow (0);
    panel->alertAnswer = [] (const juce::String&, const juce::String&) { return 1; };
    panel->revertHistoryEntry();
    EXPECT_FLOAT_EQ (editor->getProject().tempoBpm, 110.0f);

    // The next reply does not take the apply's backup again.
    ++panel->requestSerial;
    panel->recordHistoryEntry ("chat", "m", 5, reply ("y"), {});
    EXPECT_EQ (fileEntries()[0]["backupFile"].toString(), "");
    EXPECT_NE (earlier, staged);
}

TEST_F (HistoryPageTest, CandidateArtifactsInTheSession)
{
    const auto id = addSession ("Songs", now, { { "user", "compose a ballad" }, { "assistant", "here" } });
    panel->openChatSession (id);
    MusicCandidate c;
    c.id = "c-1";
    c.title = "Ballad";
    c.suggestions = { addTrack ("Piano") };
    panel->storeCandidateArtifact (c);
    store().appendTurn (id, "user", "more");
    c.title = "Ballad v2";
    panel->storeCandidateArtifact (c);
    auto* session = store().findSession (id);
    ASSERT_EQ (session->artifacts.size(), 1);
    EXPECT_EQ ((int) session->artifacts[0]["afterTurnIndex"], 2);
    EXPECT_EQ (session->artifacts[0]["title"].toString(), "Ballad v2");

    for (int i = 0; i < 33; ++i)
    {
        c.id = "n" + juce::String (i);
        panel->storeCandidateArtifact (c);
    }
    ASSERT_EQ (session->artifacts.size(), 32);
    EXPECT_EQ (session->artifacts[0]["id"].toString(), "n1");

    // Five usable artifacts: four cards, and the counter counts them all.
    session->artifacts.clear();
    for (int i = 0; i < 5; ++i)
    {
        c.id = "five" + juce::String (i);
        c.title = "Take " + juce::String (i);
        session->artifacts.add (musicCandidateToArtifact (c, 1));
    }
    panel->rebuildTranscript();
    EXPECT_EQ (panel->candidates.size(), 4u);
    EXPECT_EQ (panel->candidates.front().title, "Take 1");
    EXPECT_EQ (panel->candidateCounter, 5);

    // A session without artifacts takes its candidates from the history once.
    const auto old = addSession ("Old", now, { { "user", "compose a ballad in D" }, { "assistant", "here" } });
    auto& history = GenerationHistoryStore::instance();
    history.insertFront (makeObject ({ { "id", "h1" }, { "prompt", "compose a ballad" }, { "mode", "chat" },
                                       { "suggestions", GenerationHistory::suggestionsToJson ({ addTrack ("Piano") }) } }));
    history.notifyChanged();
    panel->openChatSession (old);
    const auto* imported = store().findSession (old);
    ASSERT_EQ (imported->artifacts.size(), 1);
    EXPECT_EQ (imported->artifacts[0]["id"].toString(), "legacy-h1");
    EXPECT_EQ ((int) imported->artifacts[0]["afterTurnIndex"], 1);
    EXPECT_EQ (panel->candidates.size(), 1u);
}

TEST_F (HistoryPageTest, SnapshotOfThePage)
{
    panel->recordHistoryEntry ("Write a four-bar bass line in D minor with a syncopated groove that leaves room for the kick drum",
                               "anthropic/claude-sonnet", 5, reply ("bass,notes"), makeObject ({ { "applied", 4 }, { "addedTracks", 1 } }));
    panel->recordHistoryEntry ("Make the chorus brighter", "gpt-5", 5, reply ("ok"), {});
    panel->showHistoryPage();
    relayout();
    snapshot ("ai-history-page.png");
    EXPECT_TRUE (panel->historyList.isVisible());
    EXPECT_TRUE (panel->historyDetailEditor.getText().contains ("Prompt:\nMake the chorus brighter"));
}

TEST_F (HistoryPageTest, ReapplyAppliesTheSavedEdits)
{
    auto& song = editor->getProject();
    const auto tracks = song.tracks.size();
    const auto edits = juce::JSON::parse (R"([{"action":"ADD_TRACK","trackId":"Pad","details":{"name":"Pad","role":"pad"}},)"
                                          R"({"action":"ADD_CLIP","trackId":"Pad","details":{"lengthTick":960}},)"
                                          R"({"action":"ADD_NOTES","trackId":"Pad","details":{"notes":[{"pitch":60,"startTick":0,"durationTick":240}]}}])");
    showEntry (makeObject ({ { "prompt", "p" }, { "suggestions", edits } }));
    panel->showHistoryPage();
    EXPECT_EQ (panel->reapplyButton.getButtonText(), "Reapply");
    panel->reimportOrReapplyHistoryEntry();
    EXPECT_EQ (panel->getActivePage(), 0);
    EXPECT_EQ (song.tracks.size(), tracks + 1);
    EXPECT_TRUE (panel->transcriptEditor.getText().contains ("Reapplied history entry. 1 tracks, 1 clips, 1 notes parsed from AI (applied 3/3)"))
        << panel->transcriptEditor.getText();

    // A refused list reports through the apply and changes nothing.
    const auto before = song.toJsonText();
    showEntry (makeObject ({ { "prompt", "p" }, { "suggestions", juce::JSON::parse (R"([{"action":"DELETE_TRACK","trackId":"Pad"}])") } }));
    panel->reimportOrReapplyHistoryEntry();
    EXPECT_TRUE (lastMessage().endsWith ("Compose result was rejected because it did not include any playable notes or drum events."));
    EXPECT_TRUE (song.toJsonText() == before);
}
