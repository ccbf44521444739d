#pragma once

#include <juce_graphics/juce_graphics.h>

// How one note of the piano roll is drawn. Window-free: works on any juce::Graphics,
// software images included.
struct NoteDrawState
{
    juce::Rectangle<float> bounds;
    juce::Colour colour;          // the track colour after the grid's saturation and brightness change
    float velocityFraction = 0.8f; // velocity / 127, 0..1
    bool onSelectedTrack = true;
    bool lit = false;             // sounding under the playhead
    bool selected = false;
};

// Each channel moved toward 255: 255 - (255 - channel) / (1 + amount); alpha kept.
juce::Colour brightenedNoteColour (juce::Colour colour, float amount);

// The grid's colour of a track colour: saturation x 0.8, brightness x 0.88.
juce::Colour noteColourForTrack (juce::Colour trackColour);

// The fill of a note that is neither lit nor selected.
juce::Colour restingNoteColour (const NoteDrawState& state);

void drawNote (juce::Graphics& g, const NoteDrawState& state);

// A 380 x 360 sample sheet of resting and lit notes in two colours and five widths.
juce::Image renderNoteStyleSample();
