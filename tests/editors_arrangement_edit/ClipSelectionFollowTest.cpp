#include "ArrangementEditSupport.h"

#include "ai/panel/AIPanelComponent.h"
#include "editors/drums/DrumSequencerComponent.h"

#include <functional>
#include <map>

using namespace velmora::test;

namespace
{
// Track 0 holds A (at 0, with notes), B, C and D in that order; the tests select B and C.
class ClipSelectionFollow : public ArrangementEditTest
{
public:
    void makeClips()
    {
        makeSong (2);
        addClip (0, 0, 1920, 2);
        addClip (0, 3840, 1920);
        addClip (0, 7680, 1920);
        addClip (0, 11520, 1920);
        editor->projectChanged (true);
        song().clearUndoHistory();
    }

    juce::StringArray clipIds (int track) const
    {
        juce::StringArray ids;
        for (const auto& clip : std::as_const (editor->getProject()).tracks[(size_t) track].clips)
            ids.add (clip.id);
        return ids;
    }

    // The ids of the clips the arrangement draws as selected.
    juce::StringArray highlightedIds (int track)
    {
        juce::StringArray ids;
        for (int i = 0; i < clipCount (track); ++i)
            if (arrangement().isClipSelected (track, i))
                ids.add (clipAt (track, i).id);
        return ids;
    }

    // An undoable change of track 0's clips made elsewhere, the way an editor reports it.
    void editClips (const std::function<void (SharedArray<MidiClip>&)>& change)
    {
        song().beginUndoableEdit ("elsewhere");
        change (song().tracks[0].clips);
        editor->projectChanged (true);
    }

    void undo()
    {
        song().undo();
        editor->projectChanged (true);
    }

    // Opens the drum sequencer on track 0 and sets a step: the pattern's clip goes in front of
    // the clips there, whose first one holds notes off the sequencer's rows.
    void setFirstDrumStep()
    {
        editor->showDrumSequencer (0);
        auto* window = editor->getDrumSequencerWindow();
        ASSERT_NE (window, nullptr);
        auto* sequencer = dynamic_cast<DrumSequencerComponent*> (window->getContentComponent());
        ASSERT_NE (sequencer, nullptr);
        ASSERT_EQ (clipCount (0), 4) << "opening adds no clip";
        sequencer->toggleStep (0, 0);
    }

    void aiTool (const juce::String& name, const juce::var& args) { editor->getAiPanel()->executeDawOperationTool (name, args); }

    juce::var clipArgs (const juce::String& action, const juce::String& clipId = {})
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("action", action);
        o->setProperty ("trackId", std::as_const (song()).tracks[0].id);
        o->setProperty ("kind", "midi");
        if (clipId.isNotEmpty())
            o->setProperty ("clipId", clipId);
        o->setProperty ("startTick", 0);
        o->setProperty ("lengthTick", 960);
        return juce::var (o);
    }

    bool pressDelete() { return arrangement().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)); }
};

MidiClip looseClip (int start)
{
    MidiClip clip;
    clip.id = createProjectId();
    clip.name = "X";
    clip.startTick = start;
    clip.lengthTick = 960;
    return clip;
}

TEST_F (ClipSelectionFollow, DeleteRemovesExactlyTheHighlightedClipsAfterIndicesShift)
{
    struct Order
    {
        const char* name;
        std::function<void (ClipSelectionFollow&)> before; // runs before B and C are selected
        std::function<void (ClipSelectionFollow&)> after;  // shifts the indices once they are
    };
    const Order orders[] {
        { "the drum sequencer inserts its clip first", {},
          [] (ClipSelectionFollow& t)
          {
              t.setFirstDrumStep();
              ASSERT_EQ (t.clipCount (0), 5) << "the pattern's clip goes in front of a clip with notes";
          } },
        { "undo of an earlier clip insert",
          [] (ClipSelectionFollow& t)
          { t.editClips ([] (SharedArray<MidiClip>& clips) { clips.insert (clips.begin(), looseClip (15360)); }); },
          [] (ClipSelectionFollow& t) { t.undo(); } },
        { "an AI add_clip in front",
          {},
          [] (ClipSelectionFollow& t) { t.aiTool ("manage_clips", t.clipArgs ("add")); } },
        { "an AI delete of the clip in front",
          {},
          [] (ClipSelectionFollow& t) { t.aiTool ("manage_clips", t.clipArgs ("delete", t.clipIds (0)[0])); } },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.name);
        makeClips();
        if (order.before)
            order.before (*this);
        int b = 0;
        while (clipAt (0, b).startTick != 3840)
            ++b;
        select ({ { 0, b }, { 0, b + 1 } });
        const juce::StringArray chosen { clipAt (0, b).id, clipAt (0, b + 1).id };

        order.after (*this);
        EXPECT_EQ (highlightedIds (0), chosen);

        auto expected = clipIds (0);
        expected.removeString (chosen[0]);
        expected.removeString (chosen[1]);
        EXPECT_TRUE (pressDelete());
        EXPECT_EQ (clipIds (0), expected);
        EXPECT_TRUE (arrangement().clipSelection.empty());
    }
}

