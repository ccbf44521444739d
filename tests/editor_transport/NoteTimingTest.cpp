#include "TransportTestSupport.h"

namespace velmora::test
{
namespace
{
// ppq 480, the template's 4/4, track 0 selected with one clip at tick 0.
class NoteTimingTest : public TransportTest
{
protected:
    void SetUp() override
    {
        TransportTest::SetUp();
        ASSERT_EQ (song().ppq, 480);
        editor->selectTrack (0);
        setClips (0, { clip (0, 1920) });
        editor->selectClip (0);
    }

    void setNotes (int trackIndex, int clipIndex, std::vector<Note> notes)
    {
        song().tracks[(size_t) trackIndex].clips[(size_t) clipIndex].notes = std::move (notes);
    }

    const MidiClip& clipOf (int trackIndex, int clipIndex) { return track (trackIndex).clips[(size_t) clipIndex]; }

    // Runs the dialog with a scripted answer; records the preselected grid id.
    bool runDialog (int gridId, const juce::String& amount, int targetId, int result = 1)
    {
        editor->runQuantizeDialog = [=, this] (juce::AlertWindow& window)
        {
            ++dialogs;
            preselectedGrid = window.getComboBoxComponent ("grid")->getSelectedId();
            preselectedTarget = window.getComboBoxComponent ("target")->getSelectedId();
            defaultAmount = window.getTextEditorContents ("amount");
            window.getComboBoxComponent ("grid")->setSelectedId (gridId);
            window.getTextEditor ("amount")->setText (amount);
            window.getComboBoxComponent ("target")->setSelectedId (targetId);
            return result;
        };
        return editor->showQuantizeDialog();
    }

    int dialogs = 0, preselectedGrid = 0, preselectedTarget = 0;
    juce::String defaultAmount;
};

TEST_F (NoteTimingTest, NotesMoveTowardsTheNearestGridLine)
{
    struct Case { int start, duration, amount; bool lengths; int expectedStart, expectedDuration; };
    const Case cases[] = {
        { 61, 30, 100, false, 120, 30 },
        { 59, 30, 100, false, 0, 30 },
        { 60, 30, 100, false, 120, 30 },
        { 50, 30, 50, false, 25, 30 },
        { 10, 10, 100, true, 0, 120 },   // start and end snap to 0: one grid step long
        { 130, 200, 100, true, 120, 240 },
        { 130, 200, 50, true, 125, 220 },
    };
    for (const auto& c : cases)
    {
        setNotes (0, 0, { note (c.start, c.duration) });
        song().clearUndoHistory();
        EXPECT_TRUE (editor->quantizeClip (0, 0, 120, c.amount, c.lengths, 0, 0, -1, -1)) << c.start;
        ASSERT_EQ (clipOf (0, 0).notes.size(), 1u);
        EXPECT_EQ (clipOf (0, 0).notes[0].startTick, c.expectedStart) << c.start << " at " << c.amount;
        EXPECT_EQ (clipOf (0, 0).notes[0].durationTick, c.expectedDuration) << c.start << " at " << c.amount;
        EXPECT_EQ (steps(), juce::StringArray ({ "Quantize Clip" }));
    }
}

TEST_F (NoteTimingTest, NothingChangesWithoutAMoveOrAMeter)
{
    setNotes (0, 0, { note (50, 30), note (-20, 30, 62) });
    EXPECT_FALSE (editor->quantizeClip (0, 0, 120, 0, false, 0, 0, -1, -1));
    EXPECT_FALSE (editor->quantizeClip (0, 0, 120, 0, false, 4, 4, -1, -1)) << "the song's own meter";
    // A negative start counts as 0 and stays there.
    setNotes (0, 0, { note (-20, 30), note (240, 30, 62) });
    EXPECT_FALSE (editor->quantizeClip (0, 0, 120, 100, false, 0, 0, -1, -1));
    EXPECT_EQ (clipOf (0, 0).notes[0].startTick, -20) << "the clip is left untouched";
    EXPECT_TRUE (steps().isEmpty());

    EXPECT_TRUE (editor->quantizeClip (0, 0, 120, 0, false, 3, 4, -1, -1));
    EXPECT_EQ (song().numerator, 3);
    EXPECT_EQ (song().denominator, 4);
    EXPECT_EQ (steps(), juce::StringArray ({ "Quantize Clip" }));

    // Invalid targets.
    EXPECT_FALSE (editor->quantizeClip (-1, 0, 120, 100, false, 0, 0, -1, -1));
    EXPECT_FALSE (editor->quantizeClip (0, 5, 120, 100, false, 0, 0, -1, -1));
    setNotes (0, 0, {});
    EXPECT_FALSE (editor->quantizeClip (0, 0, 120, 100, false, 3, 8, -1, -1));
    EXPECT_EQ (song().denominator, 4);
}

TEST_F (NoteTimingTest, RangeEndIsExclusiveAndTheClipGrows)
{
    setNotes (0, 0, { note (221, 30, 64, "b"), note (100, 1900, 60, "a") });
    EXPECT_TRUE (editor->quantizeClip (0, 0, 120, 100, false, 0, 0, 0, 221));
    const auto& notes = clipOf (0, 0).notes;
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].id, "a");
    EXPECT_EQ (notes[0].startTick, 120);
    EXPECT_EQ (notes[1].startTick, 221) << "a start equal to the range end stays";
    EXPECT_EQ (clipOf (0, 0).lengthTick, 2020);
}

