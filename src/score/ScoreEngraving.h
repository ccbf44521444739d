#pragma once

#include "score/ScorePage.h"

#include <vector>

namespace Score
{
struct Harmony;
struct MeasureInfo;
struct Pitch;

// Drawing primitives of the engraver, in staff spaces (y down from a row's top staff line).
// Every function here is pure apart from the items it adds, and safe on any thread.

// The glyph, origin y and top-line diatonic number (octave × 7 + step) of a clef value; unknown
// values are the treble clef.
struct ClefShape
{
    juce::uint32 glyph;
    float originY;
    int reference;
};
ClefShape clefShape (int clef);

// The y of a written pitch's notehead centre under a clef: 0 is the top line, + 0.5 per step down.
float staffPosition (const Pitch& pitch, int clef);

// The y of each accidental of a key signature; none for the percussion clef.
std::vector<float> keySignaturePositions (int clef, int fifths);

// Ticks of one beam group in a measure of this time signature.
int beamGroupTicks (const MeasureInfo& measure);

// "C".."B" followed by sharps or flats.
juce::String pitchName (int step, int alter);
// The text of a chord symbol, e.g. "D♭m7/F", "Cadd♯9" or "N.C.".
juce::String chordSymbolText (const Harmony& harmony);

// Words that send the player elsewhere (D.C., D.S., To Coda, Fine): right-aligned at the barline.
bool isJumpWord (const juce::String& text);

// The accidental glyph of an alteration: double flat, flat, sharp, double sharp, else natural.
juce::uint32 accidentalGlyph (int alter);

void drawClef (ItemList& list, int clef, float x, float scale);
// Returns the width used: the count + 0.6, or 0 without accidentals.
float drawKeySignature (ItemList& list, int clef, int fifths, float x);
float timeSignatureWidth (const MeasureInfo& measure);
void drawTimeSignature (ItemList& list, const MeasureInfo& measure, float x);
// x is the barline's right edge; nothing here widens the list's extent.
void drawBarline (ItemList& list, float x, float y1, float y2, int style);
void drawRepeatDots (ItemList& list, float x);
// How far left of a barline's right edge its leftmost line lies, for the repeat dots.
float barlineDepth (int style);

void drawTie (ItemList& list, float x1, float x2, float y, bool above);
void drawSlur (ItemList& list, float x1, float y1, float x2, float y2, bool above);
void drawWavyLine (ItemList& list, float x1, float y1, float x2, float y2);
void drawLine (ItemList& list, float x1, float y1, float x2, float y2, float thickness);
// Letters of "pmfrszn" as dynamic glyphs, any other text as a text outline 1.6 spaces high.
void drawDynamics (ItemList& list, const juce::String& text, float x, float y);

// A text outline with its pen at (x, baseline); returns its bounds after placing (empty when the
// text faces are missing).
juce::Rectangle<float> drawText (ItemList& list, const juce::String& text, float height, bool bold,
                                 float x, float baseline, bool trackExtent = true);
// bounds left + width of a text outline (its right edge with the pen at 0).
float textRight (const juce::String& text, float height, bool bold);
// The untransformed bounds of a music-font glyph.
juce::Rectangle<float> glyphBounds (juce::uint32 codePoint);
} // namespace Score
