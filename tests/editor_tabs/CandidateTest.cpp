// AI candidates: applying into the shown tab, importing as a new tab, and previews.

#include "../editor/EditorTestSupport.h"

#include "audio/AudioEngine.h"
#include "audio/TransportState.h"

#include <gtest/gtest.h>

#include <set>

using namespace velmora::test;

namespace
{
// A candidate of `tracks` tracks, each with one clip at `clipStart` holding one note at `noteTick`.
MusicProject makeCandidate (int tracks, int ppq = 480, float tempo = 100.0f, int noteTick = 0, int clipStart = 0)
{
    MusicProject candidate;
    candidate.clear();
    candidate.ppq = ppq;
    candidate.tempoBpm = tempo;
    candidate.numerator = 3;
    candidate.denominator = 4;
    for (int i = 0; i < tracks; ++i)
    {
        Track track;
        track.id = "cand-track-" + juce::String (i);
        track.name = "C" + juce::String (i);
        MidiClip clip;
        clip.id = "cand-clip-" + juce::String (i);
        clip.startTick = clipStart;
        clip.lengthTick = 4 * ppq;
        Note note;
        note.id = "cand-note-" + juce::String (i);
        note.startTick = noteTick;
        note.durationTick = ppq;
        note.pitch = 60 + i;
        clip.notes.push_back (note);
        track.clips.push_back (clip);
        candidate.tracks.push_back (track);
    }
    candidate.normaliseTabs();
    candidate.tabs[0].markers.push_back ({ ppq, "Intro" });
    return candidate;
}

class Candidates : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->rebuildProcessorsNow = [this] (MusicProject& project, bool)
        {
            rebuilt.push_back (&project);
            if (throwForPreview && &project != &song())
                throw std::runtime_error ("no instruments");
        };
    }

    // A song of `tracks` tracks in one tab at the given ppq, with a clip at `clipStart` on each.
    void makeSong (int tracks, int ppq = 480, int clipStart = 0)
    {
        song().clear();
        song().ppq = ppq;
        song().tempoBpm = 90.0f;
        song().numerator = 4;
        song().denominator = 4;
        for (int i = 0; i < tracks; ++i)
        {
            Track track;
            track.id = createProjectId();
            track.name = "S" + juce::String (i);
            MidiClip clip;
            clip.id = createProjectId();
            clip.startTick = clipStart;
            track.clips.push_back (clip);
            song().tracks.push_back (track);
        }
        song().normaliseTabs();
        song().clearUndoHistory();
        editor->projectChanged (true);
        ASSERT_TRUE (waitForIdle());
        song().clearUndoHistory();
        rebuilt.clear();
    }

    const MusicProject& cs() const { return std::as_const (editor->getProject()); }
    int undoSteps() const { return editor->getProject().undoManager->history.getUndoDescriptions().size(); }
    juce::String lastUndo() const { return editor->getProject().undoManager->history.getUndoDescription(); }
    TransportState& transport() { return editor->getTransport(); }

    std::vector<MusicProject*> rebuilt;
    bool throwForPreview = false;
};
} // namespace

TEST_F (Candidates, ApplyFillsOnlyAnEmptyShownTab)
{
    makeSong (1);
    const auto candidate = makeCandidate (2);
    EXPECT_FALSE (editor->applyAiCandidate (candidate, true));
    EXPECT_EQ (cs().tracks.size(), 1u);
    EXPECT_EQ (undoSteps(), 0);
    EXPECT_EQ (cs().tempoBpm, 90.0f);

    editor->createProjectTab ("Empty");
    ASSERT_TRUE (editor->applyAiCandidate (candidate, true));
    EXPECT_EQ (lastUndo(), "ai-candidate-apply");
    EXPECT_EQ (cs().tabs[1].trackIndices, (std::vector<int> { 1, 2 }));
    ASSERT_EQ (cs().tabs[1].markers.size(), 1u);
    EXPECT_EQ (cs().tabs[1].markers[0].name, "Intro");
    EXPECT_EQ (cs().tabs[0].trackIndices, (std::vector<int> { 0 }));
    EXPECT_EQ (cs().tempoBpm, 100.0f);
    EXPECT_EQ (cs().numerator, 3);
    EXPECT_EQ (editor->getSelectedTrack(), 1);
    EXPECT_EQ (editor->getSelectedClip(), 0);
    EXPECT_NE (cs().tracks[1].id, candidate.tracks[0].id);

    // An implausible tempo leaves the song's tempo, ppq and meter.
    makeSong (0, 960);
    EXPECT_TRUE (editor->applyAiCandidate (makeCandidate (1, 480, 10.0f), true));
    EXPECT_EQ (cs().tempoBpm, 90.0f);
    EXPECT_EQ (cs().ppq, 960);
    EXPECT_EQ (cs().numerator, 4);
    EXPECT_EQ (cs().tracks.size(), 1u);
}