TEST_F (NoteTimingTest, ActiveTabChangesTheMeterOnceWithOneStepPerChangedClip)
{
    setNotes (0, 0, { note (61, 30) });
    setClips (1, { clip (0, 1920, { note (480, 30) }), clip (1920, 1920, { note (10, 30) }) });
    setClips (2, { clip (0, 1920, { note (70, 30) }) });
    song().tabs.resize (2);
    song().tabs[0].trackIndices = { 0, 1 };
    song().tabs[1].trackIndices = { 2 };
    song().tabs[1].id = "other";
    song().activeTabIndex = 0;

    EXPECT_TRUE (editor->quantizeActiveTab (120, 100, false, 6, 8, -1, -1));
    EXPECT_EQ (song().numerator, 6);
    EXPECT_EQ (song().denominator, 8);
    // Track 0's clip changes notes and meter, track 1's first clip is on the grid, its second moves.
    EXPECT_EQ (steps(), juce::StringArray ({ "Quantize Clip", "Quantize Clip" }));
    EXPECT_EQ (clipOf (0, 0).notes[0].startTick, 120);
    EXPECT_EQ (clipOf (1, 1).notes[0].startTick, 0);
    EXPECT_EQ (clipOf (2, 0).notes[0].startTick, 70) << "tracks of other tabs stay";
    EXPECT_FALSE (editor->quantizeClip (2, 0, 120, 100, false, 0, 0, -1, -1));

    song().undo();
    song().undo();
    EXPECT_EQ (song().numerator, 4);
    EXPECT_EQ (clipOf (0, 0).notes[0].startTick, 61);
}

TEST_F (NoteTimingTest, DialogAppliesTheChosenGridAndRemembersIt)
{
    setNotes (0, 0, { note (61, 30) });
    editor->getMidiTakeRecorder().quantizeTick = 120;

    EXPECT_TRUE (runDialog (4, "100", 1));
    EXPECT_EQ (preselectedGrid, 5);
    EXPECT_EQ (preselectedTarget, 1);
    EXPECT_EQ (defaultAmount, "100");
    EXPECT_EQ (clipOf (0, 0).notes[0].startTick, 0) << "61 is nearer to 0 than to 160";
    EXPECT_EQ (editor->getMidiTakeRecorder().quantizeTick, 160);

    setNotes (0, 0, { note (100, 30) });
    EXPECT_TRUE (runDialog (4, "100", 1));
    EXPECT_EQ (preselectedGrid, 4);
    EXPECT_EQ (clipOf (0, 0).notes[0].startTick, 160);

    // Cancel changes nothing.
    setNotes (0, 0, { note (61, 30) });
    EXPECT_FALSE (runDialog (5, "100", 1, 0));
    EXPECT_EQ (clipOf (0, 0).notes[0].startTick, 61);
    EXPECT_EQ (editor->getMidiTakeRecorder().quantizeTick, 160);
}

