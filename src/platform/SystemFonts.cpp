#include "platform/SystemFonts.h"
#include "platform/RegularFileOpen.h"

#include "platform/FontFiles.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace platform
{
namespace
{
struct FamilyMapping
{
    const char* windowsFamily;
    const char* candidates[2]; // installed families, best first
};

// Windows interface families -> installed Noto families. "Segoe UI" falls back to Inter,
// which the program carries anyway, where Noto Sans is not installed.
constexpr FamilyMapping familyTable[] = {
    { "Segoe UI", { "Noto Sans", "Inter" } },
    { "Microsoft YaHei UI", { "Noto Sans CJK SC", "Noto Sans SC" } },
    { "Malgun Gothic", { "Noto Sans CJK KR", "Noto Sans KR" } },
    { "Microsoft JhengHei UI", { "Noto Sans CJK TC", "Noto Sans TC" } },
    { "Consolas", { "Noto Sans Mono", "DejaVu Sans Mono" } },
};

std::mutex fontconfigMutex; // fontconfig's default configuration is not safe to initialise twice at once

struct FontFile
{
    juce::String path;
    int index = 0;
};

// Exact family match only: fontconfig's best-match would hand back some other family.
FontFile findFontFile (const juce::String& family, bool bold)
{
    const std::lock_guard<std::mutex> lock (fontconfigMutex);
    FontFile result;

    if (FcInit() == FcFalse)
        return result;

    auto* pattern = FcPatternCreate();
    FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> (family.toRawUTF8()));
    auto* objects = FcObjectSetBuild (FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
    auto* fonts = FcFontList (nullptr, pattern, objects);

    if (fonts != nullptr)
    {
        const int wantedWeight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
        int bestDistance = std::numeric_limits<int>::max();

        for (int i = 0; i < fonts->nfont; ++i)
        {
            auto* font = fonts->fonts[i];
            FcChar8* file = nullptr;
            int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;

            if (FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
                continue;

            FcPatternGetInteger (font, FC_INDEX, 0, &index);
            FcPatternGetInteger (font, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger (font, FC_SLANT, 0, &slant);

            const int distance = std::abs (weight - wantedWeight) + (slant != FC_SLANT_ROMAN ? 1000 : 0);

            if (distance < bestDistance)
            {
                bestDistance = distance;
                result.path = juce::String::fromUTF8 (reinterpret_cast<const char*> (file));
                result.index = index;
            }
        }

        FcFontSetDestroy (fonts);
    }

    FcObjectSetDestroy (objects);
    FcPatternDestroy (pattern);
    return result;
}

bool familyInstalled (const juce::String& family)
{
    return findFontFile (family, false).path.isNotEmpty();
}

uint32_t readBigEndian32 (const juce::MemoryBlock& data, size_t offset)
{
    if (offset + 4 > data.getSize())
        return 0;

    auto* p = static_cast<const uint8_t*> (data.getData()) + offset;
    return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
}
} // namespace

juce::String installedFamilyFor (const juce::String& windowsFamily)
{
    // Font lookups miss JUCE's small typeface cache often; the answer never changes while we run.
    static std::mutex cacheMutex;
    static std::map<juce::String, juce::String> cache;

    {
        const std::lock_guard<std::mutex> lock (cacheMutex);
        if (auto found = cache.find (windowsFamily); found != cache.end())
            return found->second;
    }

    juce::String result;

    for (const auto& entry : familyTable)
    {
        if (! windowsFamily.equalsIgnoreCase (entry.windowsFamily))
            continue;

        for (const auto* candidate : entry.candidates)
        {
            if (candidate != nullptr && familyInstalled (candidate))
            {
                result = candidate;
                break;
            }
        }

        break;
    }

    const std::lock_guard<std::mutex> lock (cacheMutex);
    cache[windowsFamily] = result;
    return result;
}

juce::MemoryBlock loadInstalledFontData (const juce::String& family, bool bold)
{
    const auto fontFile = findFontFile (family, bold);

    if (fontFile.path.isEmpty())
        return {};

    juce::MemoryBlock data;

    size_t size = 0;
    // Large CJK collections run to tens of megabytes; a pipe or a device named by the font list is refused.
    if (velmora::platform::readRegularFile (juce::File (fontFile.path), data, size, 512 << 20).isNotEmpty() || size < 16)
        return {};

    const bool isCollection = std::memcmp (data.getData(), "ttcf", 4) == 0;

    if (! isCollection)
        return fontFile.index == 0 ? data : juce::MemoryBlock();

    // TTC header: tag, version, numFonts, then one table-directory offset per face. Pointing
    // entry 0 at the wanted face makes it the face that FreeType opens with index 0; every table
    // offset in a collection is absolute, so nothing else needs to move.
    const auto numFonts = readBigEndian32 (data, 8);

    if (fontFile.index < 0 || (uint32_t) fontFile.index >= numFonts || 12 + 4 * (size_t) numFonts > data.getSize())
        return {};

    auto* offsets = static_cast<uint8_t*> (data.getData()) + 12;
    std::swap_ranges (offsets, offsets + 4, offsets + 4 * fontFile.index);
    return data;
}

juce::Typeface::Ptr installedTypeface (const juce::String& family, bool bold)
{
    static std::mutex mutex;
    static std::map<std::pair<juce::String, bool>, juce::Typeface::Ptr> cache;

    const std::lock_guard<std::mutex> lock (mutex);
    const auto key = std::make_pair (family, bold);

    if (auto found = cache.find (key); found != cache.end())
        return found->second;

    const auto data = loadInstalledFontData (family, bold);
    auto typeface = data.isEmpty() ? nullptr : Platform::typefaceFromFontFile (data.getData(), data.getSize());
    cache[key] = typeface;
    return typeface;
}

juce::Font installedFamilyFont (const juce::String& family, float height, bool bold)
{
    if (auto typeface = installedTypeface (family, bold))
        return juce::Font (typeface).withHeight (height);
    return juce::Font (family, height, bold ? juce::Font::bold : juce::Font::plain);
}

Platform::FontCoverage installedFontCoverage (const juce::String& family, bool bold)
{
    const auto fontFile = findFontFile (family, bold);
    if (fontFile.path.isEmpty())
        return {};
    return Platform::fontCoverage (juce::File (fontFile.path), fontFile.index);
}

const juce::StringArray& cjkCollectionFamilies()
{
    static const juce::StringArray families { "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK KR", "Noto Sans CJK JP" };
    return families;
}
} // namespace platform
