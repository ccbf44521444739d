#include "score/MusicFontCache.h"

#include "platform/EmbeddedFonts.h"
#include "platform/FontFiles.h"

namespace
{
constexpr juce::uint32 probeNotehead = 0xE0A4;
constexpr float outlineFontHeight = 100.0f;

struct FontBytes
{
    const void* data = nullptr;
    std::size_t size = 0;
    bool replaced = false;
};

FontBytes& instanceFontBytes()
{
    static FontBytes bytes;
    return bytes;
}

FontBytes resolveInstanceFontBytes()
{
    auto bytes = instanceFontBytes();

    if (! bytes.replaced)
        Theme::embeddedFontBytes (Theme::EmbeddedFont::BravuraMusic, bytes.data, bytes.size);

    return bytes;
}
} // namespace

void MusicFontCache::useFontDataForInstance (const void* fontData, std::size_t size)
{
    auto& bytes = instanceFontBytes();
    bytes.data = fontData;
    bytes.size = size;
    bytes.replaced = true;
}

MusicFontCache& MusicFontCache::instance()
{
    static const FontBytes source = resolveInstanceFontBytes();
    static MusicFontCache cacheInstance (source.data, source.size);
    return cacheInstance;
}

MusicFontCache::MusicFontCache (const void* fontData, std::size_t size)
{
    // The font data stay where they are (read-only program data); the typeface keeps its own copy
    // in memory and nothing is written to disk.
    typeface = Platform::typefaceFromFontFile (fontData, size);

    if (typeface == nullptr)
        return;

    // Calibration: the black notehead is one staff space high in a SMuFL font.
    const auto notehead = makeOutline (probeNotehead).getBounds();

    if (notehead.getHeight() > 0.0f)
    {
        scaleToUnits = 1.0f / notehead.getHeight();
        isLoaded = true;
    }
}

juce::Path MusicFontCache::makeOutline (juce::uint32 codePoint) const
{
    // One line of text holding the code point at height 100, baseline at the origin; the
    // arrangement's path uses the non-zero winding rule. Scaled into glyph units by the caller's
    // unitScale (1 while calibrating).
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (juce::Font (typeface).withHeight (outlineFontHeight),
                               juce::String::charToString (static_cast<juce::juce_wchar> (codePoint)), 0.0f, 0.0f);
    juce::Path outline;
    arrangement.createPath (outline);
    outline.applyTransform (juce::AffineTransform::scale (scaleToUnits));
    return outline;
}

const juce::Path& MusicFontCache::glyphPath (juce::uint32 codePoint)
{
    // Held through creation: a second thread asking for the same new code point waits and then
    // finds the entry, so every outline is made once.
    const juce::ScopedLock sl (lock);

    if (const auto found = cache.find (codePoint); found != cache.end())
        return found->second;

    juce::Path outline;

    if (isLoaded)
        outline = makeOutline (codePoint);

    return cache.emplace (codePoint, std::move (outline)).first->second;
}

int MusicFontCache::outlinesMade() const
{
    const juce::ScopedLock sl (lock);
    return static_cast<int> (cache.size());
}
