#pragma once

#include "platform/FallbackTypeface.h"

#include <juce_graphics/juce_graphics.h>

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

// The installed family's regular or bold face, made once per family and weight and kept until
// exit (CJK collections are large); null when the family is not installed. Any thread.
juce::Typeface::Ptr installedTypeface (const juce::String& family, bool bold);

// A font of the installed family's face from installedTypeface, at the height; a font that names
// the family when it is not installed. Naming the family alone has JUCE open every installed font
// file to list them first, a quarter of a second in each process that draws text.
juce::Font installedFamilyFont (const juce::String& family, float height, bool bold);

// The characters of that face, read from its file in place (the face itself is not made); empty
// when the family is not installed. Any thread.
Platform::FontCoverage installedFontCoverage (const juce::String& family, bool bold);

// The installed cuts of the CJK collection, by family: Simplified Chinese, Traditional Chinese,
// Korean and Japanese, in that order.
const juce::StringArray& cjkCollectionFamilies();
}