TEST_F (ClipSelectionFollow, NudgeMovesTheHighlightedClipsAfterTheDrumSequencerInserts)
{
    makeClips();
    select ({ { 0, 1 }, { 0, 2 } });
    const juce::StringArray chosen { clipAt (0, 1).id, clipAt (0, 2).id };
    setFirstDrumStep();
    ASSERT_EQ (clipCount (0), 5);

    std::map<juce::String, int> starts;
    for (int i = 0; i < clipCount (0); ++i)
        starts[clipAt (0, i).id] = clipAt (0, i).startTick;

    EXPECT_TRUE (arrangement().keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    for (int i = 0; i < clipCount (0); ++i)
    {
        const auto& clip = clipAt (0, i);
        SCOPED_TRACE (clip.name);
        EXPECT_EQ (clip.startTick, starts[clip.id] + (chosen.contains (clip.id) ? 480 : 0));
    }
}

TEST_F (ClipSelectionFollow, ASelectedClipRemovedByUndoLeavesTheSelection)
{
    makeClips();
    editClips ([] (SharedArray<MidiClip>& clips) { clips.push_back (looseClip (15360)); });
    select ({ { 0, 1 }, { 0, 4 } });
    const auto kept = clipAt (0, 1).id;

    undo();
    ASSERT_EQ (arrangement().clipSelection.size(), 1u);
    EXPECT_EQ (arrangement().clipSelection[0].id, kept);
    EXPECT_EQ (highlightedIds (0), juce::StringArray (kept));

    // Delete then removes that clip alone.
    auto expected = clipIds (0);
    expected.removeString (kept);
    EXPECT_TRUE (pressDelete());
    EXPECT_EQ (clipIds (0), expected);
}
// The main window's single selected clip (the one the piano roll edits and recording goes to)
// follows its clip by id, as the highlighted set does.
TEST_F (ClipSelectionFollow, TheSingleSelectedClipFollowsItsClipById)
{
    struct Change
    {
        const char* name;
        std::function<void (ClipSelectionFollow&)> before; // runs before B is selected
        std::function<void (ClipSelectionFollow&)> after;  // shifts B's index once it is
    };
    const Change changes[] {
        { "an AI delete of the clip in front", {},
          [] (ClipSelectionFollow& t) { t.aiTool ("manage_clips", t.clipArgs ("delete", t.clipIds (0)[0])); } },
        { "an insert in front made elsewhere", {},
          [] (ClipSelectionFollow& t)
          { t.editClips ([] (SharedArray<MidiClip>& clips) { clips.insert (clips.begin(), looseClip (15360)); }); } },
        { "undo of an earlier clip insert",
          [] (ClipSelectionFollow& t)
          { t.editClips ([] (SharedArray<MidiClip>& clips) { clips.insert (clips.begin(), looseClip (15360)); }); },
          [] (ClipSelectionFollow& t) { t.undo(); } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        makeClips();
        if (change.before)
            change.before (*this);
        int b = 0;
        while (clipAt (0, b).startTick != 3840)
            ++b;
        editor->selectTrack (0);
        editor->selectClip (b);
        const auto chosen = clipAt (0, b).id;
        const int countBefore = clipCount (0);

        change.after (*this);
        ASSERT_NE (clipCount (0), countBefore);
        ASSERT_NE (clipAt (0, b).id, chosen) << "the change moved B's index";
        ASSERT_EQ (editor->getSelectedTrack(), 0);
        ASSERT_TRUE (juce::isPositiveAndBelow (editor->getSelectedClip(), clipCount (0)));
        EXPECT_EQ (clipAt (0, editor->getSelectedClip()).id, chosen);
    }

    // An AI add_clip puts its clip at the end of the list: the selection stays with B.
    makeClips();
    editor->selectTrack (0);
    editor->selectClip (1);
    const auto b = clipAt (0, 1).id;
    aiTool ("manage_clips", clipArgs ("add"));
    ASSERT_EQ (clipCount (0), 5);
    EXPECT_EQ (clipAt (0, editor->getSelectedClip()).id, b);

    // A selected clip that is deleted leaves the selection rather than passing it to a neighbour.
    makeClips();
    editor->selectTrack (0);
    editor->selectClip (1);
    aiTool ("manage_clips", clipArgs ("delete", clipIds (0)[1]));
    EXPECT_EQ (editor->getSelectedClip(), -1);
}

} // namespace
