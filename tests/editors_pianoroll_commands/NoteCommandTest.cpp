#include "../editors_pianoroll/PianoRollTestSupport.h"

#include "editors/pianoroll/NoteCommandTables.h"

using namespace velmora::test;

namespace
{
// Enabled state of the top-level item with this id.
bool itemEnabled (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().isEnabled;
    ADD_FAILURE() << "no item " << id;
    return false;
}
} // namespace

TEST (NoteCommandTables, GridNamesChordTablesAndScales)
{
    EXPECT_EQ (gridNameForTicks (480, 160), "1/8 triplet");
    EXPECT_EQ (gridNameForTicks (480, 100), "100 ticks");
    EXPECT_EQ (gridNameForTicks (480, 60), "1/32 note");
    EXPECT_EQ (gridNameForTicks (96, 32), "1/8 triplet");

    EXPECT_EQ (chordTableForScale ("minor")[0].label, "I   min");
    EXPECT_EQ (chordTableForScale ("dorian")[1].quality, "dim");
    EXPECT_EQ (chordTableForScale ("lydian")[4].label, "V   Maj");
    EXPECT_EQ (chordTableForScale ("no such scale")[0].quality, "maj");

    const auto dMajor = scalePitchClasses (2, "major");
    const std::array<bool, 12> expected { false, true, true, false, true, false, true, true, false, true, false, true };
    EXPECT_EQ (dMajor, expected);
    const auto unknown = scalePitchClasses (5, "bebop");
    EXPECT_TRUE (std::all_of (unknown.begin(), unknown.end(), [] (bool b) { return b; }));
}

