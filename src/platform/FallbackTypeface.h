#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>
#include <vector>

// Windows draws a character that the chosen face lacks with another installed face; JUCE's own
// typefaces on Linux draw the missing-glyph box instead. This layer gives a face a second face for
// the characters it lacks.
namespace Platform
{
// What a font file offers: the characters it maps to glyphs (ascending) and its line height
// (ascender - descender) in ems, the unit in which JUCE's typefaces of the file measure everything.
struct FontCoverage
{
    std::vector<juce::juce_wchar> characters;
    float lineHeightInEms = 1.0f;
};

// Empty characters when the bytes are no readable font. Any thread.
FontCoverage fontCoverage (const void* data, std::size_t size);

// The same for face faceIndex of a font file (a collection holds several); read in place.
FontCoverage fontCoverage (const juce::File& file, int faceIndex);

// A face for the characters a primary lacks. The face is made on first use (large collection
// faces are never loaded for an interface that does not need them); a null result counts as a face
// without characters.
struct FallbackFace
{
    std::function<juce::Typeface::Ptr()> make;
    FontCoverage coverage;
};

// True when the typeface draws the character with a glyph (its own or a fallback face's) rather
// than the missing-glyph box. JUCE's typefaces number glyphs by character and give a character the
// font lacks the font's box, so a glyph number alone does not tell. False for blank characters.
bool typefaceHasGlyph (juce::Typeface& typeface, juce::juce_wchar character);

// A typeface that draws every character the primary file has with primary, every other character
// the fallback file has with fallback (at the primary's em size), and anything else with primary
// (its missing-glyph box). Metrics (ascent, descent, point size) are the primary's. Null when
// primary is null; primary itself when fallback is null. Any thread.
juce::Typeface::Ptr typefaceWithFallback (juce::Typeface::Ptr primary, FontCoverage primaryCoverage,
                                          juce::Typeface::Ptr fallback, FontCoverage fallbackCoverage);

// The same with several fallbacks: each character the primary lacks comes from the first fallback
// that has it. The result is named family (the primary's name when empty). Null when primary is
// null; primary itself when no fallback has any character and the name stays the primary's.
juce::Typeface::Ptr typefaceWithFallbacks (juce::Typeface::Ptr primary, FontCoverage primaryCoverage,
                                           std::vector<FallbackFace> fallbacks, const juce::String& family = {});
}
