#include "SideEditorTestSupport.h"

#include "audio/TransportState.h"
#include "editors/drums/DrumPatternEdits.h"
#include "editors/drums/DrumSequencerComponent.h"

#include <gtest/gtest.h>

namespace velmora::test
{
namespace
{
// Active steps of one row among the first `count`.
std::vector<int> activeSteps (const DrumRow& row, int count = DrumRow::maxSteps)
{
    std::vector<int> steps;
    for (int s = 0; s < count; ++s)
        if (row.steps[(size_t) s].active)
            steps.push_back (s);
    return steps;
}

} // namespace

TEST (DrumPatternEditsTest, DefaultPatternHoldsTheBasicBeatOnlyFromSixteenSteps)
{
    const auto p16 = makeDefaultDrumPattern (16);
    ASSERT_EQ (p16.rows.size(), 8u);
    EXPECT_EQ (p16.name, "Drum Pattern");
    EXPECT_EQ (p16.id.length(), 32);
    const std::pair<const char*, int> expected[] = { { "Kick", 36 }, { "Snare", 38 }, { "Hi-Hat", 42 }, { "Open HH", 46 },
                                                     { "Crash", 49 }, { "Ride", 51 }, { "Low Tom", 45 }, { "Mid Tom", 48 } };
    for (size_t r = 0; r < 8; ++r)
    {
        EXPECT_EQ (p16.rows[r].name, expected[r].first);
        EXPECT_EQ (p16.rows[r].pitch, expected[r].second);
        EXPECT_EQ (p16.rows[r].numSteps, 16);
    }
    EXPECT_EQ (activeSteps (p16.rows[0]), (std::vector<int> { 0, 8 }));
    EXPECT_EQ (activeSteps (p16.rows[1]), (std::vector<int> { 4, 12 }));
    EXPECT_EQ (activeSteps (p16.rows[2]), (std::vector<int> { 0, 2, 4, 6, 8, 10, 12, 14 }));
    EXPECT_EQ (p16.rows[1].steps[4].velocity, 90);
    EXPECT_EQ (p16.rows[2].steps[0].velocity, 75);

    EXPECT_TRUE (activeSteps (makeDefaultDrumPattern (32).rows[0], 32) == (std::vector<int> { 0, 8 }));
    for (const auto& row : makeDefaultDrumPattern (8).rows)
        EXPECT_TRUE (activeSteps (row).empty());
}

TEST (DrumPatternEditsTest, EditsRejectStepsOutsideThePatternAndFillLeavesHiddenSteps)
{
    auto p = makeDefaultDrumPattern (16);
    EXPECT_FALSE (drumedit::toggleStep (p, 8, 0));
    EXPECT_FALSE (drumedit::toggleStep (p, 0, 32));
    EXPECT_FALSE (drumedit::setStepVelocity (p, -1, 0, 50));

    EXPECT_TRUE (drumedit::setStepVelocity (p, 3, 1, 500));
    EXPECT_EQ (p.rows[3].steps[1].velocity, 127);
    EXPECT_FALSE (p.rows[3].steps[1].active);

    p.rows[0].steps[20] = DrumStep { true, 33 };
    juce::Random random (42);
    for (int i = 0; i < 20; ++i)
        drumedit::fillRandom (p, random);
    EXPECT_TRUE (p.rows[0].steps[20].active);
    EXPECT_EQ (p.rows[0].steps[20].velocity, 33);
    for (const auto& row : p.rows)
        for (int s = 0; s < 16; ++s)
            if (row.steps[(size_t) s].active)
                EXPECT_TRUE (row.steps[(size_t) s].velocity >= 70 && row.steps[(size_t) s].velocity <= 126);

    drumedit::clearSteps (p);
    for (const auto& row : p.rows)
        EXPECT_TRUE (activeSteps (row).empty());
    EXPECT_EQ (p.rows[0].steps[20].velocity, 33);
}

class DrumSequencerTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        song().clear();
        for (const char* name : { "Drums", "Bass" })
        {
            Track track;
            track.id = createProjectId();
            track.name = name;
            track.role = juce::String (name).toLowerCase();
            song().tracks.push_back (track);
        }
        song().normaliseTabs();
        changed();
    }

    void changed()
    {
        editor->projectChanged (true);
        ASSERT_TRUE (waitForIdle());
    }

    std::unique_ptr<DrumSequencerComponent> open (int index = 0)
    {
        return std::make_unique<DrumSequencerComponent> (*editor, index);
    }

    Track& drums() { return song().tracks[0]; }
    const DrumPattern& pattern() { return drums().drumPattern; }

    static MidiClip clipWithNotes (int start, int count)
    {
        MidiClip clip;
        clip.id = createProjectId();
        clip.name = "Melody";
        clip.startTick = start;
        clip.lengthTick = 1920;
        for (int i = 0; i < count; ++i)
        {
            Note n;
            n.id = createProjectId();
            n.pitch = 60 + i;
            n.startTick = i * 240;
            n.durationTick = 200;
            clip.notes.push_back (n);
        }
        return clip;
    }
};

