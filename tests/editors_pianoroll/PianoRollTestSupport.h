#pragma once

#include "../editor/EditorTestSupport.h"

#undef None // an X11 constant; NoteDragMode has a member of that name

#include "audio/TransportState.h"
#include "editors/pianoroll/NoteGridComponent.h"
#include "editors/pianoroll/VelocityLaneComponent.h"
#include "editors/pianoroll/NoteToolStripComponent.h"
#include "editors/pianoroll/PianoKeyboardComponent.h"

namespace velmora::test
{
struct NoteSpec
{
    int start, duration, pitch, velocity = 100;
};

// A windowless editor with a two-track song and a piano roll whose grid is 1200 x 700 px,
// at 0.08 px per tick with a 120-tick grid; rows from pitch 77 down are on screen.
class NoteGridTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        song().clear();
        for (auto name : { "Keys", "Bass" })
        {
            Track track;
            track.id = createProjectId();
            track.name = name;
            song().tracks.push_back (track);
        }
        song().normaliseTabs();
        song().clearUndoHistory();
        editor->selectTrack (0);
        roll = std::make_unique<PianoRollComponent> (*editor);
        roll->setBounds (0, 0, 1247, 833);
        grid = roll->getNoteGrid();
        ASSERT_EQ (grid->getWidth(), 1200);
        ASSERT_EQ (grid->getHeight(), 700);
        scrollTo (0, 50 * pianoRollKeyHeight);
    }

    // The view is the container's: scroll through it so that panning starts from there. The
    // bars' echoes are delivered at once, so no later message loop moves the view back.
    void scrollTo (int x, int y)
    {
        roll->scrollX = x;
        roll->scrollY = y;
        roll->applyScroll();
        roll->updateScrollBars();
        roll->horizontalBar.handleUpdateNowIfNeeded();
        roll->verticalBar.handleUpdateNowIfNeeded();
    }

    void TearDown() override { roll.reset(); }

    // Adds a clip straight into the song (no undo step); returns its index.
    int addClip (int track, int start, int length, const std::vector<NoteSpec>& notes, bool muted = false)
    {
        MidiClip clip;
        clip.id = createProjectId();
        clip.name = "Test";
        clip.startTick = start;
        clip.lengthTick = length;
        clip.clipMuted = muted;
        for (const auto& spec : notes)
        {
            Note note;
            note.id = createProjectId();
            note.startTick = spec.start;
            note.durationTick = spec.duration;
            note.pitch = spec.pitch;
            note.velocity = spec.velocity;
            clip.notes.push_back (note);
        }
        auto& clips = song().tracks[(size_t) track].clips;
        clips.push_back (clip);
        return (int) clips.size() - 1;
    }

    // Adds a note straight into a clip of the song (no undo step).
    void addNoteTo (int track, int clip, const NoteSpec& spec)
    {
        Note note;
        note.id = createProjectId();
        note.startTick = spec.start;
        note.durationTick = spec.duration;
        note.pitch = spec.pitch;
        note.velocity = spec.velocity;
        song().tracks[(size_t) track].clips[(size_t) clip].notes.push_back (note);
    }

    const Note& note (int track, int clip, int index) const
    {
        return std::as_const (editor->getProject()).tracks[(size_t) track].clips[(size_t) clip].notes[(size_t) index];
    }

    int undoSteps() const { return editor->getProject().undoManager->history.getUndoDescriptions().size(); }

    // Pixel centre of a row, and an x a little inside the start of an absolute tick.
    int yOf (int pitch) const { return grid->rowTop (pitch) + pianoRollKeyHeight / 2; }
    int xOf (int tick) const { return (int) std::floor (grid->xOfTick (tick)); }

    juce::MouseEvent event (juce::Point<int> at, juce::ModifierKeys mods, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, grid, grid, now,
                                 downAt.toFloat(), now, clicks, at != downAt);
    }

    static juce::ModifierKeys left (int extra = 0) { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra); }
    static juce::ModifierKeys right() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

    void press (int x, int y, juce::ModifierKeys mods)
    {
        downAt = { x, y };
        grid->mouseDown (event (downAt, mods));
    }
    void dragTo (int x, int y, juce::ModifierKeys mods) { grid->mouseDrag (event ({ x, y }, mods)); }
    void release (int x, int y, juce::ModifierKeys mods) { grid->mouseUp (event ({ x, y }, mods)); }

    // Press, one drag step and release.
    void gesture (juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys mods)
    {
        press (from.x, from.y, mods);
        dragTo (to.x, to.y, mods);
        release (to.x, to.y, mods);
    }

    bool key (int code, int modifiers = 0, juce::juce_wchar character = 0)
    {
        return grid->keyPressed (juce::KeyPress (code, juce::ModifierKeys (modifiers), character));
    }

    juce::Image renderGrid()
    {
        juce::Image image (juce::Image::ARGB, grid->getWidth(), grid->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        grid->paintEntireComponent (g, true);
        return image;
    }

    std::unique_ptr<PianoRollComponent> roll;
    NoteGridComponent* grid = nullptr;
    juce::Point<int> downAt;
};
} // namespace velmora::test