TEST_F (NoteGridTest, QuantizeMovesStartsAndEndsByStrengthInOneNamedStep)
{
    struct Case
    {
        int start, duration, strength;
        bool ends;
        int newStart, newDuration;
    };
    const Case cases[] = {
        { 130, 100, 50, false, 125, 100 },
        { 130, 100, 100, false, 120, 100 },
        { 180, 100, 100, false, 240, 100 }, // exactly half way: away from zero
        { 130, 100, 100, true, 120, 120 },  // end 230 -> 240
        { 130, 20, 100, true, 120, 120 },   // end rounds onto the start line: one step after it
        { 130, 20, 50, true, 125, 70 },     // end 150 -> 240 at half strength: 195
        { 130, 0, 100, true, 120, 1 },      // an empty note comes out one tick long
    };
    for (const auto& c : cases)
    {
        song().tracks[0].clips.clear();
        addClip (0, 0, 1920, { { c.start, c.duration, 60 } });
        song().clearUndoHistory();
        grid->selection = { { 0, 0, 0 } };
        grid->quantizeSelectedNotes (c.strength, c.ends);
        SCOPED_TRACE (testing::Message() << c.start << "/" << c.duration << " at " << c.strength);
        EXPECT_EQ (note (0, 0, 0).startTick, c.newStart);
        EXPECT_EQ (note (0, 0, 0).durationTick, c.newDuration);
        ASSERT_EQ (undoSteps(), 1);
        EXPECT_EQ (editor->getProject().undoManager->history.getUndoDescriptions()[0], "Quantize Notes");
    }

    // Already on the grid: no step.
    song().tracks[0].clips.clear();
    addClip (0, 0, 1920, { { 240, 120, 60 } });
    song().clearUndoHistory();
    grid->selection = { { 0, 0, 0 } };
    EXPECT_TRUE (key ('Q', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (NoteGridTest, DuplicateMovesCopiesBySpanRoundedUpToTheGrid)
{
    addClip (0, 0, 480, { { 0, 60, 60 }, { 70, 60, 64 } }); // span 130
    song().clearUndoHistory();
    grid->selection = { { 0, 0, 0 }, { 0, 0, 1 } };
    EXPECT_TRUE (key ('D', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (undoSteps(), 1);
    const auto clip = [this]() -> const MidiClip& { return std::as_const (editor->getProject()).tracks[0].clips[0]; };
    ASSERT_EQ (clip().notes.size(), 4u);
    EXPECT_EQ (clip().notes[2].startTick, 240);
    EXPECT_EQ (clip().notes[3].startTick, 310);
    EXPECT_EQ (clip().notes[3].pitch, 64);
    EXPECT_NE (clip().notes[2].id, clip().notes[0].id);
    EXPECT_EQ (grid->selection, (std::vector<NoteRef> { { 0, 0, 2 }, { 0, 0, 3 } }));

    // Copies past the clip's end lengthen it.
    grid->gridTicks = 480;
    key ('D', juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (clip().notes.back().startTick, 310 + 480);
    EXPECT_EQ (clip().lengthTick, 310 + 480 + 60);
}

TEST_F (NoteGridTest, PasteReturnsNotesToTheirTracksAndFallsBackToTheSelectedTrack)
{
    addClip (0, 0, 1920, { { 100, 50, 60, 70 } });
    addClip (1, 0, 1920, { { 340, 80, 40, 90 } });
    grid->selection = { { 0, 0, 0 }, { 1, 0, 0 } };
    EXPECT_TRUE (key ('C', juce::ModifierKeys::ctrlModifier));
    ASSERT_EQ (grid->clipboard.size(), 2u);
    song().clearUndoHistory();

    editor->getTransport().setPositionTicks (1000);
    EXPECT_TRUE (key ('V', juce::ModifierKeys::ctrlModifier));
    const auto& p = std::as_const (editor->getProject());
    EXPECT_EQ (p.tracks[0].clips[0].notes.back().startTick, 1000);
    EXPECT_EQ (p.tracks[0].clips[0].notes.back().velocity, 70);
    EXPECT_EQ (p.tracks[1].clips[0].notes.back().startTick, 1240);
    EXPECT_EQ (p.tracks[1].clips[0].notes.back().durationTick, 80);
    EXPECT_EQ (grid->selection.size(), 2u);
    EXPECT_EQ (grid->clipboard.size(), 2u) << "pasting keeps the clipboard";

    // Beyond every clip: a four-bar "Clip" at the target's bar. A gone track goes to the selected one.
    grid->clipboard[1].trackIndex = 7;
    grid->pasteNotesAt (4000);
    ASSERT_EQ (p.tracks[0].clips.size(), 2u);
    const auto& made = p.tracks[0].clips[1];
    EXPECT_EQ (made.name, "Clip");
    EXPECT_EQ (made.startTick, 3840);
    EXPECT_EQ (made.lengthTick, 16 * 480);
    ASSERT_EQ (made.notes.size(), 2u);
    EXPECT_EQ (made.notes[0].startTick, 4000 - 3840);
    EXPECT_EQ (made.notes[1].startTick, 4240 - 3840);
    EXPECT_EQ (made.notes[1].pitch, 40);
    EXPECT_EQ (p.tracks[1].clips.size(), 1u);
}

TEST_F (NoteGridTest, CopyWithoutSelectionEmptiesTheClipboardAndDisablesPaste)
{
    addClip (0, 0, 1920, { { 100, 50, 60 } });
    grid->selection = { { 0, 0, 0 } };
    grid->copySelectedNotes (false);
    EXPECT_TRUE (itemEnabled (grid->buildNoteMenu(), 4));
    EXPECT_TRUE (itemEnabled (grid->buildGridMenu (480), 2));

    grid->selection.clear();
    EXPECT_TRUE (key ('C', juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (grid->clipboard.empty());
    EXPECT_FALSE (itemEnabled (grid->buildNoteMenu(), 4));
    EXPECT_FALSE (itemEnabled (grid->buildGridMenu (480), 2));
    EXPECT_FALSE (itemEnabled (grid->buildGridMenu (480), 4)) << "nothing to clear";
    EXPECT_FALSE (key ('V', juce::ModifierKeys::ctrlModifier));

    // Cut copies and deletes in one step.
    grid->selection = { { 0, 0, 0 } };
    song().clearUndoHistory();
    EXPECT_TRUE (key ('X', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (grid->clipboard.size(), 1u);
    EXPECT_EQ (std::as_const (editor->getProject()).tracks[0].clips[0].notes.size(), 0u);
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (NoteGridTest, MenuResultsSetVelocitySnapToolAndAddNotes)
{
    addClip (0, 0, 1920, { { 100, 50, 60 } });
    grid->selection = { { 0, 0, 0 } };
    grid->handleNoteMenuResult (100 + 48);
    EXPECT_EQ (note (0, 0, 0).velocity, 48);

    grid->handleGridMenuResult (303, 0, 60, 480);
    EXPECT_EQ (grid->gridTicks, 240);
    grid->handleGridMenuResult (304, 0, 60, 96);
    EXPECT_EQ (grid->gridTicks, 32) << "lengths come from the captured ppq";
    grid->handleGridMenuResult (300, 0, 60, 480);
    EXPECT_EQ (grid->gridTicks, 1920);
    grid->handleGridMenuResult (402, 0, 60, 480);
    EXPECT_EQ (grid->tool, NoteEditTool::Eraser);

    grid->gridTicks = 120;
    song().clearUndoHistory();
    grid->handleGridMenuResult (1, 360, 64, 480);
    EXPECT_EQ (undoSteps(), 1);
    const auto clip = [this]() -> const MidiClip& { return std::as_const (editor->getProject()).tracks[0].clips[0]; };
    ASSERT_EQ (clip().notes.size(), 2u);
    EXPECT_EQ (clip().notes[1].startTick, 360);
    EXPECT_EQ (clip().notes[1].pitch, 64);
    EXPECT_EQ (grid->selection, (std::vector<NoteRef> { { 0, 0, 1 } }));
    grid->handleGridMenuResult (0, 360, 64, 480); // dismissed
    EXPECT_EQ (clip().notes.size(), 2u);
}

TEST_F (NoteGridTest, ChordHelperRowInsertsTheTriadOfTheKey)
{
    song().keyRootNote = 2;
    song().scale = "major";
    addClip (0, 0, 1920, {});
    editor->getTransport().setPositionTicks (500);
    EXPECT_TRUE (key ('K', juce::ModifierKeys::ctrlModifier));
    ASSERT_TRUE (grid->showChordHelper);
    const auto image = renderGrid(); // draws the panel without failing

    // Row 5 ("V   Maj") spans y 126..148 at x from width - 204.
    const int x = grid->getWidth() - 150;
    press (x, 136, left());
    release (x, 136, left());
    const auto clip = [this]() -> const MidiClip& { return std::as_const (editor->getProject()).tracks[0].clips[0]; };
    ASSERT_EQ (clip().notes.size(), 3u);
    const int pitches[] = { 69, 73, 76 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (clip().notes[i].pitch, pitches[i]);
        EXPECT_EQ (clip().notes[i].velocity, 90);
        EXPECT_EQ (clip().notes[i].startTick, 480);
        EXPECT_EQ (clip().notes[i].durationTick, 120);
    }
    EXPECT_EQ (grid->selection.size(), 3u);

    // Inside the panel but between rows: nothing, and no note is drawn under it.
    grid->tool = NoteEditTool::Pencil;
    press (x, 215, left());
    release (x, 215, left());
    EXPECT_EQ (clip().notes.size(), 3u);
}
