#include "QuorRunsTestSupport.h"

#include "ai/panel/conversation/MusicCandidate.h"
#include "ai/quor/QuorRunPieces.h"

using namespace velmora::test;
using quorcompose::ComposeResponder;

namespace
{
juce::StringArray briefsOf (const ComposeResponder& responder)
{
    juce::StringArray briefs;
    for (const auto& request : responder.requests)
        briefs.addIfNotAlreadyThere (request["state"]["latestPrompt"].toString());
    return briefs;
}
} // namespace

TEST_F (QuorRuns, TwoSongsAreOfferedForReview)
{
    panel->startNewChatSession();
    ComposeResponder responder;
    compose (composeJob ("two songs, solo piano 4 bars", 2), responder);
    pump (100);

    const auto sentence = ": make this a clearly distinct musical option while preserving the user's brief.";
    juce::StringArray expected;
    for (int i = 1; i <= 2; ++i)
        expected.add ("two songs, solo piano 4 bars\n\nCandidate " + juce::String (i) + " of 2" + sentence);
    EXPECT_EQ (briefsOf (responder), expected);
    {
        const std::lock_guard<std::mutex> guard (statusLock);
        ASSERT_FALSE (statuses.isEmpty());
        EXPECT_TRUE (statuses[0].startsWith ("Song 1/2: ")) << statuses[0];
        EXPECT_TRUE (statuses[statuses.size() - 1].startsWith ("Song 2/2: ")) << statuses[statuses.size() - 1];
    }
    ASSERT_EQ (panel->candidates.size(), 2u);
    EXPECT_EQ (lastMessage(), "2 songs are ready. Preview and choose one.");
    // Each candidate is a turn of the active session, after its meta line.
    const auto* session = panel->sessionStore.findSession (panel->activeSessionId);
    ASSERT_NE (session, nullptr);
    int generated = 0;
    for (const auto& turn : session->turns)
        if (turn.role == "assistant" && turn.text.startsWith ("Generated candidate: quor-composer / quor-latest | "))
            ++generated;
    EXPECT_EQ (generated, 2);
    EXPECT_EQ (editor->getProject().tabs.size(), 2u);
    EXPECT_FALSE (panel->generating.load());
}

TEST_F (QuorRuns, OneSongOnAnUnchangedSongIsAppliedAtOnce)
{
    auto& project = editor->getProject();
    project.tabs.push_back (ProjectTab { "empty", "Empty", {}, {} });
    editor->setActiveTab (2);
    waitForRebuild();

    ComposeResponder responder;
    compose (composeJob ("solo piano 4 bars", 1), responder);
    pump (100);
    EXPECT_TRUE (panel->candidates.empty());
    EXPECT_FALSE (project.tabs[2].trackIndices.empty()) << transcript();

    // The same with a score preview is offered, with the score hint.
    editor->setActiveTab (0);
    waitForRebuild();
    ComposeResponder scored;
    compose (composeJob ("solo piano 4 bars", 1, true), scored);
    pump (100);
    ASSERT_EQ (panel->candidates.size(), 1u);
    EXPECT_TRUE (panel->candidates[0].notationPreview);
    EXPECT_EQ (lastMessage(), "Preview a candidate to view its score. Apply imports the selected notes and instruments.");
}

TEST_F (QuorRuns, StopsAndErrorsKeepOnlyFinishedSongs)
{
    // Stop during the second of three: the first is offered for review.
    const int perSong = [] { ComposeResponder one; one.compose ("solo piano 4 bars", quorcompose::emptySongState(), quorcompose::fixtureSounds());
                             return (int) one.requests.size(); }();
    ComposeResponder stopping;
    stopping.cancelAfter = perSong + 2;
    auto job = composeJob ("three songs, solo piano 4 bars", 3);
    const auto flag = panel->requestCancelFlag;
    job.callbacks.isCancelled = [flag, &stopping] { return flag->load() || stopping.cancelCheck()(); };
    compose (job, stopping);
    pump (100);
    EXPECT_LT ((int) stopping.requests.size(), 2 * perSong);
    ASSERT_EQ (panel->candidates.size(), 1u);
    EXPECT_TRUE (transcript().contains ("Generation stopped."));
    EXPECT_FALSE (panel->generating.load());

    // An error in the first candidate: the error, nothing offered, no second planning.
    panel->candidates.clear();
    ComposeResponder failing;
    failing.failAt = 0;
    failing.failMessage = "Quor returned HTTP 500.";
    compose (composeJob ("two songs, solo piano", 2), failing);
    pump (100);
    EXPECT_EQ (failing.requests.size(), 1u);
    EXPECT_TRUE (lastMessage().endsWith (" Quor returned HTTP 500.")) << lastMessage();
    EXPECT_TRUE (panel->candidates.empty());
}

TEST_F (QuorRuns, CandidatesFromFinishedCompositions)
{
    auto& project = editor->getProject();
    project.tempoBpm = 120.0f;
    const auto piano = pianoSong();
    ASSERT_EQ (piano.error, "");

    // add_accompaniment never brings the composed tempo or meter.
    {
        auto job = composeJob ("add a piano", 1);
        job.candidateCount = 2;
        auto song = pianoSong();
        song.intent = "add_accompaniment";
        song.song.tempoBpm = 90.0f;
        song.tempoBpm = 90.0;
        std::vector<QuorComposition> list;
        list.push_back (std::move (song));
        handleQuorCompositionResult (job, std::move (list));
        ASSERT_EQ (panel->candidates.size(), 1u);
        for (const auto& s : panel->candidates[0].suggestions)
            EXPECT_TRUE (s.action != "SET_TEMPO" && s.action != "SET_TIME_SIGNATURE") << s.action;
        ASSERT_TRUE (panel->applyCandidateAt (0)) << transcript();
        EXPECT_FLOAT_EQ (project.tempoBpm, 120.0f);
        EXPECT_EQ (project.numerator, 4);
    }

    // Edit in place carries the snapshot's SHA-256 as its baseline.
    {
        panel->candidates.clear();
        auto job = composeJob ("revise the song", 1, true);
        auto song = pianoSong();
        song.intent = "edit_in_place";
        std::vector<QuorComposition> list;
        list.push_back (std::move (song));
        handleQuorCompositionResult (job, std::move (list));
        ASSERT_EQ (panel->candidates.size(), 1u) << transcript();
        const auto utf8 = job.projectJsonAtStart.toUTF8();
        const auto expected = juce::SHA256 (utf8.getAddress(), utf8.sizeInBytes() - 1).toHexString();
        EXPECT_EQ (panel->candidates[0].quorEditBaseline, expected);
        EXPECT_EQ (expected.length(), 64);
        EXPECT_TRUE (expected.containsOnly ("0123456789abcdef"));
        EXPECT_TRUE (panel->candidates[0].arrangeEdit);
    }

    // A song tab changed meanwhile drops everything with the panel's warning.
    {
        panel->candidates.clear();
        auto job = composeJob ("two songs", 2);
        editor->setActiveTab (1);
        waitForRebuild();
        std::vector<QuorComposition> list;
        list.push_back (pianoSong());
        handleQuorCompositionResult (job, std::move (list));
        EXPECT_TRUE (panel->candidates.empty());
        EXPECT_TRUE (lastMessage().contains ("The active song changed while the AI was responding")) << lastMessage();
    }
}