TEST_F (NoteTimingTest, DialogAmountAndTarget)
{
    struct Case { const char* amount; int target; int expectedStart, expectedDuration; bool changed; };
    const Case cases[] = {
        { "50", 1, 25, 30, true }, { " 50 % ", 1, 25, 30, true }, { "", 1, 0, 30, true },
        { "250", 1, 0, 30, true }, { "abc", 1, 50, 30, false }, { "100", 2, 0, 120, true },
    };
    for (const auto& c : cases)
    {
        setNotes (0, 0, { note (50, 30) });
        EXPECT_EQ (runDialog (5, c.amount, c.target), c.changed) << c.amount;
        EXPECT_EQ (clipOf (0, 0).notes[0].startTick, c.expectedStart) << c.amount;
        EXPECT_EQ (clipOf (0, 0).notes[0].durationTick, c.expectedDuration) << c.amount;
    }
}

TEST_F (NoteTimingTest, DialogNeedsASelectedClipWithNotes)
{
    EXPECT_FALSE (runDialog (5, "100", 1));
    EXPECT_EQ (dialogs, 0);
    editor->selectTrack (-1);
    EXPECT_FALSE (runDialog (5, "100", 1));
    EXPECT_EQ (dialogs, 0);
}

TEST_F (NoteTimingTest, FailureInsideIsLoggedAndReportedAsNoChange)
{
    setNotes (0, 0, { note (61, 30) });
    editor->hasDeferredPluginsInShownTab = []() -> bool { throw std::runtime_error ("scripted failure"); };
    EXPECT_FALSE (editor->quantizeSelectedClip (120, 100, false, 0, 0));
    EXPECT_TRUE (log.contains ("[Quantize] Failed without crashing: scripted failure"));
    editor->hasDeferredPluginsInShownTab = nullptr;
}

TEST_F (NoteTimingTest, MovesShiftClipsOrTheNotesOfARange)
{
    setClips (0, { clip (100, 1920, { note (10, 30, 60, "a"), note (500, 30, 62, "b") }) });

    EXPECT_FALSE (editor->moveClipNotes (0, 0, -200, -1, -1)) << "a whole clip never moves before 0";
    EXPECT_FALSE (editor->moveClipNotes (0, 0, 0, -1, -1));
    EXPECT_TRUE (steps().isEmpty());
    EXPECT_TRUE (editor->moveClipNotes (0, 0, -100, -1, -1));
    EXPECT_EQ (clipOf (0, 0).startTick, 0);
    EXPECT_EQ (steps(), juce::StringArray ({ "Move Notes" }));

    // Range 0..500: note a moves and stops at the clip start; b starts at the range end and stays.
    song().clearUndoHistory();
    EXPECT_TRUE (editor->moveClipNotes (0, 0, -50, 0, 500));
    EXPECT_EQ (clipOf (0, 0).notes[0].startTick, 0);
    EXPECT_EQ (clipOf (0, 0).notes[1].startTick, 500);
    EXPECT_EQ (steps(), juce::StringArray ({ "Move Notes" }));
    EXPECT_FALSE (editor->moveClipNotes (0, 0, -50, 0, 500)) << "nothing left to move";

    // Notes moved past the clip's end grow it.
    EXPECT_TRUE (editor->moveClipNotes (0, 0, 2000, 400, -1));
    EXPECT_EQ (clipOf (0, 0).notes[1].startTick, 2500);
    EXPECT_EQ (clipOf (0, 0).lengthTick, 2530);
}

TEST_F (NoteTimingTest, ActiveTabMovesEveryShownClip)
{
    setClips (0, { clip (480, 1920, { note (0, 30) }) });
    setClips (1, { clip (960, 1920, { note (0, 30) }) });
    setClips (2, { clip (960, 1920) });
    EXPECT_TRUE (editor->moveActiveTabNotes (480, -1, -1));
    EXPECT_EQ (clipOf (0, 0).startTick, 960);
    EXPECT_EQ (clipOf (1, 0).startTick, 1440);
    EXPECT_EQ (clipOf (2, 0).startTick, 960) << "a clip without notes stays";
    EXPECT_EQ (steps().size(), 2);
}
} // namespace
} // namespace velmora::test
