#include "platform/EmbeddedFonts.h"

#include "platform/FallbackTypeface.h"
#include "platform/FontFiles.h"

#include <cstddef>

// Generated next to the font files at build time (cmake/VelmoraEmbedFonts.cmake).
bool velmoraEmbeddedFontData (int index, const void*& data, std::size_t& size);

namespace Theme
{
namespace
{
juce::Typeface::Ptr createTypeface (EmbeddedFont font)
{
    const void* data = nullptr;
    std::size_t size = 0;

    if (! velmoraEmbeddedFontData (static_cast<int> (font), data, size) || size == 0)
        return nullptr;

    return Platform::typefaceFromFontFile (data, size);
}

Platform::FontCoverage embeddedFileCoverage (EmbeddedFont font)
{
    const void* data = nullptr;
    std::size_t size = 0;
    return embeddedFontBytes (font, data, size) ? Platform::fontCoverage (data, size) : Platform::FontCoverage();
}

// Inter draws the characters it lacks (Japanese text in a Latin-script interface) with the
// Japanese face of the same weight.
juce::Typeface::Ptr createLatinTypeface (EmbeddedFont latin, EmbeddedFont japanese)
{
    return Platform::typefaceWithFallback (createTypeface (latin), embeddedFileCoverage (latin), embeddedTypeface (japanese),
                                           embeddedFileCoverage (japanese));
}
} // namespace

juce::Typeface::Ptr embeddedTypeface (EmbeddedFont font)
{
    // Function-local statics: each face is parsed only when its language or weight is used.
    switch (font)
    {
        case EmbeddedFont::InterRegular:      { static const auto t = createLatinTypeface (font, EmbeddedFont::NotoSansJpRegular); return t; }
        case EmbeddedFont::InterMedium:       { static const auto t = createLatinTypeface (font, EmbeddedFont::NotoSansJpMedium); return t; }
        case EmbeddedFont::NotoSansJpRegular: { static const auto t = createTypeface (font); return t; }
        case EmbeddedFont::NotoSansJpMedium:  { static const auto t = createTypeface (font); return t; }
        case EmbeddedFont::BravuraMusic:      break; // opened by the score's MusicFontCache alone
    }

    return nullptr;
}

bool embeddedFontBytes (EmbeddedFont font, const void*& data, std::size_t& size)
{
    data = nullptr;
    size = 0;
    return velmoraEmbeddedFontData (static_cast<int> (font), data, size) && size > 0;
}

juce::MemoryBlock embeddedFontFile (EmbeddedFont font)
{
    const void* data = nullptr;
    std::size_t size = 0;

    if (! velmoraEmbeddedFontData (static_cast<int> (font), data, size))
        return {};

    return juce::MemoryBlock (data, size);
}
} // namespace Theme
