#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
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

// A typeface that draws every character the primary file has with primary, every other character
// the fallback file has with fallback (at the primary's em size), and anything else with primary
// (its missing-glyph box). Metrics (ascent, descent, point size) are the primary's. Null when
// primary is null; primary itself when fallback is null. Any thread.
juce::Typeface::Ptr typefaceWithFallback (juce::Typeface::Ptr primary, FontCoverage primaryCoverage,
                                          juce::Typeface::Ptr fallback, FontCoverage fallbackCoverage);
}
