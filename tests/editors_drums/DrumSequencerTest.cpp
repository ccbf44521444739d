#include "SideEditorTestSupport.h"

#include "audio/TransportState.h"
#include "editors/drums/DrumPatternEdits.h"
#include "editors/drums/DrumSequencerComponent.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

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

    // Ctrl+D on the selected drums track, as the main window takes it; the sequencer it shows.
    DrumSequencerComponent* openByKey()
    {
        editor->selectTrack (0);
        EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('d', juce::ModifierKeys::ctrlModifier, 0)));
        auto* window = editor->getDrumSequencerWindow();
        if (window == nullptr)
            return nullptr;
        // Wide enough for 32 steps of 27 px.
        window->setSize (1000 + window->getWidth() - window->getContentComponent()->getWidth(), window->getHeight());
        return dynamic_cast<DrumSequencerComponent*> (window->getContentComponent());
    }

    // The song's clips of every track in their file form: what opening must leave alone.
    juce::String clipsText()
    {
        juce::String text;
        for (const auto& track : std::as_const (song()).tracks)
            for (const auto& clip : track.clips)
                text << juce::JSON::toString (clip.toVar(), true) << "\n";
        return text;
    }

    // (row, step) of every cell drawn as switched on, read from the pixels of the grid.
    static std::set<std::pair<int, int>> cellsDrawnOn (DrumSequencerComponent& seq, int steps)
    {
        juce::Image image (juce::Image::ARGB, seq.getWidth(), seq.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            seq.paintEntireComponent (g, true);
        }
        std::set<std::pair<int, int>> on;
        for (int r = 0; r < 8; ++r)
            for (int s = 0; s < steps; ++s)
                if (image.getPixelAt (seq.cellBounds (r, s).getCentreX(), seq.cellBounds (r, s).getCentreY()) == juce::Colour (0xff96969b))
                    on.insert ({ r, s });
        return on;
    }

    static Note drumNote (int pitch, int step, int velocity, int offset = 0)
    {
        Note n;
        n.id = createProjectId();
        n.pitch = pitch;
        n.startTick = step * 120 + offset;
        n.durationTick = 60;
        n.velocity = velocity;
        return n;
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

TEST_F (DrumSequencerTest, TrackWithoutClipsGetsItsClipWithTheFirstStepAsOneUndoStep)
{
    song().clearUndoHistory();
    auto seq = open();
    EXPECT_FALSE (drums().hasDrumPattern);
    EXPECT_TRUE (drums().clips.empty());
    EXPECT_FALSE (song().canUndo());
    EXPECT_EQ (seq->getStepsBox().getSelectedId(), 16);
    EXPECT_EQ (seq->getWidth(), 700);
    EXPECT_EQ (seq->getHeight(), 316);
    EXPECT_TRUE (cellsDrawnOn (*seq, 16).empty()) << "an empty pattern, not a beat nobody wrote";

    seq->toggleStep (2, 3);
    ASSERT_TRUE (drums().hasDrumPattern);
    ASSERT_EQ (drums().clips.size(), 1u);
    const auto& clip = drums().clips[0];
    EXPECT_EQ (clip.startTick, 0);
    EXPECT_EQ (clip.lengthTick, 1920);
    EXPECT_EQ (clip.name, "Drum Pattern");
    ASSERT_EQ (clip.notes.size(), 1u);
    EXPECT_EQ (clip.notes[0].pitch, 42);
    EXPECT_EQ (clip.notes[0].startTick, 360);
    EXPECT_EQ (song().undoManager->history.getUndoDescriptions(), juce::StringArray ("drum pattern"));
    EXPECT_TRUE (song().tracks[1].clips.empty());
}

TEST_F (DrumSequencerTest, StepWidthAndStepCountKeepHiddenSteps)
{
    auto seq = open();
    EXPECT_EQ (seq->stepWidth(), 35);
    EXPECT_EQ (seq->cellBounds (1, 2), juce::Rectangle<int> (80 + 70, 39 + 34, 33, 28));

    // Without a step set the count is the shown pattern's alone.
    seq->getStepsBox().setSelectedId (32, juce::sendNotificationSync);
    EXPECT_FALSE (drums().hasDrumPattern);
    EXPECT_EQ (seq->stepWidth(), 20);
    EXPECT_EQ (seq->getStepsBox().getSelectedId(), 32);

    seq->toggleStep (0, 20);
    seq->toggleStep (0, 0);
    EXPECT_EQ (pattern().numSteps, 32);
    EXPECT_EQ (drums().clips[0].lengthTick, 3840);
    seq->setStepCount (16);
    for (const auto& row : pattern().rows)
        EXPECT_EQ (row.numSteps, 16);
    EXPECT_TRUE (pattern().rows[0].steps[20].active);
    EXPECT_EQ (drums().clips[0].notes.size(), 1u); // step 20 is hidden and not rendered
    EXPECT_EQ (seq->cellAt ({ 80 + 16 * 35 + 5, 45 }), std::make_pair (-1, -1));

    seq->setStepCount (32);
    EXPECT_EQ (drums().clips[0].notes.size(), 2u);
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
    EXPECT_FALSE (drums().hasDrumPattern);
    juce::PopupMenu::dismissAllActiveMenus();

    // A velocity alone sets no step: the song stays as it was.
    seq->setStepVelocity (3, 5, 47);
    EXPECT_FALSE (drums().hasDrumPattern);
    EXPECT_TRUE (drums().clips.empty());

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
    seq->toggleStep (2, 2);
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

// Ctrl+D on a drums track whose first clip holds a 2-bar beat on the sequencer's rows and
// steps: the grid shows that beat, and the song stays as it was until a step is set; then the
// step joins the beat in the same clip, as one undo step.
TEST_F (DrumSequencerTest, CtrlDShowsTheBeatOfTheFirstClipAndChangesNothingUntilAStepIsSet)
{
    // Rows: Kick 36, Snare 38, Hi-Hat 42, Open HH 46, Crash 49, Ride 51, Low Tom 45, Mid Tom 48.
    std::set<std::pair<int, int>> written;
    MidiClip beat;
    beat.id = createProjectId();
    beat.name = "Beat";
    beat.lengthTick = 3840;
    const auto write = [&] (int row, int pitch, int step, int velocity)
    {
        beat.notes.push_back (drumNote (pitch, step, velocity));
        written.insert ({ row, step });
    };
    for (int s = 0; s < 32; s += 8)
        write (0, 36, s, 110);
    for (int s = 4; s < 32; s += 8)
        write (1, 38, s, 95);
    for (int s = 0; s < 32; s += 2)
        write (2, 42, s, 64);
    write (3, 46, 30, 80);
    write (6, 45, 27, 100);
    write (7, 48, 25, 100);
    drums().clips.push_back (beat);
    drums().clips.push_back (clipWithNotes (7680, 3));
    changed();
    song().clearUndoHistory();
    const auto before = clipsText();
    const bool unsavedBefore = editor->hasUnsavedChanges();

    auto* seq = openByKey();
    ASSERT_NE (seq, nullptr);
    pump (50);
    EXPECT_EQ (seq->getStepsBox().getSelectedId(), 32);
    EXPECT_EQ (cellsDrawnOn (*seq, 32), written);
    savePng (seq->createComponentSnapshot (seq->getLocalBounds()), "drum-sequencer-user-beat.png");
    EXPECT_EQ (clipsText(), before) << "opening changed the song's clips";
    EXPECT_FALSE (drums().hasDrumPattern);
    EXPECT_FALSE (song().canUndo());
    EXPECT_EQ (editor->hasUnsavedChanges(), unsavedBefore);

    // A click on an empty cell: the crash on step 16 joins the beat in the user's clip.
    seq->mouseDown (sideEditorMouse (*seq, seq->cellBounds (4, 16).getCentre(), juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (drums().clips.size(), 2u);
    const auto& clip = std::as_const (drums()).clips[0];
    EXPECT_EQ (clip.name, "Beat");
    EXPECT_EQ (clip.startTick, 0);
    EXPECT_EQ (clip.lengthTick, 3840);
    std::set<std::tuple<int, int, int>> expected, rendered;
    for (const auto& n : beat.notes)
        expected.insert ({ n.pitch, n.startTick, n.velocity });
    expected.insert ({ 49, 16 * 120, 100 });
    for (const auto& n : clip.notes)
        rendered.insert ({ n.pitch, n.startTick, n.velocity });
    EXPECT_EQ (rendered, expected);
    EXPECT_EQ (song().undoManager->history.getUndoDescriptions(), juce::StringArray ("drum pattern"));
    written.insert ({ 4, 16 });
    EXPECT_EQ (cellsDrawnOn (*seq, 32), written);

    // Undo gives the beat back as written; the grid shows it again.
    song().undo();
    editor->projectChanged (true);
    EXPECT_EQ (clipsText(), before);
    written.erase ({ 4, 16 });
    EXPECT_EQ (cellsDrawnOn (*seq, 32), written);
}

// A first clip whose notes do not all fit the grid opens an empty pattern; nothing is added
// until a step is set, and then the pattern gets a clip of its own on the bar after the track's
// clips, in front of them in the list, leaving them as they were.
TEST_F (DrumSequencerTest, BeatOffTheGridOpensAnEmptyPatternWhoseClipComesWithTheFirstStep)
{
    std::vector<Note> melody;
    for (const auto& n : clipWithNotes (0, 5).notes)
        melody.push_back (n);
    struct Case
    {
        const char* label;
        int length;
        std::vector<Note> notes;
        int newClipStart;
    };
    const Case cases[] = {
        { "a note between steps", 3840, { drumNote (36, 0, 100), drumNote (38, 4, 100, 30) }, 3840 },
        { "a pitch on no row", 3840, { drumNote (36, 0, 100), drumNote (44, 2, 100) }, 3840 },
        { "two notes in one cell", 1920, { drumNote (36, 0, 100), drumNote (36, 0, 80) }, 1920 },
        { "longer than 32 steps", 7680, { drumNote (36, 0, 100) }, 7680 },
        { "a melody", 1920 + 100, melody, 3840 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        drums().clips.clear();
        drums().hasDrumPattern = false;
        MidiClip first;
        first.id = createProjectId();
        first.name = "Mine";
        first.lengthTick = c.length;
        for (const auto& n : c.notes)
            first.notes.push_back (n);
        drums().clips.push_back (first);
        changed();
        editor->selectTrack (0);
        editor->selectClip (0);
        song().clearUndoHistory();
        const auto before = clipsText();
        const auto firstClip = juce::JSON::toString (first.toVar(), true);

        auto* seq = openByKey();
        ASSERT_NE (seq, nullptr);
        pump (30);
        EXPECT_TRUE (cellsDrawnOn (*seq, 16).empty());
        // Settings on the empty pattern stay in the window.
        seq->getStepsBox().setSelectedId (32, juce::sendNotificationSync);
        seq->setStepVelocity (1, 3, 40);
        seq->getClearButton().triggerClick();
        seq->getSwingSlider().setValue (0.2, juce::sendNotificationSync);
        EXPECT_EQ (clipsText(), before);
        EXPECT_FALSE (drums().hasDrumPattern);
        EXPECT_FALSE (song().canUndo());

        seq->toggleStep (1, 3);
        ASSERT_EQ (drums().clips.size(), 2u);
        const auto& made = std::as_const (drums()).clips[0];
        EXPECT_EQ (made.name, "Drum Pattern");
        EXPECT_EQ (made.startTick, c.newClipStart);
        EXPECT_EQ (made.lengthTick, 32 * 120);
        ASSERT_EQ (made.notes.size(), 1u);
        EXPECT_EQ (made.notes[0].pitch, 38);
        EXPECT_EQ (made.notes[0].startTick, 3 * 120 + 12);
        EXPECT_EQ (made.notes[0].velocity, 40);
        EXPECT_EQ (juce::JSON::toString (std::as_const (drums()).clips[1].toVar(), true), firstClip);
        EXPECT_EQ (editor->getSelectedClip(), 1) << "the selection stays on the user's clip";
        EXPECT_EQ (song().undoManager->history.getUndoDescriptions(), juce::StringArray ("drum pattern"));

        // Closed, so that the next case opens it anew.
        editor->getDrumSequencerWindow()->closeButtonPressed();
        ASSERT_TRUE (pumpUntil ([this] { return editor->getDrumSequencerWindow() == nullptr; }));
    }
}

TEST_F (DrumSequencerTest, UndoRemovesThePatternForGoodAndUndoesEachEditWhole)
{
    // An empty one-bar first clip is the pattern's to fill.
    drums().clips.push_back (clipWithNotes (0, 0));
    changed();
    auto seq = open();
    seq->toggleStep (0, 0);
    seq->toggleStep (4, 0);
    ASSERT_EQ (drums().clips.size(), 1u);
    ASSERT_EQ (drums().clips[0].notes.size(), 2u);

    // One undo takes back the toggle with its rendering.
    song().undo();
    changed();
    EXPECT_FALSE (pattern().rows[4].steps[0].active);
    EXPECT_EQ (drums().clips[0].notes.size(), 1u);

    // The next takes the pattern away, and it stays away: the grid shows the clip's notes.
    song().undo();
    changed();
    EXPECT_FALSE (drums().hasDrumPattern);
    EXPECT_EQ (drums().clips[0].notes.size(), 0u);
    EXPECT_TRUE (cellsDrawnOn (*seq, 16).empty());
    pump (50);
    EXPECT_FALSE (drums().hasDrumPattern);

    seq->toggleStep (0, 0);
    EXPECT_TRUE (drums().hasDrumPattern);
    ASSERT_EQ (drums().clips.size(), 1u);
    EXPECT_EQ (drums().clips[0].notes.size(), 1u);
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