TEST_F (Candidates, ImportsGetFreshIdsAndUniqueTabNames)
{
    makeSong (1);
    const auto candidate = makeCandidate (2);
    editor->importProjectIntoNewTab (candidate, "Idea", true);
    editor->importProjectIntoNewTab (candidate, "Idea", true);
    editor->importProjectIntoNewTab (candidate, "  ", true);
    editor->importProjectIntoNewTab (candidate, {}, true);
    ASSERT_EQ (cs().tabs.size(), 5u);
    EXPECT_EQ (cs().tabs[1].name, "Idea");
    EXPECT_EQ (cs().tabs[2].name, "Idea 2");
    EXPECT_EQ (cs().tabs[3].name, "Candidate");
    EXPECT_EQ (cs().tabs[4].name, "Candidate 2");
    EXPECT_EQ (cs().tabs[2].trackIndices, (std::vector<int> { 3, 4 }));
    EXPECT_TRUE (cs().tabs[2].markers.empty());
    EXPECT_EQ (cs().activeTabIndex, 4);
    EXPECT_EQ (lastUndo(), "midi-reference-import");
    EXPECT_EQ (undoSteps(), 4);

    std::set<juce::String> ids;
    int expected = 0;
    for (const auto& track : cs().tracks)
    {
        ids.insert (track.id);
        ++expected;
        for (const auto& clip : track.clips)
        {
            ids.insert (clip.id);
            ++expected;
            for (const auto& note : clip.notes)
            {
                ids.insert (note.id);
                ++expected;
            }
        }
    }
    EXPECT_EQ ((int) ids.size(), expected);
}

TEST_F (Candidates, IncomingTicksFollowTheSongsTicksPerQuarter)
{
    // A song with tracks keeps its ppq: the candidate's beat 2 lands on the song's beat 2, and
    // the other tab's clip stays.
    makeSong (1, 480, 1920);
    editor->importProjectIntoNewTab (makeCandidate (1, 960, 120.0f, 960, 960), "Part", true);
    EXPECT_EQ (cs().ppq, 480);
    EXPECT_EQ (cs().tempoBpm, 120.0f);
    EXPECT_EQ (cs().tracks[0].clips[0].startTick, 1920);
    EXPECT_EQ (cs().tracks[1].clips[0].startTick, 480);
    EXPECT_EQ (cs().tracks[1].clips[0].lengthTick, 1920);
    EXPECT_EQ (cs().tracks[1].clips[0].notes[0].startTick, 480);
    EXPECT_EQ (cs().tracks[1].clips[0].notes[0].durationTick, 480);

    // An empty song takes the candidate's ppq within 24..9600; the clamp moves its ticks.
    makeSong (0, 480);
    ASSERT_TRUE (editor->applyAiCandidate (makeCandidate (1, 10000, 128.0f, 960), true));
    EXPECT_EQ (cs().ppq, 9600);
    EXPECT_EQ (cs().tracks[0].clips[0].notes[0].startTick, 922);
    EXPECT_EQ (cs().tabs[0].markers[0].tick, 9600);

    makeSong (0, 480);
    ASSERT_TRUE (editor->applyAiCandidate (makeCandidate (1, 960, 128.0f, 960), true));
    EXPECT_EQ (cs().ppq, 960);
    EXPECT_EQ (cs().tracks[0].clips[0].notes[0].startTick, 960);
}

TEST_F (Candidates, PreviewPlaysPausesResumesAndIsReplaced)
{
    makeSong (1);
    const auto first = makeCandidate (2, 960, 140.0f);
    editor->previewGeneratedProject (first, "one");
    EXPECT_TRUE (editor->isPreviewActive ("one"));
    EXPECT_TRUE (editor->isPreviewActive());
    EXPECT_FALSE (editor->isPreviewActive ("two"));
    EXPECT_EQ (transport().playState.load(), 1);
    EXPECT_EQ (transport().tempoBpm.load(), 140.0f);
    EXPECT_EQ (transport().ppq.load(), 960);
    ASSERT_EQ (rebuilt.size(), 1u);
    EXPECT_EQ (rebuilt[0], editor->getPreviewProject());
    EXPECT_EQ (editor->getPreviewProject()->tracks.size(), 2u);

    editor->previewGeneratedProject (first, "one");
    EXPECT_EQ (transport().playState.load(), 0);
    transport().setPositionTicks (777);
    editor->previewGeneratedProject (first, "one");
    EXPECT_EQ (transport().playState.load(), 1);
    EXPECT_EQ (transport().positionTicks.load(), 777);
    EXPECT_EQ (rebuilt.size(), 1u);

    editor->previewGeneratedProject (makeCandidate (1), "two");
    EXPECT_TRUE (editor->isPreviewActive ("two"));
    EXPECT_EQ (transport().positionTicks.load(), 0);
    EXPECT_EQ (rebuilt.size(), 2u);

    // The song never changed; the hand-back rebuilds its processors.
    EXPECT_EQ (cs().tracks.size(), 1u);
    EXPECT_EQ (undoSteps(), 0);
    editor->restoreMainProjectAudioAfterPreview();
    EXPECT_FALSE (editor->isPreviewActive());
    ASSERT_EQ (rebuilt.size(), 3u);
    EXPECT_EQ (rebuilt[2], &song());
    EXPECT_EQ (transport().tempoBpm.load(), 90.0f);
    EXPECT_EQ (transport().ppq.load(), 480);

    // Without tracks there is nothing to preview.
    editor->previewGeneratedProject (makeCandidate (0), "none");
    EXPECT_FALSE (editor->isPreviewActive());
}

