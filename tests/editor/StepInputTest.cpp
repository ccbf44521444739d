#include "EditorTestSupport.h"

using namespace velmora::test;

namespace
{
MusicProject emptySongWithTrack()
{
    MusicProject project;
    project.clear();
    Track track;
    track.id = createProjectId();
    track.name = "Keys";
    project.tracks.push_back (track);
    project.normaliseTabs();
    return project;
}

std::vector<std::pair<int, int>> clipRanges (const Track& track)
{
    std::vector<std::pair<int, int>> ranges;
    for (const auto& clip : track.clips)
        ranges.emplace_back (clip.startTick, clip.startTick + clip.lengthTick);
    return ranges;
}

// One key pressed and released at a position.
void stepAt (StepInputState& state, MusicProject& project, int position, int key = 60)
{
    ASSERT_TRUE (addStepNote (state, project, 0, position, key, 100));
    state.heldKeys.clear();
    state.inputPosition = -1;
}
} // namespace

TEST (StepInput, PositionsRoundToTheNearestStepHalvesToEven)
{
    const struct { int position, expected; } cases[] = {
        { 0, 0 }, { 119, 0 }, { 120, 0 }, { 121, 240 }, { 250, 240 }, { 360, 480 }, { 600, 480 }, { 840, 960 }, { -130, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (roundToStep (c.position, 240), c.expected) << c.position;
}

TEST (StepInput, ClipsGrowWithinABarAndNewOnesStartOnTheBar)
{
    auto project = emptySongWithTrack();
    StepInputState state;

    stepAt (state, project, 960);
    EXPECT_EQ (clipRanges (project.tracks[0]), (std::vector<std::pair<int, int>> { { 0, 1920 } }));
    EXPECT_EQ (project.tracks[0].clips[0].name, "Step Input");

    stepAt (state, project, 2160);
    EXPECT_EQ (clipRanges (project.tracks[0]), (std::vector<std::pair<int, int>> { { 0, 3840 } }));

    stepAt (state, project, 6000);
    EXPECT_EQ (clipRanges (project.tracks[0]), (std::vector<std::pair<int, int>> { { 0, 3840 }, { 5760, 7680 } }));

    const auto& notes = project.tracks[0].clips[1].notes;
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].startTick, 240);
    EXPECT_EQ (notes[0].durationTick, 240);
}

TEST (StepInput, ClipsNeverRunIntoTheNextClip)
{
    // Step length 960 before a clip that starts 600 ticks later: the new clip, the lengthened
    // clip and the note all stop at the next clip's start.
    for (const bool lengthen : { false, true })
    {
        SCOPED_TRACE (lengthen ? "lengthened clip" : "new clip");
        auto project = emptySongWithTrack();
        auto& clips = project.tracks[0].clips.edit();
        if (lengthen)
        {
            MidiClip before;
            before.id = createProjectId();
            before.startTick = 0;
            before.lengthTick = 1920;
            clips.push_back (before);
        }
        MidiClip next;
        next.id = createProjectId();
        next.startTick = 2520;
        next.lengthTick = 1920;
        clips.push_back (next);

        StepInputState state;
        state.stepLength = 960;
        ASSERT_TRUE (addStepNote (state, project, 0, 1920, 64, 90));

        const auto& track = project.tracks[0];
        ASSERT_EQ (track.clips.size(), 2u);
        const auto& written = lengthen ? track.clips[0] : track.clips[1];
        EXPECT_EQ (written.startTick + written.lengthTick, 2520);
        ASSERT_EQ (written.notes.size(), 1u);
        EXPECT_EQ (written.startTick + written.notes[0].startTick, 1920);
        EXPECT_EQ (written.notes[0].durationTick, 600) << "shortened to the gap";
        EXPECT_EQ (track.clips[lengthen ? 1 : 0].startTick, 2520);

        // A step one tick before the next clip still gets a note of one tick.
        state.heldKeys.clear();
        ASSERT_TRUE (addStepNote (state, project, 0, 2519, 65, 90));
        EXPECT_EQ (written.startTick + written.lengthTick, 2520);
        EXPECT_EQ (written.notes.back().durationTick, 1);
    }
}

