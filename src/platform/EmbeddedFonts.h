#pragma once

#include "platform/FallbackTypeface.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <vector>

namespace Theme
{
// The typefaces compiled into the program; the order is that of cmake/VelmoraFonts.cmake.
enum class EmbeddedFont : int
{
    InterRegular = 0,
    InterMedium = 1,
    NotoSansJpRegular = 2,
    NotoSansJpMedium = 3,
    // The music font; only the score's code opens it (see embeddedFontBytes).
    BravuraMusic = 4
};

// Each typeface is made once, on first use (thread-safe), and kept until exit; null only when
// the font data cannot be read, and always for BravuraMusic. The Inter faces draw characters that
// Inter lacks with the Noto Sans JP face of the same weight, and those that face lacks (Hangul,
// Chinese-only ideographs) with the installed CJK collection's cuts; the Noto Sans JP faces do the
// same with the cuts.
juce::Typeface::Ptr embeddedTypeface (EmbeddedFont font);

// Faces for the characters a CJK or Latin interface face lacks, best first: the embedded Noto Sans
// JP (unless the primary is that face), then the installed collection cuts other than
// primaryFamily, the Japanese cut first when the primary is the embedded Japanese face.
std::vector<Platform::FallbackFace> cjkFallbackFaces (bool bold, const juce::String& primaryFamily);

// The raw font file of an embedded typeface (for tests and diagnostics).
juce::MemoryBlock embeddedFontFile (EmbeddedFont font);

// The font file in the program's read-only data, without a copy; false when it is missing.
bool embeddedFontBytes (EmbeddedFont font, const void*& data, std::size_t& size);
}
