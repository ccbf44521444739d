#pragma once

#include <juce_graphics/juce_graphics.h>

#include "model/MusicProject.h"

#include <array>

// The notes drawn inside a MIDI clip of the arrangement: one bar per note on whole pixels, in
// rows by pitch from the clip's highest pitch (top) to its lowest, each bar an opaque colour by
// velocity. Rows of two pitches either coincide or do not touch, and a later bar covers an
// earlier one, so bars merged into runs per pixel row give exactly the pixels of bars drawn one
// by one. The clip must outlive the preview.
class ClipNotePreview
{
public:
    // clipX: the clip's left edge (may be fractional); previewTop: the highest pitch's row;
    // previewHeight: the distance from there to the lowest pitch's row. Velocity sets the note
    // colour's opacity over background (opaque), scaled by opacity (muted clips).
    ClipNotePreview (const MidiClip& clip, float clipX, float pixelsPerTick, int previewTop, int previewHeight,
                     juce::Colour noteColour, juce::Colour background, float opacity);

    bool isEmpty() const noexcept { return clip.notes.empty(); }
    // The note's bar; empty when the note has no length inside the clip.
    juce::Rectangle<int> barOf (const Note& note) const noexcept;
    juce::Colour colourOf (int velocity) const noexcept { return colours[(size_t) juce::jlimit (0, 127, velocity)]; }
    // Holds every bar.
    juce::Rectangle<int> bounds() const noexcept;

    // One rectangle per note that meets the visible area.
    void drawEachNote (juce::Graphics&, juce::Rectangle<int> visible) const;
    // At most one rectangle per pixel column and pitch row: runs of one colour merged.
    void drawMerged (juce::Graphics&, juce::Rectangle<int> visible) const;
    // drawMerged when the notes outnumber the visible pixel columns, else drawEachNote.
    void draw (juce::Graphics&, juce::Rectangle<int> visible) const;

private:
    int rowOf (int pitch) const noexcept;

    const MidiClip& clip;
    double pixelsPerTick = 0.0, fraction = 0.0;
    int originX = 0, previewTop = 0, barHeight = 2, lowest = 127, highest = 0;
    double rowSpacing = 1.0;
    std::array<juce::Colour, 128> colours;
};
