#include "platform/EmbeddedFonts.h"

#include "platform/FallbackTypeface.h"
#include "platform/FontFiles.h"
#include "platform/SystemFonts.h"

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

// The embedded Japanese faces without fallbacks: the first fallback of the Latin faces.
juce::Typeface::Ptr plainJapanese (bool bold)
{
    static const auto regular = createTypeface (EmbeddedFont::NotoSansJpRegular);
    static const auto medium = createTypeface (EmbeddedFont::NotoSansJpMedium);
    return bold ? medium : regular;
}

constexpr const char* embeddedJapaneseFamily = "Noto Sans JP";

juce::Typeface::Ptr createWithCjkFallbacks (EmbeddedFont font, juce::Typeface::Ptr primary, const juce::String& family, bool bold)
{
    // The Japanese faces are cut from the installed collection's Japanese face; they carry the name
    // of the embedded family, not the collection's.
    return Platform::typefaceWithFallbacks (std::move (primary), embeddedFileCoverage (font), cjkFallbackFaces (bold, family), family);
}
} // namespace

juce::Typeface::Ptr embeddedTypeface (EmbeddedFont font)
{
    // Function-local statics: each face is parsed only when its language or weight is used.
    switch (font)
    {
        case EmbeddedFont::InterRegular:      { static const auto t = createWithCjkFallbacks (font, createTypeface (font), {}, false); return t; }
        case EmbeddedFont::InterMedium:       { static const auto t = createWithCjkFallbacks (font, createTypeface (font), {}, true); return t; }
        case EmbeddedFont::NotoSansJpRegular: { static const auto t = createWithCjkFallbacks (font, plainJapanese (false), embeddedJapaneseFamily, false); return t; }
        case EmbeddedFont::NotoSansJpMedium:  { static const auto t = createWithCjkFallbacks (font, plainJapanese (true), embeddedJapaneseFamily, true); return t; }
        case EmbeddedFont::BravuraMusic:      break; // opened by the score code alone (font cache, text symbols)
    }

    return nullptr;
}

std::vector<Platform::FallbackFace> cjkFallbackFaces (bool bold, const juce::String& primaryFamily)
{
    std::vector<Platform::FallbackFace> faces;
    const bool primaryIsEmbeddedJapanese = primaryFamily == embeddedJapaneseFamily;

    if (! primaryIsEmbeddedJapanese)
        faces.push_back ({ [bold] { return plainJapanese (bold); },
                           embeddedFileCoverage (bold ? EmbeddedFont::NotoSansJpMedium : EmbeddedFont::NotoSansJpRegular) });

    auto families = platform::cjkCollectionFamilies();
    if (primaryIsEmbeddedJapanese)
        families.move (families.indexOf ("Noto Sans CJK JP"), 0);

    for (const auto& family : families)
        if (family != primaryFamily)
            faces.push_back ({ [family, bold] { return platform::installedTypeface (family, bold); },
                               platform::installedFontCoverage (family, bold) });
    return faces;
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