TEST_F (DrumSequencerTest, TrackWithoutClipsGetsOneRenderedClipAsOneUndoStep)
{
    auto seq = open();

    ASSERT_TRUE (drums().hasDrumPattern);
    ASSERT_EQ (drums().clips.size(), 1u);
    const auto& clip = drums().clips[0];
    EXPECT_EQ (clip.startTick, 0);
    EXPECT_EQ (clip.lengthTick, 1920);
    EXPECT_EQ (clip.name, "Drum Pattern");
    EXPECT_EQ (clip.notes.size(), 12u);
    EXPECT_EQ (seq->getStepsBox().getSelectedId(), 16);
    EXPECT_EQ (seq->getWidth(), 700);
    EXPECT_EQ (seq->getHeight(), 316);
    EXPECT_TRUE (song().canUndo());
    EXPECT_TRUE (song().tracks[1].clips.empty());
}

TEST_F (DrumSequencerTest, StepWidthAndStepCountKeepHiddenSteps)
{
    auto seq = open();
    EXPECT_EQ (seq->stepWidth(), 35);
    EXPECT_EQ (seq->cellBounds (1, 2), juce::Rectangle<int> (80 + 70, 39 + 34, 33, 28));

    seq->getStepsBox().setSelectedId (32, juce::sendNotificationSync);
    EXPECT_EQ (pattern().numSteps, 32);
    EXPECT_EQ (seq->stepWidth(), 20);
    EXPECT_EQ (drums().clips[0].lengthTick, 3840);
    EXPECT_TRUE (activeSteps (pattern().rows[0], 32) == (std::vector<int> { 0, 8 }));

    seq->toggleStep (0, 20);
    seq->setStepCount (16);
    for (const auto& row : pattern().rows)
        EXPECT_EQ (row.numSteps, 16);
    EXPECT_TRUE (pattern().rows[0].steps[20].active);
    EXPECT_EQ (drums().clips[0].notes.size(), 12u); // step 20 is hidden and not rendered
    EXPECT_EQ (seq->cellAt ({ 80 + 16 * 35 + 5, 45 }), std::make_pair (-1, -1));

    seq->setStepCount (32);
    EXPECT_EQ (drums().clips[0].notes.size(), 13u);
}

