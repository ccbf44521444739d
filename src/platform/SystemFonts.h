#pragma once

#include <juce_core/juce_core.h>

// Installed font families standing in for the Windows interface families the theme names.
namespace platform
{
// The installed family that stands in for a Windows family ("Segoe UI", "Malgun Gothic"...),
// or an empty string when the name is not one of ours or no stand-in is installed.
juce::String installedFamilyFor (const juce::String& windowsFamily);

// The font data of an installed family's regular or bold face, ready for
// juce::Typeface::createSystemTypefaceFor (data, size): a face inside a collection (.ttc)
// is made the collection's first face, because typefaces made from memory always use face 0.
// Empty when the family is not installed or its file cannot be read.
juce::MemoryBlock loadInstalledFontData (const juce::String& family, bool bold);
}
