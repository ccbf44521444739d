#include "PianoRollTestSupport.h"

using namespace velmora::test;

// A note at 130 on pitch 60, 120 ticks long, in a clip from 0; the grid's defaults.
class NoteGridDrag : public NoteGridTest
{
protected:
    void SetUp() override
    {
        NoteGridTest::SetUp();
        addClip (0, 0, 1920, { { 130, 120, 60 } });
    }

    // A point on the body of the note, clear of its end handle.
    juce::Point<int> body() const { return { xOf (130) + 2, yOf (60) }; }
};

TEST_F (NoteGridDrag, MovesSnapTheOffsetAndWaitForThreePixels)
{
    const struct { int dx; int mods; int expectedStart; const char* what; } cases[] = {
        { 10, 0, 250, "125 ticks snap to 120: the note keeps its distance from the grid lines" },
        { 10, juce::ModifierKeys::altModifier, 255, "Alt moves by exact ticks" },
        { 1, juce::ModifierKeys::altModifier, 130, "a one-pixel wiggle stays under the threshold" },
        { 4, juce::ModifierKeys::altModifier, 180, "a four-pixel drag moves" },
    };
    for (const auto& c : cases)
    {
        song().tracks[0].clips[0].notes[0].startTick = 130;
        const int before = undoSteps();
        const auto from = body();
        gesture (from, from + juce::Point<int> (c.dx, 0), left (c.mods));
        EXPECT_EQ (note (0, 0, 0).startTick, c.expectedStart) << c.what;
        EXPECT_EQ (undoSteps() - before, c.expectedStart == 130 ? 0 : 1) << c.what;
        EXPECT_EQ (grid->dragMode, NoteDragMode::None);
    }
}

TEST_F (NoteGridDrag, SelectionsStopAtTheTopPitchAndTheClipStart)
{
    song().tracks[0].clips.clear();
    addClip (0, 960, 1920, { { 60, 120, 120 }, { 240, 120, 126 } });
    grid->selectAllNotes();
    ASSERT_EQ (grid->selection.size(), 2u);

    grid->scrollY = 0;
    const juce::Point<int> top { xOf (960 + 240) + 2, yOf (126) };
    gesture (top, top - juce::Point<int> (0, 5 * pianoRollKeyHeight), left());
    EXPECT_EQ (note (0, 0, 0).pitch, 121);
    EXPECT_EQ (note (0, 0, 1).pitch, 127);

    const juce::Point<int> first { xOf (960 + 60) + 2, yOf (121) };
    gesture (first, first - juce::Point<int> (400, 0), left (juce::ModifierKeys::altModifier));
    EXPECT_EQ (note (0, 0, 0).startTick, 0) << "the earliest note stops at its clip's start";
    EXPECT_EQ (note (0, 0, 1).startTick, 180);
    EXPECT_EQ (note (0, 0, 0).pitch, 121);
}

TEST_F (NoteGridDrag, EndResizeBeforeTheStartKeepsHalfAGridOrOneTickWithAlt)
{
    // The note is 9.6 px wide: only its end handle (3 px) exists.
    const int endHandle = xOf (250) - 2;
    for (const auto& [mods, expected] : { std::pair<int, int> { 0, 60 }, { juce::ModifierKeys::altModifier, 1 } })
    {
        song().tracks[0].clips[0].notes[0].durationTick = 120;
        press (endHandle, yOf (60), left (mods));
        ASSERT_EQ (grid->dragMode, NoteDragMode::ResizeEnd);
        dragTo (0, yOf (60), left (mods));
        release (0, yOf (60), left (mods));
        EXPECT_EQ (note (0, 0, 0).durationTick, expected);
        EXPECT_EQ (note (0, 0, 0).startTick, 130);
    }
}

