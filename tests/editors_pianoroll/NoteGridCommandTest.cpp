#include "PianoRollTestSupport.h"

#include "ai/panel/AIPanelComponent.h"

#include <functional>

using namespace velmora::test;

TEST_F (NoteGridTest, PencilOnEmptySpaceCreatesAFourBarClipAndAGridLongNote)
{
    addClip (0, 0, 1920, {});
    grid->tool = NoteEditTool::Pencil;

    // Tick 4000 lies in bar 2 (1920..3840); no clip holds it.
    gesture ({ xOf (4000), yOf (64) }, { xOf (4000), yOf (64) }, left());
    EXPECT_EQ (undoSteps(), 2) << "the press's own step and the new clip's";
    const auto& project = std::as_const (editor->getProject());
    ASSERT_EQ (project.tracks[0].clips.size(), 2u);
    const auto& clip = project.tracks[0].clips[1];
    EXPECT_EQ (clip.name, "Clip");
    EXPECT_EQ (clip.startTick, 3840);
    EXPECT_EQ (clip.lengthTick, 4 * 1920);
    ASSERT_EQ (clip.notes.size(), 1u);
    EXPECT_EQ (clip.notes[0].startTick, 3960 - 3840);
    EXPECT_EQ (clip.notes[0].durationTick, 120);
    EXPECT_EQ (clip.notes[0].velocity, 100);
    EXPECT_EQ (clip.notes[0].pitch, 64);
    EXPECT_EQ (editor->getSelectedClip(), 1);
    EXPECT_EQ (grid->selection, (std::vector<NoteRef> { { 0, 1, 0 } }));

    // Inside the existing clip: one step, and the clip grows only past its end.
    gesture ({ xOf (1900), yOf (60) }, { xOf (1900), yOf (60) }, left());
    EXPECT_EQ (undoSteps(), 3);
    EXPECT_EQ (project.tracks[0].clips[0].notes[0].startTick, 1800);
    EXPECT_EQ (project.tracks[0].clips[0].lengthTick, 1920);

    // An end drag sets the length of the following new notes.
    const int endX = xOf (1800 + 120) - 2;
    gesture ({ endX, yOf (60) }, { endX + 20, yOf (60) }, left());
    EXPECT_EQ (project.tracks[0].clips[0].notes[0].durationTick, 360);
    EXPECT_EQ (project.tracks[0].clips[0].lengthTick, 2160) << "grown at the release";
    gesture ({ xOf (480), yOf (67) }, { xOf (480), yOf (67) }, left());
    EXPECT_EQ (project.tracks[0].clips[0].notes.back().durationTick, 360);
}

