#pragma once

#include <cstddef>

namespace Platform
{
// True when the bytes hold a font file that the font engine opens. JUCE's typeface-from-memory
// on Linux dereferences a face that failed to open, so every such call is checked first.
// Any thread (a private font-engine instance per call).
bool isReadableFontFile (const void* data, std::size_t size);
}