TEST_F (NoteGridDrag, ShiftFixesTheAxisUntilReleased)
{
    const auto from = body();
    const int shift = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier;
    press (from.x, from.y, left (shift));
    dragTo (from.x + 20, from.y - 5, left (shift));
    EXPECT_EQ (grid->axisLock, 1);
    dragTo (from.x + 20, from.y - 3 * pianoRollKeyHeight, left (shift));
    EXPECT_EQ (note (0, 0, 0).pitch, 60) << "horizontal lock holds while Shift is down";
    EXPECT_EQ (note (0, 0, 0).startTick, 380);

    dragTo (from.x + 20, from.y - 3 * pianoRollKeyHeight, left (juce::ModifierKeys::altModifier));
    EXPECT_EQ (grid->axisLock, 0);
    EXPECT_EQ (note (0, 0, 0).pitch, 63) << "releasing Shift frees the axis";
    release (from.x + 20, from.y - 3 * pianoRollKeyHeight, left (juce::ModifierKeys::altModifier));
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (NoteGridDrag, CtrlDragChangesVelocityOfOneNoteOrTheWholeSelection)
{
    song().tracks[0].clips.clear();
    addClip (0, 0, 1920, { { 0, 240, 60, 100 }, { 480, 240, 62, 50 }, { 960, 240, 64, 120 } });
    const juce::Point<int> first { xOf (0) + 5, yOf (60) };

    grid->selectAllNotes();
    gesture (first, first - juce::Point<int> (0, 30), left (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (note (0, 0, 0).velocity, 127);
    EXPECT_EQ (note (0, 0, 1).velocity, 50);
    EXPECT_EQ (note (0, 0, 2).velocity, 120);
    EXPECT_EQ (grid->selection.size(), 1u);

    song().tracks[0].clips[0].notes[0].velocity = 100;
    grid->selectAllNotes();
    const int before = undoSteps();
    gesture (first, first - juce::Point<int> (0, 20), left (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (note (0, 0, 0).velocity, 120);
    EXPECT_EQ (note (0, 0, 1).velocity, 70);
    EXPECT_EQ (note (0, 0, 2).velocity, 127) << "each follower clamps to 127";
    EXPECT_EQ (undoSteps() - before, 1);

    gesture (first, first + juce::Point<int> (0, 200), left (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (note (0, 0, 0).velocity, 1);
    EXPECT_EQ (note (0, 0, 1).velocity, 1);
}

TEST_F (NoteGridDrag, PressWithoutChangeAddsNoUndoStep)
{
    const auto from = body();
    for (int tool = 0; tool < 2; ++tool)
    {
        grid->tool = static_cast<NoteEditTool> (tool);
        gesture (from, from, left());
        gesture (from, from, left (juce::ModifierKeys::ctrlModifier));
    }
    grid->tool = NoteEditTool::Select;
    gesture ({ 600, 300 }, { 600, 300 }, left());
    EXPECT_EQ (undoSteps(), 0);
    EXPECT_EQ (note (0, 0, 0).startTick, 130);
}

TEST_F (NoteGridDrag, StartResizeKeepsTheEndAndStopsAtTheClipStart)
{
    song().tracks[0].clips.clear();
    addClip (0, 480, 1920, { { 240, 480, 60 } });   // absolute 720..1200, 38.4 px wide
    const int startHandle = xOf (720) + 1;
    press (startHandle, yOf (60), left());
    ASSERT_EQ (grid->dragMode, NoteDragMode::ResizeStart);
    dragTo (startHandle - 10, yOf (60), left());    // 125 ticks earlier, snapped to 120
    EXPECT_EQ (note (0, 0, 0).startTick, 120);
    EXPECT_EQ (note (0, 0, 0).durationTick, 600);
    dragTo (0, yOf (60), left());
    EXPECT_EQ (note (0, 0, 0).startTick, 0) << "stops at the clip start";
    EXPECT_EQ (note (0, 0, 0).durationTick, 720);
    dragTo (startHandle + 200, yOf (60), left());
    EXPECT_EQ (note (0, 0, 0).startTick, 1200 - 60 - 480) << "keeps half a grid before the end";
    EXPECT_EQ (note (0, 0, 0).durationTick, 60);
    release (startHandle + 200, yOf (60), left());
    EXPECT_EQ (grid->pencilLength, 60);
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (NoteGridDrag, MarqueeSelectsOverlappingNotesAndShiftOnlyAdds)
{
    addClip (0, 1920, 1920, { { 0, 120, 62 }, { 480, 120, 64 }, { 960, 120, 70 } });
    press (xOf (100), yOf (58), left());
    dragTo (xOf (1920 + 500), yOf (65), left());
    EXPECT_EQ (grid->selection, (std::vector<NoteRef> { { 0, 0, 0 }, { 0, 1, 0 }, { 0, 1, 1 } }));
    dragTo (xOf (1920 + 100), yOf (63), left());
    EXPECT_EQ (grid->selection, (std::vector<NoteRef> { { 0, 0, 0 }, { 0, 1, 0 } })) << "the selection follows the marquee";
    release (xOf (1920 + 100), yOf (63), left());

    press (xOf (1920 + 900), yOf (71), left (juce::ModifierKeys::shiftModifier));
    dragTo (xOf (1920 + 1000), yOf (69), left (juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (grid->selection, (std::vector<NoteRef> { { 0, 0, 0 }, { 0, 1, 0 }, { 0, 1, 2 } }));
    release (xOf (1920 + 1000), yOf (69), left (juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (NoteGridTest, EdgeHandlesDependOnTheNoteWidth)
{
    // At 0.08 px per tick, from tick 0: widths 6, 9.6, 14, 15.04 and 38.4 px.
    addClip (0, 0, 1920, { { 0, 75, 60 }, { 0, 120, 61 }, { 0, 175, 62 }, { 0, 188, 63 }, { 0, 480, 64 } });
    const struct { int note, x; bool start, end; } cases[] = {
        { 0, 0, false, false }, { 0, 5, false, false },
        { 1, 0, false, false }, { 1, 7, false, true }, { 1, 6, false, false },
        { 2, 0, false, false }, { 2, 10, false, true },
        { 3, 0, true, false }, { 3, 5, true, false }, { 3, 11, false, true },
        { 4, 8, true, false }, { 4, 9, false, false }, { 4, 30, false, false }, { 4, 31, false, true },
    };
    for (const auto& c : cases)
    {
        const NoteRef ref { 0, 0, c.note };
        EXPECT_EQ (grid->isOnStartEdge (ref, c.x), c.start) << "note " << c.note << " x " << c.x;
        EXPECT_EQ (grid->isOnEndEdge (ref, c.x), c.end) << "note " << c.note << " x " << c.x;
    }
}
