#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace Theme
{
// The typefaces compiled into the program; the order is that of cmake/VelmoraFonts.cmake.
enum class EmbeddedFont : int
{
    InterRegular = 0,
    InterMedium = 1,
    NotoSansJpRegular = 2,
    NotoSansJpMedium = 3,
    // The music font; only the score's font cache opens it (see embeddedFontBytes).
    BravuraMusic = 4
};

// Each typeface is made once, on first use (thread-safe), and kept until exit; null only when
// the font data cannot be read, and always for BravuraMusic. The Inter faces draw characters that
// Inter lacks with the Noto Sans JP face of the same weight.
juce::Typeface::Ptr embeddedTypeface (EmbeddedFont font);

// The raw font file of an embedded typeface (for tests and diagnostics).
juce::MemoryBlock embeddedFontFile (EmbeddedFont font);

// The font file in the program's read-only data, without a copy; false when it is missing.
bool embeddedFontBytes (EmbeddedFont font, const void*& data, std::size_t& size);
}
