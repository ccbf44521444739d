#include "ResultsTestSupport.h"

#include "ai/service/apply/ComposeApplyRules.h"
#include "ai/service/sessions/GenerationHistory.h"
#include "editor/MainComponent.h"

using namespace velmora::test;

namespace
{
class CandidatesTest : public ResultsTest
{
protected:
    const MusicCandidate& last() { return panel->candidates.back(); }
    const ProjectTab& activeTab() { return song().tabs[(size_t) song().activeTabIndex]; }
    juce::String firstTrackId() { return song().tracks[(size_t) validActiveTabTrackIndices (song()).front()].id; }
};
} // namespace

TEST_F (CandidatesTest, StagingTitlesMarkersAndTheNewestFour)
{
    const auto before = songJson();
    ASSERT_TRUE (stage (newTrackEdits ("Lead", "melody"), false, true, "music", "m", true));
    EXPECT_EQ (last().title, "Recovered parts 1");
    EXPECT_EQ (last().markerText, "Partial result: Recovered parts 1");
    EXPECT_TRUE (transcript().contains ("Partial result: Recovered parts 1"));
    EXPECT_EQ (last().metaLine, "1 track");
    EXPECT_EQ (last().id.length(), 32);
    EXPECT_EQ (last().previewTabId, activeTab().id);
    EXPECT_EQ (last().waveAmps.size(), 54u);
    EXPECT_TRUE (songJson() == before) << "staging never changes the song";

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (stage (newTrackEdits ("Lead", "melody"), false, true));
    ASSERT_EQ (panel->candidates.size(), 4u);
    EXPECT_EQ (panel->candidates.front().title, "Generated Song 2");
    EXPECT_EQ (last().title, "Generated Song 5");
    EXPECT_EQ (last().markerText, "Music ready: Generated Song 5");

    // The session keeps the candidate as an artifact.
    const auto* session = ChatSessionStore::instance().findSession (panel->activeSessionId);
    ASSERT_NE (session, nullptr);
    bool found = false;
    for (const auto& artifact : session->artifacts)
        found = found || artifact["title"].toString() == "Generated Song 5";
    EXPECT_TRUE (found);
}

TEST_F (CandidatesTest, StagedSummaryAndPicture)
{
    juce::var summary;
    const std::vector<AISuggestion> one { makeEdit ("ADD_TRACK", R"({"name":"Lead","role":"melody"})", "Lead"),
                                          makeEdit ("ADD_CLIP", R"({"lengthTick":480})", "Lead"),
                                          makeEdit ("ADD_NOTES", R"({"notes":[{"pitch":60,"startTick":0,"durationTick":1}]})", "Lead") };
    ASSERT_TRUE (panel->stageComposeResult ("p", "m", resultOf (one), summary, ProjectTab(), false, true, false));
    EXPECT_EQ (juce::JSON::toString (summary, true),
               R"({"staged": true, "applied": 0, "candidateTitle": "Generated Song 1", "suggestions": 3, "addedTracks": 1, "addedNotes": 1})");
    EXPECT_EQ (last().waveAmps, std::vector<float> (54, 1.0f));
    EXPECT_FALSE (transcript().contains ("Music ready")) << "not announced";

    // An invalid list is refused with the validation text.
    EXPECT_FALSE (panel->stageComposeResult ("p", "m", resultOf ({ makeEdit ("DELETE_TRACK") }), summary, ProjectTab(), false, true, true));
    EXPECT_EQ (summary["reason"].toString(), "Compose result was rejected because it did not include any playable notes or drum events.");
    EXPECT_EQ (panel->candidates.size(), 1u);
}

TEST_F (CandidatesTest, AccompanimentIsNewAndAdditionsKeepNotes)
{
    ASSERT_TRUE (stage (newTrackEdits ("Bass", "bass"), false, false, "add a backing line"));
    EXPECT_TRUE ((bool) last().suggestions[0].details["createNewTrack"]);
    ASSERT_TRUE (stage (newTrackEdits ("Bass", "bass"), false, false, "something else"));
    EXPECT_FALSE (last().suggestions[0].details.hasProperty ("createNewTrack"));

    const std::vector<AISuggestion> fewer { makeEdit ("REPLACE_NOTES", noteListJson (1), firstTrackId()) };
    EXPECT_FALSE (stage (fewer, false, false));
    EXPECT_TRUE (transcript().endsWith ("Preview was rejected because the candidate did not leave playable note content."));
    EXPECT_TRUE (stage (fewer, true, false)) << "an edit in place may thin a line";
}

TEST_F (CandidatesTest, ClosedPlannedTabRefusesEditsButNotNewSongs)
{
    editor->createProjectTab ("Other");
    editor->setActiveTab (0);
    const auto planned = activeTab().id;
    ASSERT_TRUE (stage ({ makeEdit ("REPLACE_NOTES", noteListJson (6), firstTrackId()) }, true, false));
    ASSERT_TRUE (stage (newTrackEdits ("Lead", "melody"), false, true));
    ASSERT_EQ (panel->candidates[1].previewTabId, planned);

    editor->deleteSongTab (0, false, false);
    ASSERT_EQ (song().tabs.size(), 1u);
    const auto before = songJson();
    EXPECT_FALSE (panel->applyCandidateAt (0));
    EXPECT_TRUE (transcript().endsWith ("The original song tab was closed. Restore it before applying this edit."));
    panel->toggleCandidatePreview (0);
    EXPECT_TRUE (transcript().endsWith ("The original song tab was closed. Restore it before using this arrangement."));
    EXPECT_FALSE (editor->isPreviewActive());
    EXPECT_TRUE (songJson() == before);

    EXPECT_TRUE (panel->applyCandidateAt (1)) << transcript();
    // The closed tab's tracks moved to the remaining tab, so the new song gets a tab of its own.
    EXPECT_TRUE (transcript().endsWith ("Generated Song 2 was applied to a new tab.")) << transcript();
}