TEST (StepInput, RepeatedKeyReplacesAndBackspaceSkipsEmptiedSteps)
{
    auto project = emptySongWithTrack();
    StepInputState state;

    ASSERT_TRUE (addStepNote (state, project, 0, 0, 60, 100));
    ASSERT_TRUE (addStepNote (state, project, 0, 0, 64, 100));
    ASSERT_TRUE (addStepNote (state, project, 0, 999, 60, 0)); // same key again, position ignored
    ASSERT_EQ (project.tracks[0].clips[0].notes.size(), 2u);
    EXPECT_EQ (project.tracks[0].clips[0].notes.back().velocity, 1);
    state.heldKeys.clear();
    stepAt (state, project, 240, 67);
    stepAt (state, project, 480, 69);
    EXPECT_FALSE (addStepNote (state, project, 5, 0, 60, 100));
    ASSERT_EQ (state.history.size(), 3u);

    // The newest step's note was deleted by hand: Backspace removes the step before it.
    project.tracks[0].clips.edit()[0].notes.edit().pop_back();
    EXPECT_EQ (stepBack (state, project), 240);
    EXPECT_EQ (stepBack (state, project), 0);
    EXPECT_EQ (project.tracks[0].clips[0].notes.size(), 0u);
    EXPECT_EQ (stepBack (state, project), -1);
}

TEST_F (EditorTest, MidiChordIsOneStepAndReleaseMovesOn)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    editor->selectTrack (1);
    editor->setStepInputEnabled (true);
    editor->getTransport().setPositionTicks (250);
    const auto clipsBefore = song().tracks[1].clips.items();

    for (int key : { 60, 64, 67 })
        EXPECT_TRUE (editor->handleStepInputMidi (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100)));
    EXPECT_EQ (editor->getTransport().positionTicks.load(), 240);

    std::vector<int> starts;
    for (const auto& clip : song().tracks[1].clips)
        for (const auto& note : clip.notes)
            if (std::none_of (clipsBefore.begin(), clipsBefore.end(), [&] (const MidiClip& c)
                              { return std::any_of (c.notes.begin(), c.notes.end(), [&] (const Note& n) { return n.id == note.id; }); }))
                starts.push_back (clip.startTick + note.startTick);
    EXPECT_EQ (starts, (std::vector<int> { 240, 240, 240 }));
    EXPECT_EQ (song().undoManager->history.getUndoDescription(), "Step Input");

    for (int key : { 60, 64 })
        EXPECT_TRUE (editor->handleStepInputMidi (juce::MidiMessage::noteOff (1, key)));
    EXPECT_EQ (editor->getTransport().positionTicks.load(), 240);
    EXPECT_TRUE (editor->handleStepInputMidi (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 0)));
    EXPECT_EQ (editor->getTransport().positionTicks.load(), 480);

    song().undo();
    int notes = 0, notesBefore = 0;
    for (const auto& clip : song().tracks[1].clips)
        notes += (int) clip.notes.size();
    for (const auto& clip : clipsBefore)
        notesBefore += (int) clip.notes.size();
    EXPECT_EQ (notes, notesBefore) << "one undo takes the whole chord back";

    // Keys: Right and Left move a step (not below 0); playing leaves keys and notes alone.
    editor->getTransport().setPositionTicks (100);
    EXPECT_TRUE (editor->handleStepInputKey (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (editor->getTransport().positionTicks.load(), 340);
    editor->getTransport().setPositionTicks (100);
    EXPECT_TRUE (editor->handleStepInputKey (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (editor->getTransport().positionTicks.load(), 0);
    EXPECT_FALSE (editor->handleStepInputKey (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    editor->getTransport().play();
    EXPECT_FALSE (editor->handleStepInputKey (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_FALSE (editor->handleStepInputMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    editor->getTransport().stop();
    EXPECT_TRUE (editor->handleStepInputKey (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (editor->isStepInputEnabled());
}