// A pencil click on empty space beside other clips: the note starts at the clicked (snapped) tick
// in a new clip from the click's bar, or from where the clip before ends, for four bars or up to
// the next clip. Where a clip's hanging note covers the tick nothing is made and the status bar
// says why. Ticks at 480 ppq: a bar is 1920, the grid 120.
TEST_F (NoteGridTest, PencilBesideClipsPutsTheNoteAtTheClickInAClipThatOverlapsNothing)
{
    const juce::String noRoom = "No room for a new clip here: the notes of another clip reach this point.";
    struct Case
    {
        const char* label;
        std::vector<std::pair<int, int>> clips; // start, length; the first one holds a note to its end
        int clickTick, pitch;
        int clipStart, clipEnd, noteDuration; // clipStart -1: nothing is made
    };
    const Case cases[] = {
        { "bar 1 beat 2, a clip at bar 2", { { 1920, 1920 } }, 480 + 30, 64, 0, 1920, 120 },
        { "after the clip: four bars", { { 1920, 1920 } }, 4000, 62, 3840, 3840 + 4 * 1920, 120 },
        { "from the end of a clip ending in the bar", { { 0, 960 }, { 1920, 1920 } }, 1450, 67, 960, 1920, 120 },
        { "a gap shorter than a quarter", { { 0, 1800 }, { 1920, 1920 } }, 1850, 60, 1800, 1920, 120 },
        { "a gap shorter than the note", { { 0, 1800 }, { 1860, 1920 } }, 1810, 60, 1800, 1860, 60 },
        { "up to a clip three bars on", { { 7680, 1920 } }, 2000, 65, 1920, 7680, 120 },
        { "under a hanging note", { { 0, 1920 } }, 2000, 70, -1, -1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        song().tracks[0].clips.clear();
        for (const auto& [start, length] : c.clips)
            addClip (0, start, length, {});
        // The first clip's note runs to its end, or half a bar past it in the hanging case.
        const bool hanging = c.clipStart < 0;
        addNoteTo (0, 0, { c.clips[0].second - 120, hanging ? 1080 : 120, 48 });
        editor->projectChanged (true);
        editor->setStatusText ({});
        grid->tool = NoteEditTool::Pencil;
        grid->pencilLength = 0;

        press (xOf (c.clickTick), yOf (c.pitch), left());
        release (xOf (c.clickTick), yOf (c.pitch), left());

        const auto& clips = std::as_const (editor->getProject()).tracks[0].clips;
        if (hanging)
        {
            EXPECT_EQ (clips.size(), c.clips.size());
            EXPECT_EQ (editor->getStatusText(), noRoom);
            continue;
        }
        ASSERT_EQ (clips.size(), c.clips.size() + 1);
        const auto& made = clips.back();
        EXPECT_EQ (made.startTick, c.clipStart);
        EXPECT_EQ (made.getEndTick(), c.clipEnd);
        ASSERT_EQ (made.notes.size(), 1u);
        EXPECT_EQ (made.startTick + made.notes[0].startTick, c.clickTick - c.clickTick % 120);
        EXPECT_EQ (made.notes[0].pitch, c.pitch);
        EXPECT_EQ (made.notes[0].durationTick, c.noteDuration);
        for (size_t i = 0; i < clips.size(); ++i)
            for (size_t j = i + 1; j < clips.size(); ++j)
                EXPECT_TRUE (clips[i].getEndTick() <= clips[j].startTick || clips[j].getEndTick() <= clips[i].startTick)
                    << "clips " << i << " and " << j << " overlap";
        EXPECT_TRUE (editor->getStatusText().isEmpty());
    }
}

TEST_F (NoteGridTest, CtrlPencilPaintsOneNotePerCellInOneStep)
{
    addClip (0, 0, 1920, {});
    grid->tool = NoteEditTool::Pencil;
    const int ctrl = juce::ModifierKeys::ctrlModifier;
    press (xOf (0), yOf (60), left (ctrl));
    EXPECT_EQ (grid->dragMode, NoteDragMode::Paint);
    dragTo (xOf (60), yOf (60), left (ctrl));          // same cell
    dragTo (xOf (130), yOf (60), left (ctrl));         // next cell
    dragTo (xOf (200), yOf (60), left (ctrl));         // same cell again
    dragTo (xOf (250), yOf (61), left (ctrl));
    dragTo (xOf (0) + 2, yOf (60), left (ctrl));       // over the first note: nothing
    release (xOf (0) + 2, yOf (60), left (ctrl));
    const auto& notes = std::as_const (editor->getProject()).tracks[0].clips[0].notes;
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[1].startTick, 120);
    EXPECT_EQ (notes[2].startTick, 240);
    EXPECT_EQ (notes[2].pitch, 61);
    EXPECT_EQ (grid->selection.size(), 3u);
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (NoteGridTest, DeletingNotesTwoAndFiveRemovesExactlyThose)
{
    std::vector<NoteSpec> specs;
    for (int i = 0; i < 8; ++i)
        specs.push_back ({ i * 120, 120, 60 + i });
    addClip (0, 0, 1920, specs);
    juce::StringArray ids;
    for (const auto& n : std::as_const (song()).tracks[0].clips[0].notes)
        ids.add (n.id);

    grid->selection = { { 0, 0, 2 }, { 0, 0, 5 } };
    EXPECT_TRUE (key (juce::KeyPress::deleteKey));
    ids.remove (5);
    ids.remove (2);
    juce::StringArray left;
    for (const auto& n : std::as_const (song()).tracks[0].clips[0].notes)
        left.add (n.id);
    EXPECT_EQ (left, ids);
    EXPECT_TRUE (grid->selection.empty());
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_FALSE (key (juce::KeyPress::deleteKey)) << "nothing selected: the key goes on";
}

TEST_F (NoteGridTest, EraserAndDoubleClickEditOneNoteEach)
{
    addClip (0, 0, 1920, { { 0, 240, 60 }, { 480, 240, 60 }, { 960, 240, 60 } });
    grid->selection = { { 0, 0, 2 }, { 0, 0, 0 } };
    grid->tool = NoteEditTool::Eraser;
    gesture ({ xOf (0) + 3, yOf (60) }, { xOf (0) + 3, yOf (60) }, left());
    EXPECT_EQ (std::as_const (song()).tracks[0].clips[0].notes.size(), 2u);
    EXPECT_EQ (grid->selection, (std::vector<NoteRef> { { 0, 0, 1 } })) << "later references shift down";

    grid->tool = NoteEditTool::Select;
    grid->mouseDoubleClick (event ({ xOf (480) + 3, yOf (60) }, left(), 2));
    EXPECT_EQ (std::as_const (song()).tracks[0].clips[0].notes.size(), 1u);
    grid->mouseDoubleClick (event ({ xOf (1440) + 3, yOf (72) }, left(), 2));
    ASSERT_EQ (std::as_const (song()).tracks[0].clips[0].notes.size(), 2u);
    EXPECT_EQ (note (0, 0, 1).startTick, 1440);
    EXPECT_EQ (note (0, 0, 1).pitch, 72);
    EXPECT_EQ (undoSteps(), 3);
}

TEST_F (NoteGridTest, RightClickOpensTheNoteOrGridMenuAndRightDragPans)
{
    addClip (0, 0, 1920, { { 0, 240, 60 }, { 480, 240, 62 } });
    grid->selection = { { 0, 0, 1 } };
    const juce::Point<int> onNote { xOf (0) + 5, yOf (60) };

    // The menus open as desktop windows; dismissing them changes nothing.
    auto& desktop = juce::Desktop::getInstance();
    const int windows = desktop.getNumComponents();
    gesture (onNote, onNote, right());
    EXPECT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() > windows; }, 2000));
    EXPECT_EQ (grid->selection, (std::vector<NoteRef> { { 0, 0, 0 } })) << "the note is selected first";
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() == windows; }, 2000));

    gesture ({ 700, 300 }, { 702, 301 }, right());
    EXPECT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() > windows; }, 2000));
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() == windows; }, 2000));
    EXPECT_EQ (std::as_const (song()).tracks[0].clips[0].notes.size(), 2u);

    editor->setStatusText ({});
    scrollTo (100, grid->scrollY);
    const int scrollY = grid->scrollY;
    press (700, 300, right());
    dragTo (703, 300, right());
    EXPECT_EQ (grid->scrollX, 100) << "under the pan threshold";
    dragTo (706, 300, right());
    dragTo (726, 310, right());
    release (726, 310, right());
    EXPECT_EQ (grid->scrollX, 100 - 13);
    EXPECT_EQ (grid->scrollY, scrollY - 5);
    pump (50);
    EXPECT_TRUE (editor->getStatusText().isEmpty()) << "a pan opens no menu";
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (NoteGridTest, KeysChooseGridAndToolAndMoveTheSelection)
{
    addClip (0, 0, 1920, { { 60, 120, 60 } });
    auto* strip = roll->getToolStrip();

    EXPECT_TRUE (key ('4'));
    EXPECT_EQ (grid->gridTicks, 120);
    EXPECT_TRUE (key ('5'));
    EXPECT_EQ (grid->gridTicks, 60);
    EXPECT_TRUE (key ('1', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (grid->gridTicks, 1920);
    EXPECT_EQ (grid->tool, NoteEditTool::Select);

    for (const auto& [code, expected] : { std::pair<int, NoteEditTool> { '2', NoteEditTool::Pencil },
                                          { '3', NoteEditTool::Eraser }, { '1', NoteEditTool::Select } })
    {
        EXPECT_TRUE (key (code));
        EXPECT_EQ (grid->tool, expected);
        EXPECT_EQ (strip->selectedTool, expected);
    }

    EXPECT_TRUE (key ('4'));
    EXPECT_FALSE (key (juce::KeyPress::rightKey)) << "no selection";
    grid->selection = { { 0, 0, 0 } };
    EXPECT_TRUE (key (juce::KeyPress::rightKey));
    EXPECT_EQ (note (0, 0, 0).startTick, 180);
    EXPECT_TRUE (key (juce::KeyPress::leftKey));
    EXPECT_TRUE (key (juce::KeyPress::leftKey));
    EXPECT_EQ (note (0, 0, 0).startTick, 0) << "not below 0";
    EXPECT_TRUE (key (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (note (0, 0, 0).pitch, 72);
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_EQ (note (0, 0, 0).pitch, 71);
    EXPECT_EQ (undoSteps(), 5);

    EXPECT_TRUE (key ('a', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (grid->selection.size(), 1u);
    EXPECT_TRUE (key ('h', juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (grid->scaleHighlight);
    EXPECT_FALSE (key ('v', juce::ModifierKeys::ctrlModifier)) << "nothing to paste";
    EXPECT_FALSE (key ('z'));

    EXPECT_TRUE (key (juce::KeyPress::spaceKey, 0, ' '));
    EXPECT_EQ (editor->getTransport().playState.load(), 1);
}

TEST_F (NoteGridTest, HiddenTracksCannotBeEditedOrSelected)
{
    addClip (0, 0, 1920, { { 0, 240, 60 } });
    ProjectTab other;
    other.id = createProjectId();
    other.name = "Other";
    other.trackIndices = { 1 };
    song().tabs[0].trackIndices = { 0 };
    song().tabs.push_back (other);
    song().activeTabIndex = 1;
    grid->selectAllNotes();
    EXPECT_TRUE (grid->selection.empty());
    EXPECT_FALSE (grid->isValidRef (grid->hitTestSelectedTrack (xOf (0) + 3, yOf (60))));
    EXPECT_FALSE (grid->addNoteAt (0, 480, 60));
    EXPECT_TRUE (grid->addNoteAt (1, 480, 60));
}

TEST (MidiClipGrowth, GrowsToTheLastNoteEndAndNeverShrinks)
{
    const struct { int length; std::vector<std::pair<int, int>> notes; int expected; } cases[] = {
        { 1920, { { 0, 120 }, { 1800, 480 } }, 2280 },
        { 1920, { { 0, 120 } }, 1920 },
        { 0, {}, 1 },
        { -5, { { 10, 5 } }, 15 },
    };
    for (const auto& c : cases)
    {
        MidiClip clip;
        clip.lengthTick = c.length;
        for (const auto& [start, duration] : c.notes)
        {
            Note n;
            n.startTick = start;
            n.durationTick = duration;
            clip.notes.push_back (n);
        }
        clip.growLengthToNotes();
        EXPECT_EQ (clip.lengthTick, c.expected);
    }
}

TEST_F (NoteGridTest, AddClipToTrackPlacesTheClipOnFreeSpace)
{
    addClip (0, 1920, 1920, {});
    const struct { int track, start, length; int expectedIndex, expectedStart, expectedLength; } cases[] = {
        { 0, -500, 100, 1, 0, 480 },        // negative start at 0, at least one quarter
        { 0, 2000, 960, 2, 3840, 960 },     // overlapping: the first free start after it
        { 5, 0, 1920, -1, 0, 0 },
        { -1, 0, 1920, -1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const int before = undoSteps();
        const int index = editor->addClipToTrack (c.track, c.start, c.length, {});
        EXPECT_EQ (index, c.expectedIndex);
        if (index < 0)
        {
            EXPECT_EQ (undoSteps(), before) << "an invalid track changes nothing";
            continue;
        }
        const auto& clip = std::as_const (song()).tracks[(size_t) c.track].clips[(size_t) index];
        EXPECT_EQ (clip.startTick, c.expectedStart);
        EXPECT_EQ (clip.lengthTick, c.expectedLength);
        EXPECT_EQ (clip.name, "Clip");
        EXPECT_EQ (clip.id.length(), 32);
        EXPECT_EQ (editor->getSelectedTrack(), c.track);
        EXPECT_EQ (editor->getSelectedClip(), index);
        EXPECT_EQ (undoSteps(), before + 1);
    }
}

TEST_F (NoteGridTest, StepInputKeysComeFirstAndPanelKeysReachTheContainer)
{
    addClip (0, 0, 1920, { { 480, 120, 60 } });
    grid->selection = { { 0, 0, 0 } };
    editor->setStepInputEnabled (true);
    editor->getTransport().setPositionTicks (0);
    EXPECT_TRUE (key (juce::KeyPress::rightKey));
    EXPECT_EQ (editor->getTransport().positionTicks.load(), editor->getStepInput().stepLength);
    EXPECT_EQ (note (0, 0, 0).startTick, 480) << "step input took the key";
    editor->setStepInputEnabled (false);

    EXPECT_TRUE (key (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (roll->getLane()->lane, 128) << "the container's lane cycle, backwards from velocity";
    EXPECT_EQ (note (0, 0, 0).pitch, 60);
}

TEST_F (NoteGridTest, MiddleButtonPansWithoutThreshold)
{
    scrollTo (100, grid->scrollY);
    const int scrollY = grid->scrollY;
    const juce::ModifierKeys middle (juce::ModifierKeys::middleButtonModifier);
    press (500, 300, middle);
    dragTo (502, 304, middle);
    release (502, 304, middle);
    EXPECT_EQ (grid->scrollX, 99);
    EXPECT_EQ (grid->scrollY, scrollY - 2);
    EXPECT_FALSE (grid->middlePanActive);
}

namespace
{
// Note ids of clip 0 of track 0, in order.
juce::StringArray noteIds (const MusicProject& project)
{
    juce::StringArray ids;
    for (const auto& n : project.tracks[0].clips[0].notes)
        ids.add (n.id);
    return ids;
}

Note frontNote()
{
    Note note;
    note.id = createProjectId();
    note.startTick = 0;
    note.durationTick = 60;
    note.pitch = 50;
    return note;
}
} // namespace

TEST_F (NoteGridTest, SelectionFollowsItsNotesThroughChangesMadeElsewhere)
{
    // An undoable edit elsewhere and its report, as the main window passes it to its piano rolls.
    const auto elsewhere = [this] (const std::function<void (SharedChunks<Note>&)>& change)
    {
        song().beginUndoableEdit ("elsewhere");
        change (song().tracks[0].clips[0].notes);
        editor->projectChanged (true);
        roll->refreshFromProject();
    };
    const auto insertInFront = [] (SharedChunks<Note>& notes) { notes.insert (notes.begin(), frontNote()); };
    const auto undo = [this]
    {
        song().undo();
        editor->projectChanged (true);
        roll->refreshFromProject();
    };

    struct Order
    {
        const char* name;
        bool insertBefore;                 // a front note inserted before the selection is made
        bool undoAfter, insertAfter;       // what shifts the indices once it is
    };
    const Order orders[] { { "a note inserted in front", false, false, true },
                           { "undo of an earlier note insert", true, true, false } };
    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.name);
        song().tracks[0].clips = SharedArray<MidiClip>();
        std::vector<NoteSpec> specs;
        for (int i = 0; i < 6; ++i)
            specs.push_back ({ 240 + i * 120, 120, 60 + i });
        addClip (0, 0, 1920, specs);
        song().clearUndoHistory();
        if (order.insertBefore)
            elsewhere (insertInFront);

        const int first = order.insertBefore ? 2 : 1;
        grid->selection = { { 0, 0, first }, { 0, 0, first + 1 } };
        grid->notifySelectionChangedIfNeeded(); // what a paint does
        const juce::StringArray chosen { note (0, 0, first).id, note (0, 0, first + 1).id };

        if (order.undoAfter)
            undo();
        if (order.insertAfter)
            elsewhere (insertInFront);

        auto expected = noteIds (song());
        expected.removeString (chosen[0]);
        expected.removeString (chosen[1]);
        EXPECT_TRUE (key (juce::KeyPress::deleteKey));
        EXPECT_EQ (noteIds (song()), expected);
        EXPECT_EQ (expected.size(), noteIds (song()).size());
        EXPECT_TRUE (grid->selection.empty());
    }

    // A selected note removed by undo leaves the selection; the other stays selected.
    song().tracks[0].clips = SharedArray<MidiClip>();
    addClip (0, 0, 1920, { { 240, 120, 60 }, { 360, 120, 61 } });
    song().clearUndoHistory();
    elsewhere ([] (SharedChunks<Note>& notes) { notes.push_back (frontNote()); });
    grid->selection = { { 0, 0, 0 }, { 0, 0, 2 } };
    grid->notifySelectionChangedIfNeeded();
    const auto kept = note (0, 0, 0).id;
    undo();
    ASSERT_EQ (grid->selection.size(), 1u);
    EXPECT_EQ (note (0, 0, grid->selection[0].noteIndex).id, kept);
}

// An AI edit_notes that adds a note earlier in time re-sorts the clip's notes: the selection
// stays on the notes chosen, and Delete removes those.
TEST_F (NoteGridTest, SelectionFollowsItsNotesThroughAnAiReSort)
{
    addClip (0, 0, 1920, { { 240, 120, 60 }, { 480, 120, 62 }, { 720, 120, 64 } });
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());
    song().clearUndoHistory();
    roll->refreshFromProject();
    grid->selection = { { 0, 0, 1 }, { 0, 0, 2 } };
    grid->notifySelectionChangedIfNeeded(); // what a paint does
    const juce::StringArray chosen { note (0, 0, 1).id, note (0, 0, 2).id };

    auto* change = new juce::DynamicObject();
    change->setProperty ("action", "add");
    change->setProperty ("pitch", 50);
    change->setProperty ("startTick", 0);
    change->setProperty ("durationTick", 120);
    auto* args = new juce::DynamicObject();
    args->setProperty ("trackId", std::as_const (song()).tracks[0].id);
    args->setProperty ("clipId", std::as_const (song()).tracks[0].clips[0].id);
    args->setProperty ("changes", juce::Array<juce::var> { juce::var (change) });
    editor->getAiPanel()->executeDawOperationTool ("edit_notes", juce::var (args));
    ASSERT_TRUE (waitForIdle());
    roll->refreshFromProject();
    ASSERT_EQ (undoSteps(), 1);
    ASSERT_EQ (note (0, 0, 0).pitch, 50) << "the added note is sorted first";

    juce::StringArray selected;
    for (const auto& ref : grid->selection)
        selected.add (note (ref.trackIndex, ref.clipIndex, ref.noteIndex).id);
    EXPECT_EQ (selected, chosen);

    auto expected = noteIds (song());
    expected.removeString (chosen[0]);
    expected.removeString (chosen[1]);
    EXPECT_TRUE (key (juce::KeyPress::deleteKey));
    EXPECT_EQ (noteIds (song()), expected);
    EXPECT_EQ (expected.size(), 2);
}

// A drag in progress when an AI edit changes the clip keeps to its notes: the pressed note of a
// velocity drag, and the start of each note of a move. The grid records the ids after each mouse
// event (a listener JUCE calls after the grid's handler); the test does the same.
TEST_F (NoteGridTest, DragInProgressKeepsToItsNotesThroughAnAiEdit)
{
    const auto aiEditNotes = [this] (juce::DynamicObject* change)
    {
        ASSERT_TRUE (waitForIdle());
        auto* args = new juce::DynamicObject();
        args->setProperty ("trackId", std::as_const (song()).tracks[0].id);
        args->setProperty ("clipId", std::as_const (song()).tracks[0].clips[0].id);
        args->setProperty ("changes", juce::Array<juce::var> { juce::var (change) });
        editor->getAiPanel()->executeDawOperationTool ("edit_notes", juce::var (args));
        ASSERT_TRUE (waitForIdle());
        roll->refreshFromProject();
    };
    const auto setUpNotes = [this]
    {
        song().tracks[0].clips = SharedArray<MidiClip>();
        addClip (0, 0, 1920, { { 240, 480, 60, 100 }, { 960, 480, 62, 50 } });
        editor->projectChanged (true);
        EXPECT_TRUE (waitForIdle());
        song().clearUndoHistory();
        roll->refreshFromProject();
        grid->selection = { { 0, 0, 0 } };
        grid->notifySelectionChangedIfNeeded();
        return std::make_pair (note (0, 0, 0).id, note (0, 0, 1).id);
    };
    const auto byId = [this] (const juce::String& id)
    {
        for (const auto& n : std::as_const (song()).tracks[0].clips[0].notes)
            if (n.id == id)
                return n;
        ADD_FAILURE() << "no note " << id;
        return Note();
    };

    {
        SCOPED_TRACE ("velocity drag, an AI note added in front");
        const auto [a, b] = setUpNotes();
        const int x = xOf (1200), y = yOf (62);
        const auto mods = left (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
        press (x, y, mods);
        grid->stampSelection();
        dragTo (x, y - 10, mods); // +10: the pressed note 50 -> 60, the other 100 -> 110
        grid->stampSelection();

        auto* change = new juce::DynamicObject();
        change->setProperty ("action", "add");
        change->setProperty ("pitch", 50);
        change->setProperty ("startTick", 0);
        change->setProperty ("durationTick", 120);
        aiEditNotes (change);
        ASSERT_EQ (note (0, 0, 0).pitch, 50) << "the added note is sorted first";

        dragTo (x, y - 20, mods); // +10 more
        grid->stampSelection();
        release (x, y - 20, mods);
        grid->stampSelection();
        EXPECT_EQ (byId (b).velocity, 70);
        EXPECT_EQ (byId (a).velocity, 120);
        EXPECT_EQ (note (0, 0, 0).velocity, 100);
    }
    {
        SCOPED_TRACE ("move, an AI delete of the other selected note");
        const auto [a, b] = setUpNotes();
        const int x = xOf (1200), y = yOf (62);
        const auto mods = left (juce::ModifierKeys::shiftModifier);
        press (x, y, mods);
        grid->stampSelection();
        ASSERT_EQ (grid->dragMode, NoteDragMode::Move);
        ASSERT_EQ (grid->selection.size(), 2u);
        dragTo (x, y + pianoRollKeyHeight, mods); // one row down
        grid->stampSelection();
        ASSERT_EQ (byId (b).pitch, 61);

        auto* change = new juce::DynamicObject();
        change->setProperty ("action", "delete");
        change->setProperty ("noteId", a);
        aiEditNotes (change);
        ASSERT_EQ (song().tracks[0].clips[0].notes.size(), 1u);

        dragTo (x, y + 2 * pianoRollKeyHeight, mods); // two rows down from the press
        grid->stampSelection();
        release (x, y + 2 * pianoRollKeyHeight, mods);
        EXPECT_EQ (byId (b).pitch, 60);
        EXPECT_EQ (byId (b).startTick, 960);
    }
}
