#pragma once

#include "../editors_arrangement/ArrangementTestSupport.h"

#include "model/ProjectUndoManager.h"

namespace velmora::test
{
// Clip-lane editing at 0.125 px per tick (8 ticks per pixel, a 4/4 bar of 1920 ticks is 240 px),
// rows 64 px high, the lanes starting at x = 172.
class ArrangementEditTest : public ArrangementTest
{
public:
    using ArrangementTest::arrangement;
    using ArrangementTest::transport;
    using EditorTest::editor;
    using EditorTest::song;

    void SetUp() override
    {
        ArrangementTest::SetUp();
        timelinePixelsPerTick = 0.125f;
    }

    void makeSong (int tracks, int snap = 480)
    {
        makeTracks (tracks);
        song().snapGridTicks = snap;
        song().clearUndoHistory();
        arrangement().setBounds (0, 0, 1800, 700);
        arrangement().horizontalScroll = arrangement().verticalScroll = 0;
        arrangement().clipSelection.clear();
    }

    int addClip (int track, int start, int length, int notes = 0)
    {
        MidiClip clip;
        clip.id = createProjectId();
        clip.name = "C" + juce::String (start);
        clip.startTick = start;
        clip.lengthTick = length;
        for (int i = 0; i < notes; ++i)
        {
            Note n;
            n.id = createProjectId();
            n.startTick = i * 480;
            n.durationTick = 480;
            clip.notes.push_back (n);
        }
        auto& clips = song().tracks[(size_t) track].clips;
        clips.push_back (clip);
        return (int) std::as_const (clips).size() - 1;
    }

    const MidiClip& clipAt (int track, int index) const
    {
        return std::as_const (editor->getProject()).tracks[(size_t) track].clips[(size_t) index];
    }
    // Selects these (track, clip) positions as a user would: each with the id of the clip there.
    void select (std::initializer_list<std::pair<int, int>> refs)
    {
        auto& area = arrangement();
        area.clipSelection.clear();
        for (const auto& [track, clip] : refs)
            area.clipSelection.push_back (area.clipRefAt (track, clip));
    }

    int clipCount (int track) const { return (int) std::as_const (editor->getProject()).tracks[(size_t) track].clips.size(); }

    static float xOf (int tick) { return 172.0f + (float) tick / 8.0f; }
    static float yOf (int row) { return (float) row * 64.0f + 32.0f; }

    juce::MouseEvent at (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        return mouseAt (arrangement(), { x, y }, mods);
    }
    void press (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) { arrangement().mouseDown (at (x, y, mods)); }
    void drag (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) { arrangement().mouseDrag (at (x, y, mods)); }
    void release (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) { arrangement().mouseUp (at (x, y, mods)); }

    int undoSteps() const { return editor->getProject().undoManager->history.getUndoDescriptions().size(); }
    juce::String lastUndo() const { return editor->getProject().undoManager->history.getUndoDescription(); }
};
} // namespace velmora::test
