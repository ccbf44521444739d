#include "score/ScoreText.h"

#include "platform/EmbeddedFonts.h"
#include "platform/FallbackTypeface.h"
#include "platform/FontFiles.h"

namespace Score
{
namespace
{
juce::Typeface::Ptr makeTypeface (Theme::EmbeddedFont font)
{
    const void* data = nullptr;
    std::size_t size = 0;

    if (! Theme::embeddedFontBytes (font, data, size))
        return nullptr;

    return Platform::typefaceFromFontFile (data, size);
}

Platform::FontCoverage coverageOf (Theme::EmbeddedFont font)
{
    const void* data = nullptr;
    std::size_t size = 0;
    return Theme::embeddedFontBytes (font, data, size) ? Platform::fontCoverage (data, size) : Platform::FontCoverage();
}

// A text face that draws the music symbols a text may carry (an octave sign, a coda in a
// direction's words) with the music font instead of the missing-glyph box.
juce::Typeface::Ptr makeTextTypeface (Theme::EmbeddedFont font)
{
    const auto music = makeTypeface (Theme::EmbeddedFont::BravuraMusic);
    return Platform::typefaceWithFallback (makeTypeface (font), coverageOf (font), music, coverageOf (Theme::EmbeddedFont::BravuraMusic));
}

// Typefaces of the score's own, not shared with the interface: JUCE's FreeType typefaces load
// glyphs lazily without a lock, so the engraver's worker threads must never touch a face the
// message thread paints with. The statics make each face once; the lock serialises layouts.
juce::Typeface::Ptr scoreTypeface (bool bold)
{
    static const auto regular = makeTextTypeface (Theme::EmbeddedFont::NotoSansJpRegular);
    static const auto medium = makeTextTypeface (Theme::EmbeddedFont::NotoSansJpMedium);
    return bold ? medium : regular;
}

juce::CriticalSection& textLock()
{
    static juce::CriticalSection lock;
    return lock;
}
} // namespace

juce::Path textOutline (const juce::String& text, float height, bool bold)
{
    juce::Path outline;
    const auto typeface = scoreTypeface (bold);

    if (typeface == nullptr || text.isEmpty())
        return outline;

    const juce::ScopedLock sl (textLock());
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (juce::Font (typeface).withHeight (height), text, 0.0f, 0.0f);
    arrangement.createPath (outline);
    return outline;
}
} // namespace Score
