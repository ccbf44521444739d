#include "ArrangementEditSupport.h"

using namespace velmora::test;

namespace
{
class ClipKeys : public ArrangementEditTest
{
public:
    bool key (int code, juce::ModifierKeys mods = {}) { return arrangement().keyPressed (juce::KeyPress (code, mods, 0)); }
    static juce::ModifierKeys ctrl() { return juce::ModifierKeys::commandModifier; }
};

TEST_F (ClipKeys, LeftAndRightStep)
{
    struct Row { const char* name; int snap; juce::ModifierKeys mods; int code; int expectedStart; };
    const Row rows[] {
        { "snap 0 moves a bar", 0, {}, juce::KeyPress::leftKey, 3840 - 1920 },
        { "shift always moves a bar", 480, juce::ModifierKeys::shiftModifier, juce::KeyPress::leftKey, 3840 - 1920 },
        { "positive snap moves a grid step", 480, {}, juce::KeyPress::rightKey, 3840 + 480 },
        { "negative snap moves a sixteenth", -1, {}, juce::KeyPress::leftKey, 3840 - 120 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        makeSong (2, r.snap);
        addClip (0, 3840, 960);
        select ({ { 0, 0 } });
        EXPECT_TRUE (key (r.code, r.mods));
        EXPECT_EQ (clipAt (0, 0).startTick, r.expectedStart);
        EXPECT_EQ (undoSteps(), 1);
        EXPECT_EQ (lastUndo(), "nudge clips");
    }
}

TEST_F (ClipKeys, NudgeIsAllOrNothing)
{
    makeSong (2);
    addClip (0, 0, 1920);
    addClip (0, 1920, 1920);
    addClip (0, 3840, 1920);

    // Adjacent selected clips move together.
    select ({ { 0, 1 }, { 0, 2 } });
    EXPECT_TRUE (key (juce::KeyPress::rightKey));
    EXPECT_EQ (clipAt (0, 1).startTick, 2400);
    EXPECT_EQ (clipAt (0, 2).startTick, 4320);
    EXPECT_EQ (undoSteps(), 1);

    // Into the unselected first clip: nothing moves.
    select ({ { 0, 1 }, { 0, 2 } });
    arrangement().nudgeSelectedClips (-960);
    EXPECT_EQ (clipAt (0, 1).startTick, 2400);
    EXPECT_EQ (clipAt (0, 2).startTick, 4320);

    // Before tick 0: nothing moves.
    select ({ { 0, 0 } });
    EXPECT_TRUE (key (juce::KeyPress::leftKey));
    EXPECT_EQ (clipAt (0, 0).startTick, 0);

    // A reference to no clip leaves the selection; the clips that exist move.
    select ({ { 0, 2 }, { 0, 7 } });
    arrangement().nudgeSelectedClips (480);
    EXPECT_EQ (clipAt (0, 2).startTick, 4800);
    EXPECT_EQ (arrangement().clipSelection, (std::vector<ArrangementComponent::ClipRef> { { 0, 2 } }));
    EXPECT_EQ (undoSteps(), 2);
}

TEST_F (ClipKeys, UpAndDownMoveToNeighbouringRows)
{
    makeSong (3);
    addClip (0, 0, 1920);
    select ({ { 0, 0 } });

    EXPECT_TRUE (key (juce::KeyPress::upKey)); // first row: consumed, nothing changes
    EXPECT_EQ (clipCount (0), 1);
    EXPECT_EQ (undoSteps(), 0);

    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_EQ (clipCount (0), 0);
    EXPECT_EQ (clipCount (1), 1);
    EXPECT_EQ (lastUndo(), "move clips to track");
    EXPECT_EQ (arrangement().clipSelection, (std::vector<ArrangementComponent::ClipRef> { { 1, 0 } }));

    // Onto an occupied place: nothing.
    addClip (2, 960, 1920);
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_EQ (clipCount (1), 1);
    EXPECT_EQ (undoSteps(), 1);

    EXPECT_FALSE (key ('x'));
}

TEST_F (ClipKeys, DeleteFallsBackToTheMainWindowsClip)
{
    makeSong (2);
    addClip (0, 0, 1920);
    addClip (0, 3840, 1920);
    changed();
    song().clearUndoHistory();

    editor->selectTrack (-1);
    EXPECT_TRUE (key (juce::KeyPress::deleteKey));
    EXPECT_FALSE (arrangement().deleteClipsFromMainWindowKey());
    EXPECT_EQ (undoSteps(), 0);
    EXPECT_EQ (clipCount (0), 2);

    editor->selectTrack (0);
    editor->selectClip (1);
    EXPECT_TRUE (key (juce::KeyPress::backspaceKey));
    EXPECT_EQ (clipCount (0), 1);
    EXPECT_EQ (clipAt (0, 0).startTick, 0);
    EXPECT_EQ (lastUndo(), "delete clips");
    EXPECT_EQ (editor->getSelectedClip(), -1);

    // The selection list wins over the main window's clip; stale entries are skipped.
    addClip (1, 0, 1920);
    select ({ { 1, 0 }, { 0, 0 }, { 1, 5 } });
    EXPECT_TRUE (arrangement().deleteClipsFromMainWindowKey());
    EXPECT_EQ (clipCount (0), 0);
    EXPECT_EQ (clipCount (1), 0);
    EXPECT_TRUE (arrangement().clipSelection.empty());
}

TEST_F (ClipKeys, CopyAndPaste)
{
    makeSong (2);
    const int source = addClip (0, 0, 1920, 3);
    {
        MidiClipEvent e;
        const juce::uint8 cc[] { 0xB0, 7, 100 };
        e.tick = 10;
        e.data = MidiEventBytes (cc, 3);
        song().tracks[0].clips[(size_t) source].midiEvents.push_back (e);
    }
    changed();
    song().clearUndoHistory();

    editor->selectTrack (-1);
    EXPECT_TRUE (key ('V', ctrl())); // empty clipboard: nothing
    EXPECT_TRUE (key ('C', ctrl())); // no clip: the clipboard stays empty
    EXPECT_FALSE (arrangement().isClipClipboardFilled());
    EXPECT_EQ (undoSteps(), 0);

    editor->selectTrack (0);
    editor->selectClip (0);
    EXPECT_TRUE (key ('C', ctrl()));
    EXPECT_TRUE (arrangement().isClipClipboardFilled());

    transport().setPositionTicks (1000); // inside the source clip
    EXPECT_TRUE (key ('V', ctrl()));
    ASSERT_EQ (clipCount (0), 2);
    const auto& pasted = clipAt (0, 1);
    EXPECT_EQ (pasted.startTick, 1920);
    EXPECT_NE (pasted.id, clipAt (0, 0).id);
    EXPECT_EQ (pasted.name, clipAt (0, 0).name);
    EXPECT_EQ (pasted.notes.size(), 3u);
    EXPECT_EQ (pasted.midiEvents.size(), 1u);
    EXPECT_EQ (editor->getSelectedClip(), 1);
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_EQ (lastUndo(), "edit");

    // A later copy attempt without a clip keeps the filled clipboard.
    editor->selectTrack (1);
    editor->selectClip (-1);
    arrangement().copySelectedClip();
    transport().setPositionTicks (0);
    arrangement().pasteClip();
    ASSERT_EQ (clipCount (1), 1);
    EXPECT_EQ (clipAt (1, 0).notes.size(), 3u);
}

TEST_F (ClipKeys, SelectAllTakesTheShownTabsClips)
{
    makeSong (3);
    song().tabs.resize (1);
    song().tabs[0].trackIndices = { 2, 0 };
    ProjectTab other;
    other.id = createProjectId();
    other.name = "B";
    other.trackIndices = { 1 };
    song().tabs.push_back (other);
    changed();
    addClip (0, 0, 960);
    addClip (0, 1920, 960);
    addClip (1, 0, 960);
    addClip (2, 0, 960);

    EXPECT_TRUE (key ('A', ctrl()));
    EXPECT_EQ (arrangement().clipSelection, (std::vector<ArrangementComponent::ClipRef> { { 0, 0 }, { 0, 1 }, { 2, 0 } }));
    EXPECT_TRUE (arrangement().hasSeveralClipsSelected());
    arrangement().clearClipSelection();
    EXPECT_TRUE (arrangement().clipSelection.empty());
}

TEST_F (ClipKeys, AFocusedTextEditorKeepsTheKeys)
{
    makeSong (2);
    addClip (0, 3840, 960);
    editor->selectTrack (0);
    editor->selectClip (0);
    select ({ { 0, 0 } });

    juce::Component holder;
    holder.setBounds (100, 100, 300, 60);
    juce::TextEditor text;
    text.setBounds (0, 0, 300, 30);
    juce::Component inner; // a component inside the editor also keeps the keys
    inner.setBounds (0, 0, 10, 10);
    inner.setWantsKeyboardFocus (true);
    text.addAndMakeVisible (inner);
    holder.addAndMakeVisible (text);
    holder.addToDesktop (0);
    holder.setVisible (true);

    for (auto* target : { (juce::Component*) &text, &inner })
    {
        target->grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([target] { return target->hasKeyboardFocus (false); }));
        for (const auto& k : { juce::KeyPress (juce::KeyPress::deleteKey), juce::KeyPress (juce::KeyPress::leftKey),
                               juce::KeyPress ('C', ctrl(), 0), juce::KeyPress ('A', ctrl(), 0) })
            EXPECT_FALSE (arrangement().keyPressed (k));
    }
    EXPECT_EQ (clipCount (0), 1);
    EXPECT_EQ (clipAt (0, 0).startTick, 3840);
    EXPECT_FALSE (arrangement().isClipClipboardFilled());

    // A read-only editor does not keep them.
    text.setReadOnly (true);
    text.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&text] { return text.hasKeyboardFocus (false); }));
    EXPECT_TRUE (arrangement().keyPressed (juce::KeyPress ('C', ctrl(), 0)));
    EXPECT_TRUE (arrangement().isClipClipboardFilled());
    holder.removeFromDesktop();
}
} // namespace