TEST_F (DrumSequencerTest, RightClickSetsVelocityWithoutSwitchingOnAndLeftClickTogglesWithIt)
{
    auto seq = open();
    const auto cell = seq->cellBounds (3, 5).getCentre();
    ASSERT_EQ (seq->cellAt (cell), std::make_pair (3, 5));
    EXPECT_EQ (seq->cellAt (seq->cellBounds (3, 5).getTopLeft()), std::make_pair (3, 5));
    EXPECT_EQ (seq->cellAt (seq->cellBounds (3, 5).getBottomRight()), std::make_pair (-1, -1));

    // The right button only opens the velocity menu.
    seq->mouseDown (sideEditorMouse (*seq, cell, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (pattern().rows[3].steps[5].active);
    juce::PopupMenu::dismissAllActiveMenus();

    seq->setStepVelocity (3, 5, 47);
    EXPECT_FALSE (pattern().rows[3].steps[5].active);
    EXPECT_EQ (pattern().rows[3].steps[5].velocity, 47);

    seq->mouseDown (sideEditorMouse (*seq, cell, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (pattern().rows[3].steps[5].active);
    const auto& notes = drums().clips[0].notes;
    const auto it = std::find_if (notes.begin(), notes.end(), [] (const Note& n) { return n.pitch == 46; });
    ASSERT_NE (it, notes.end());
    EXPECT_EQ (it->velocity, 47);
    EXPECT_EQ (it->startTick, 5 * 120);
    EXPECT_EQ (it->durationTick, 119);
}

TEST_F (DrumSequencerTest, ClearKeepsVelocitiesAndSwingDelaysOddSteps)
{
    auto seq = open();
    seq->setStepVelocity (2, 2, 12);
    seq->getClearButton().triggerClick();
    pump (20);
    for (const auto& row : pattern().rows)
        EXPECT_TRUE (activeSteps (row).empty());
    EXPECT_EQ (pattern().rows[2].steps[2].velocity, 12);
    EXPECT_EQ (drums().clips[0].notes.size(), 0u);

    seq->toggleStep (0, 1);
    seq->getSwingSlider().setValue (0.5, juce::sendNotificationSync);
    ASSERT_EQ (drums().clips[0].notes.size(), 1u);
    EXPECT_EQ (drums().clips[0].notes[0].startTick, 120 + 30);
}

TEST_F (DrumSequencerTest, PatternOfEightStepsFromAFileShowsEightStepsAndNoBoxSelection)
{
    auto p = makeDefaultDrumPattern (8);
    p.rows[0].steps[7] = DrumStep { true, 99 };
    drums().drumPattern = DrumPattern::fromVar (p.toVar());
    drums().hasDrumPattern = true;
    changed();

    auto seq = open();
    EXPECT_EQ (seq->getStepsBox().getSelectedId(), 0);
    EXPECT_EQ (seq->stepWidth(), (700 - 128) / 8);
    EXPECT_EQ (seq->cellAt (seq->cellBounds (0, 7).getCentre()), std::make_pair (0, 7));
    EXPECT_EQ (seq->cellAt (seq->cellBounds (0, 8).getCentre()), std::make_pair (-1, -1));
    EXPECT_TRUE (drums().clips.empty()); // opening a track that has a pattern changes nothing
}

TEST_F (DrumSequencerTest, OpeningKeepsTheNotesOfAnExistingFirstClip)
{
    drums().clips.push_back (clipWithNotes (0, 5));
    changed();
    editor->selectTrack (0);
    editor->selectClip (0);

    auto seq = open();
    ASSERT_EQ (drums().clips.size(), 2u);
    EXPECT_EQ (drums().clips[0].name, "Drum Pattern");
    EXPECT_EQ (drums().clips[0].startTick, 1920);
    EXPECT_EQ (drums().clips[0].notes.size(), 12u);
    EXPECT_EQ (drums().clips[1].name, "Melody");
    EXPECT_EQ (drums().clips[1].notes.size(), 5u);
    EXPECT_EQ (editor->getSelectedClip(), 1);
}

TEST_F (DrumSequencerTest, UndoRemovesThePatternForGoodAndUndoesEachEditWhole)
{
    drums().clips.push_back (clipWithNotes (0, 0));
    changed();
    auto seq = open();
    seq->toggleStep (4, 0);
    ASSERT_EQ (drums().clips[0].notes.size(), 13u);

    // One undo takes back the toggle with its rendering.
    song().undo();
    changed();
    seq->refreshFromProject();
    EXPECT_FALSE (pattern().rows[4].steps[0].active);
    EXPECT_EQ (drums().clips[0].notes.size(), 12u);

    song().undo();
    changed();
    seq->refreshFromProject();
    EXPECT_FALSE (drums().hasDrumPattern);
    EXPECT_EQ (drums().clips[0].notes.size(), 0u);
    EXPECT_EQ (seq->cellAt (seq->cellBounds (0, 0).getCentre()), std::make_pair (-1, -1));

    // Edits need a pattern; only the steps box brings one back.
    seq->toggleStep (0, 0);
    seq->getClearButton().triggerClick();
    pump (20);
    EXPECT_FALSE (drums().hasDrumPattern);
    seq->getStepsBox().setSelectedId (32, juce::sendNotificationSync);
    EXPECT_TRUE (drums().hasDrumPattern);
    EXPECT_EQ (pattern().numSteps, 32);
}

TEST_F (DrumSequencerTest, DeletedTrackLeavesEveryOtherTrackUntouched)
{
    song().tracks[1].clips.push_back (clipWithNotes (0, 3));
    changed();
    auto seq = open();

    ASSERT_TRUE (song().removeTrack (0));
    song().normaliseTabs();
    changed();
    seq->refreshFromProject();

    EXPECT_EQ (seq->getTrackIndex(), -1);
    seq->toggleStep (0, 0);
    seq->setStepCount (32);
    seq->fillRandom();
    seq->commitPattern();
    ASSERT_EQ (song().tracks.size(), 1u);
    EXPECT_FALSE (song().tracks[0].hasDrumPattern);
    EXPECT_EQ (song().tracks[0].clips.size(), 1u);
    EXPECT_EQ (song().tracks[0].clips[0].notes.size(), 3u);
    EXPECT_EQ (song().tracks[0].clips[0].name, "Melody");
}

TEST_F (DrumSequencerTest, SequencerFollowsItsTrackWhenTracksMove)
{
    auto seq = open();
    std::swap (song().tracks[0], song().tracks[1]);
    changed();
    EXPECT_EQ (seq->getTrackIndex(), 1);
    seq->toggleStep (7, 3);
    EXPECT_TRUE (song().tracks[1].drumPattern.rows[7].steps[3].active);
    EXPECT_FALSE (song().tracks[0].hasDrumPattern);
}

TEST_F (DrumSequencerTest, PlayStepFollowsTheAbsoluteSongPosition)
{
    auto seq = open();
    auto& transport = editor->getTransport();
    struct Case { int playState; int ticks; int expected; };
    for (const auto& c : { Case { 0, 600, -1 }, Case { 1, 0, 0 }, Case { 1, 600, 5 }, Case { 1, 1920 + 250, 2 } })
    {
        transport.playState.store (c.playState);
        transport.positionTicks.store (c.ticks);
        seq->timerCallback();
        EXPECT_EQ (seq->getPlayStep(), c.expected) << c.ticks;
    }
    transport.playState.store (0);
}

TEST_F (DrumSequencerTest, SnapshotWithPlayStepAndEmptyState)
{
    auto seq = open();
    seq->setStepVelocity (1, 6, 20);
    seq->toggleStep (1, 6);
    auto& transport = editor->getTransport();
    transport.playState.store (1);
    transport.positionTicks.store (4 * 120);
    seq->timerCallback();
    transport.playState.store (0);

    const auto image = seq->createComponentSnapshot (seq->getLocalBounds());
    savePng (image, "drum-sequencer.png");
    EXPECT_EQ (image.getWidth(), 700);

    auto none = std::make_unique<DrumSequencerComponent> (*editor, 9);
    EXPECT_EQ (none->getTrackIndex(), -1);
    EXPECT_EQ (none->stepWidth(), 20);
    EXPECT_EQ (none->cellAt (none->cellBounds (0, 0).getCentre()), std::make_pair (-1, -1));
}
} // namespace velmora::test