TEST_F (CandidatesTest, NewSongsGoToThePlannedEmptyTabOrANewTab)
{
    editor->createProjectTab ("Empty");
    const int emptyTab = song().activeTabIndex;
    ASSERT_TRUE (stage (newTrackEdits ("Lead", "melody"), false, true));
    ASSERT_TRUE (stage (newTrackEdits ("Pad", "pad"), false, true));
    editor->setActiveTab (0);

    ASSERT_TRUE (panel->applyCandidateAt (0)) << transcript();
    EXPECT_TRUE (transcript().endsWith ("Generated Song 1 was applied to the current tab."));
    EXPECT_EQ (song().activeTabIndex, emptyTab);
    EXPECT_EQ (validActiveTabTrackIndices (song()).size(), 1u);
    EXPECT_TRUE (panel->lastAiBackupFile.existsAsFile());
    EXPECT_EQ (panel->candidates.size(), 2u) << "the card stays";

    // The planned tab has gained tracks: the second goes to a new tab named after it.
    const auto tabCount = song().tabs.size();
    ASSERT_TRUE (panel->applyCandidateAt (1)) << transcript();
    EXPECT_TRUE (transcript().endsWith ("Generated Song 2 was applied to a new tab."));
    ASSERT_EQ (song().tabs.size(), tabCount + 1);
    EXPECT_EQ (activeTab().name, "Generated Song 2");
    EXPECT_EQ (validActiveTabTrackIndices (song()).size(), 1u);
}

TEST_F (CandidatesTest, QuorEditAppliesAgainUntilTheSongChanges)
{
    ASSERT_TRUE (stage ({ makeEdit ("REPLACE_NOTES", noteListJson (5), firstTrackId()) }, true, false, "change the melody", "quor-latest"));
    EXPECT_EQ (last().quorEditBaseline, projectDigest (song()));
    int calls = 0;
    panel->candidates.back().onApplied = [&calls] { ++calls; };

    ASSERT_TRUE (panel->applyCandidateAt (0)) << transcript();
    EXPECT_TRUE (transcript().endsWith ("Generated Song 1 was applied to the current tab."));
    EXPECT_EQ (last().quorEditBaseline, projectDigest (song())) << "baseline refreshed";
    ASSERT_TRUE (panel->applyCandidateAt (0)) << transcript();
    EXPECT_EQ (calls, 1) << "onApplied runs once";

    song().tempoBpm += 7.0f;
    const auto before = songJson();
    EXPECT_FALSE (panel->applyCandidateAt (0));
    EXPECT_TRUE (transcript().endsWith ("The song changed after this Quor edit was planned. Generate it again to preserve your edits."));
    EXPECT_TRUE (songJson() == before);
    EXPECT_FALSE (panel->applyCandidateAt (7));

    // Other models record no baseline.
    ASSERT_TRUE (stage ({ makeEdit ("REPLACE_NOTES", noteListJson (5), firstTrackId()) }, true, false, "x", "other/model"));
    EXPECT_TRUE (last().quorEditBaseline.isEmpty());
}

TEST_F (CandidatesTest, RoutingShowsTheWarningAndStagesByRoute)
{
    auto result = resultOf ({ makeEdit ("DELETE_TRACK") });
    result.warning = "Some parts were cut.";
    juce::var summary;
    EXPECT_FALSE (panel->routeComposeResult (3, false, "p", {}, "m", result, summary, ProjectTab(), false));
    EXPECT_TRUE (transcript().contains ("Some parts were cut.")) << "the warning shows even when staging refuses";
    EXPECT_FALSE ((bool) summary.getProperty ("success", true));

    // An empty classifier text reads the prompt: an edit request in Auto edits in place.
    result = resultOf ({ makeEdit ("REPLACE_NOTES", noteListJson (5), firstTrackId()) });
    ASSERT_TRUE (panel->routeComposeResult (3, false, "change the melody", {}, "m", result, summary, ProjectTab(), false));
    EXPECT_TRUE (last().arrangeEdit);
    EXPECT_FALSE (last().newSongFork);
    EXPECT_EQ (summary["candidateTitle"].toString(), last().title);

    ASSERT_TRUE (panel->routeComposeResult (1, false, "change the melody", {}, "m", resultOf (newTrackEdits ("Lead", "melody")), summary,
                                            ProjectTab(), true));
    EXPECT_TRUE (last().newSongFork);
    EXPECT_FALSE (last().arrangeEdit);
}

TEST_F (CandidatesTest, ApplyingHandsItsBackupToTheStagingHistoryEntry)
{
    juce::var summary;
    AIComposeResult result = resultOf (newTrackEdits ("Lead", "melody"));
    ASSERT_TRUE (panel->routeComposeResult (1, false, "a song", "a song", "m", result, summary, ProjectTab(), true));
    const auto entryId = panel->recordHistoryEntry ("a song", "m", 0, result, summary);
    ASSERT_TRUE (panel->applyCandidateAt (0)) << transcript();
    ASSERT_TRUE (panel->lastAiBackupFile.existsAsFile());
    EXPECT_TRUE (panel->lastAiBackupFile.getFileName().endsWith ("-ai-ai-candidate-apply.vlmx")) << panel->lastAiBackupFile.getFileName();
    const auto* entry = GenerationHistoryStore::instance().findEntry (entryId);
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getProperty ("backupFile").toString(), panel->lastAiBackupFile.getFullPathName());
}
