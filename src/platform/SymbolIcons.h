#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Theme
{
// Outline of the icon that the Windows symbol font "Segoe MDL2 Assets" shows for a code point,
// drawn by us on a 16-unit grid and scaled so the icon spans about `size` pixels like the glyph
// would. Empty for a code point we have no icon for.
juce::Path symbolIconPath (juce::juce_wchar codePoint, float size);

// Code points with an icon, ascending.
juce::Array<juce::juce_wchar> symbolIconCodePoints();
}
