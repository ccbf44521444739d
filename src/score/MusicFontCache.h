#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <map>

// The process's one owner of the embedded music font (SMuFL): glyph outlines by code point in
// glyph units, where 1 unit is the height of the black notehead U+E0A4 (one staff space), y grows
// downwards and the glyph's origin (its baseline start) is at (0, 0).
//
// Any thread. One lock serialises look-up and creation; a returned reference is read without the
// lock, which is safe because an entry, once inserted, is never changed, moved or erased.
class MusicFontCache final
{
public:
    // Made on the first call (once only, safe against concurrent first calls), destroyed at exit.
    static MusicFontCache& instance();

    // The font made from other data; instance() uses the embedded font. Loaded or not for good.
    MusicFontCache (const void* fontData, std::size_t size);

    // The outline of a code point, made on its first request and kept for the life of the cache;
    // empty when the font did not load or has no such glyph.
    const juce::Path& glyphPath (juce::uint32 codePoint);

    // The font loaded and the notehead calibration gave a height; when false, every outline is empty.
    bool loaded() const noexcept { return isLoaded; }
    float unitScale() const noexcept { return scaleToUnits; }

    // How many outlines have been made (one per distinct code point requested), for tests.
    int outlinesMade() const;

    // Test hook: the data instance() will be made from, in place of the embedded font. Only
    // effective before the first instance() call; the data must outlive the process's use of it.
    static void useFontDataForInstance (const void* fontData, std::size_t size);

private:
    juce::Path makeOutline (juce::uint32 codePoint) const;

    std::map<juce::uint32, juce::Path> cache;
    mutable juce::CriticalSection lock;
    juce::Typeface::Ptr typeface;
    float scaleToUnits = 1.0f;
    bool isLoaded = false;

    JUCE_DECLARE_NON_COPYABLE (MusicFontCache)
};
