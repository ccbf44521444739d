#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace Platform
{
// True when the bytes hold a font file that the font engine opens. Any thread (a private
// font-engine instance per call).
bool isReadableFontFile (const void* data, std::size_t size);

// A typeface made from font-file bytes (the typeface keeps its own copy), or null when they are not
// a readable font: JUCE's typeface-from-memory on Linux dereferences a face that failed to open.
// Any thread: creations through here are serialised, since JUCE's font-engine list is created
// lazily and without a lock.
juce::Typeface::Ptr typefaceFromFontFile (const void* data, std::size_t size);
}
