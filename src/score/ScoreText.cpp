#include "score/ScoreText.h"

#include "platform/EmbeddedFonts.h"
#include "platform/FallbackTypeface.h"
#include "platform/FontFiles.h"

#include <algorithm>
#include <vector>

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

// The characters a text face draws: its own and the music font's, sorted.
std::vector<juce::juce_wchar> drawableCharacters (Theme::EmbeddedFont font)
{
    auto characters = coverageOf (font).characters;
    const auto music = coverageOf (Theme::EmbeddedFont::BravuraMusic).characters;
    characters.insert (characters.end(), music.begin(), music.end());
    std::sort (characters.begin(), characters.end());
    return characters;
}

// The text without the characters neither face has (a lone combining mark from a file, say):
// drawn, each would be the missing-glyph box. Blank characters stay for their advance.
juce::String withoutMissingCharacters (const juce::String& text, bool bold)
{
    static const auto regular = drawableCharacters (Theme::EmbeddedFont::NotoSansJpRegular);
    static const auto medium = drawableCharacters (Theme::EmbeddedFont::NotoSansJpMedium);
    const auto& drawable = bold ? medium : regular;
    if (drawable.empty())
        return text;

    const auto drawn = [&drawable] (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isWhitespace (c) || std::binary_search (drawable.begin(), drawable.end(), c);
    };
    juce::String kept;
    kept.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); drawn (c))
            kept += c;
    return kept;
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
    const auto drawn = withoutMissingCharacters (text, bold);

    if (typeface == nullptr || drawn.isEmpty())
        return outline;

    const juce::ScopedLock sl (textLock());
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (juce::Font (typeface).withHeight (height), drawn, 0.0f, 0.0f);
    arrangement.createPath (outline);
    return outline;
}
} // namespace Score
