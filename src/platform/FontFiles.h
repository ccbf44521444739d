#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace Platform
{
// True when the bytes hold a font file that the font engine opens. Any thread (a private
// font-engine instance per call).
bool isReadableFontFile (const void* data, std::size_t size);

// A typeface made from font-file bytes (the typeface keeps its own copy and font engine), or null
// when they are not a readable font. It does not make JUCE list the installed fonts. Any thread.
juce::Typeface::Ptr typefaceFromFontFile (const void* data, std::size_t size);
}
