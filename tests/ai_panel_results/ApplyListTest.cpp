#include "ResultsTestSupport.h"

using namespace velmora::test;

namespace
{
const juce::String destructiveNotice = "Skipped destructive actions (delete/clear track) found in the generated result. Ask in chat to delete tracks explicitly.";

class ApplyListTest : public ResultsTest
{
protected:
    // The first track of the active tab as a suggestion's track reference, with its note count.
    juce::String firstTrackId() { return song().tracks[(size_t) validActiveTabTrackIndices (song()).front()].id; }
    // Backups of kind "ai" written through the main window's AI backup (reason "ai apply").
    int panelAiBackups()
    {
        int count = 0;
        for (const auto& item : editor->getBackupManager().listBackups())
            if (item.kind == "ai" && item.file.getFileName().endsWith ("-ai-ai-apply.vlmx"))
                ++count;
        return count;
    }
    int firstTrackNotes()
    {
        int n = 0;
        for (const auto& clip : song().tracks[(size_t) validActiveTabTrackIndices (song()).front()].clips)
            n += (int) clip.notes.size();
        return n;
    }
};
} // namespace

TEST_F (ApplyListTest, RefusedListsLeaveTheSongAsItWas)
{
    struct Case
    {
        const char* name;
        std::vector<AISuggestion> edits;
        juce::String error;
    };
    const std::vector<Case> cases {
        { "only destructive", { makeEdit ("DELETE_TRACK", {}, "Bass"), makeEdit ("CLEAR_TRACK", {}, "Lead") },
          "Compose result was rejected because it did not include any playable notes or drum events." },
        { "velocity 0", { makeEdit ("ADD_NOTES", R"({"notes":[{"pitch":60,"velocity":0,"startTick":0,"durationTick":10}]})") },
          "Compose result was rejected because a note velocity was outside MIDI range 1-127." },
        { "end beyond 32 bits", { makeEdit ("ADD_NOTES", R"({"notes":[{"pitch":60,"startTick":2147483000,"durationTick":1000}]})") },
          "Compose result was rejected because a note had an invalid start or duration." },
        { "track without clip", { makeEdit ("ADD_TRACK", R"({"name":"Pad","role":"pad"})", "Pad"), makeEdit ("ADD_NOTES", noteListJson (2), "Pad") },
          "Compose result was rejected because it created tracks without usable clip content." },
        { "clip length 0", { makeEdit ("ADD_CLIP", R"({"lengthTick":0})"), makeEdit ("ADD_NOTES", noteListJson (2)) },
          "Compose result was rejected because a clip had a non-positive length." },
    };
    for (const auto& c : cases)
    {
        const auto before = songJson();
        const int steps = undoSteps();
        juce::var summary;
        juce::String text;
        EXPECT_FALSE (panel->applySuggestionList (c.edits, &summary, &text, false)) << c.name;
        EXPECT_TRUE (songJson() == before) << c.name;
        EXPECT_EQ (undoSteps(), steps) << c.name;
        EXPECT_EQ (text, c.error) << c.name;
        EXPECT_FALSE ((bool) summary.getProperty ("success", true)) << c.name;
        EXPECT_EQ (summary["reason"].toString(), c.error) << c.name;
        EXPECT_TRUE (transcript().endsWith (c.error)) << c.name;
    }
    EXPECT_EQ (transcriptCount (destructiveNotice), 0) << "validation refuses before the notice";
}

TEST_F (ApplyListTest, OneUndoStepOneBackupAndTheNoticeOnce)
{
    song().normaliseTabs();
    const auto before = songJson();
    const int steps = undoSteps();
    const int aiBackups = panelAiBackups();
    const int tracks = (int) song().tracks.size();

    auto edits = newTrackEdits ("Keys", "pad", 3);
    edits.push_back (makeEdit ("CLEAR_TRACK", {}, firstTrackId()));
    juce::var summary;
    juce::String text;
    ASSERT_TRUE (panel->applySuggestionList (edits, &summary, &text, false)) << transcript();

    EXPECT_EQ (transcriptCount (destructiveNotice), 1);
    EXPECT_TRUE (text.startsWith ("1 tracks, 1 clips, 3 notes parsed from AI (applied 3/4)")) << text;
    EXPECT_TRUE (text.contains ("\nProject: " + juce::String (tracks + 1) + " tracks, ")) << text;
    EXPECT_TRUE (text.contains ("\n  Keys: 1 clips, 3 notes")) << text;
    EXPECT_EQ ((int) summary["addedTracks"], 1);
    EXPECT_EQ ((int) summary["addedNotes"], 3);
    EXPECT_EQ ((int) summary["totalTracks"], tracks + 1);
    EXPECT_FALSE ((bool) summary["replaceExistingTracks"]);
    EXPECT_GT (firstTrackNotes(), 0) << "the clear was not applied";

    EXPECT_EQ (undoSteps(), steps + 1);
    EXPECT_EQ (song().undoManager->history.getUndoDescription(), "ai-apply");
    // The panel's own "ai" backup; the undo step keeps its snapshot beside it.
    EXPECT_EQ (panelAiBackups() - aiBackups, 1);
    EXPECT_TRUE (panel->lastAiBackupFile.getFileName().endsWith ("-ai-ai-apply.vlmx")) << panel->lastAiBackupFile.getFileName();
    EXPECT_TRUE (panel->lastAiBackupFile.existsAsFile());

    song().undo();
    EXPECT_TRUE (songJson() == before);
}

TEST_F (ApplyListTest, PostCheckRefusalsKeepTheLiveSongAndItsHistory)
{
    song().normaliseTabs();
    const auto before = songJson();
    const int steps = undoSteps();

    juce::var summary;
    juce::String text;
    // Losing notes: refused outside an edit in place, accepted inside one.
    ASSERT_GT (firstTrackNotes(), 1);
    const std::vector<AISuggestion> fewer { makeEdit ("REPLACE_NOTES", noteListJson (1), firstTrackId()) };
    EXPECT_FALSE (panel->applySuggestionList (fewer, &summary, &text, false));
    const juce::String lostNotes = "AI apply was reverted because it removed playable note content.";
    EXPECT_EQ (text, lostNotes);
    EXPECT_FALSE ((bool) summary.getProperty ("success", true));
    EXPECT_EQ (summary["reason"].toString(), lostNotes);
    EXPECT_TRUE (transcript().endsWith (lostNotes));
    // The work was on copies: the live song, its undo history and the backups stay as they were.
    EXPECT_TRUE (songJson() == before);
    EXPECT_EQ (undoSteps(), steps);
    EXPECT_EQ (beforeRestoreBackups(), 0);
    EXPECT_TRUE (panel->applySuggestionList (fewer, &summary, &text, true)) << transcript();
    EXPECT_FALSE (songJson() == before);
}

TEST_F (ApplyListTest, AnEmptyTabGainingTracksReplacesExistingTracks)
{
    editor->createProjectTab ("Empty");
    ASSERT_TRUE (validActiveTabTrackIndices (song()).empty());
    juce::var summary;
    ASSERT_TRUE (panel->applySuggestionList (newTrackEdits ("Bass", "bass"), &summary, nullptr, false)) << transcript();
    EXPECT_TRUE ((bool) summary["replaceExistingTracks"]);
    EXPECT_EQ (validActiveTabTrackIndices (song()).size(), 1u);
    EXPECT_EQ (editor->getSelectedTrack(), validActiveTabTrackIndices (song()).front()) << "the tab's track is selected";
}