TEST_F (Candidates, PreviewIsRefusedWhileRebuildingAndRecoversFromAFailedBuild)
{
    makeSong (1);
    const int processors = editor->getAudioEngine().getNumTrackProcessors();
    editor->rebuildPending.store (true);
    editor->previewGeneratedProject (makeCandidate (1), "one");
    editor->rebuildPending.store (false);
    EXPECT_FALSE (editor->isPreviewActive());
    ASSERT_NE (editor->getToast(), nullptr);
    EXPECT_EQ (editor->getToast()->getText(), "Instruments are still loading. Try the preview again in a moment.");
    EXPECT_TRUE (rebuilt.empty());
    EXPECT_EQ (editor->getAudioEngine().getNumTrackProcessors(), processors);

    throwForPreview = true;
    editor->previewGeneratedProject (makeCandidate (1), "one");
    EXPECT_FALSE (editor->isPreviewActive ("one"));
    EXPECT_TRUE (log.contains ("previewGeneratedProject failed: no instruments"));
    ASSERT_EQ (rebuilt.size(), 2u);
    EXPECT_EQ (rebuilt[1], &song());
}

// Stop and record while a candidate plays: a stop mutes the output and leaves the hand-back to the
// main tick (play before it goes on with the preview); a recording ends the preview and records
// into the song.
TEST_F (Candidates, StopAndRecordDuringAPreview)
{
    makeSong (1);
    editor->selectTrack (0);
    auto& engine = editor->getAudioEngine();
    const auto candidate = makeCandidate (2, 960, 140.0f);

    editor->previewGeneratedProject (candidate, "one");
    ASSERT_TRUE (editor->isPreviewActive ("one"));
    editor->stopPlayback();
    EXPECT_EQ (transport().playState.load(), 0);
    EXPECT_TRUE (editor->previewPendingRestore);
    EXPECT_TRUE (engine.outputMuted.load());
    EXPECT_EQ (engine.outputSilenced.load(), ! engine.isDeviceRunning()) << "a stopped device is silent already";
    EXPECT_TRUE (editor->isPreviewActive ("one")) << "the hand-back waits for the main tick";
    EXPECT_EQ (rebuilt.size(), 1u);

    editor->togglePlayback();
    EXPECT_FALSE (editor->previewPendingRestore);
    EXPECT_FALSE (engine.outputMuted.load()) << "play before the hand-back unmutes";
    EXPECT_TRUE (editor->isPreviewActive ("one"));
    EXPECT_EQ (transport().playState.load(), 1);
    EXPECT_EQ (transport().tempoBpm.load(), 140.0f);

    editor->stopPlayback();
    engine.outputSilenced.store (true); // the audio thread's report once the mute ramp ended
    editor->runMainTick();
    EXPECT_FALSE (editor->isPreviewActive());
    EXPECT_FALSE (editor->previewPendingRestore);
    ASSERT_EQ (rebuilt.size(), 2u);
    EXPECT_EQ (rebuilt[1], &song());
    EXPECT_EQ (transport().tempoBpm.load(), 90.0f);
    EXPECT_EQ (transport().ppq.load(), 480);

    // Record during a preview.
    editor->previewGeneratedProject (candidate, "two");
    ASSERT_TRUE (editor->isPreviewActive ("two"));
    transport().setPositionTicks (960);
    editor->setRecording (true);
    EXPECT_FALSE (editor->isPreviewActive());
    ASSERT_EQ (rebuilt.size(), 4u);
    EXPECT_EQ (rebuilt[3], &song()) << "the song's processors are back before the take starts";
    EXPECT_TRUE (transport().recording.load());
    EXPECT_EQ (transport().playState.load(), 1);
    EXPECT_EQ (transport().positionTicks.load(), 0) << "the preview was stopped, not paused";
    EXPECT_EQ (transport().tempoBpm.load(), 90.0f);
    EXPECT_EQ (transport().ppq.load(), 480);
    EXPECT_EQ (lastUndo(), "Record");
    editor->stopPlayback();
    EXPECT_FALSE (transport().recording.load());
    EXPECT_EQ (cs().tracks.size(), 1u) << "the take went into the song, not the candidate";
    EXPECT_FALSE (engine.outputMuted.load());
}
