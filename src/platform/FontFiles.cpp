#include "platform/FontFiles.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace Platform
{
bool isReadableFontFile (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return false;

    FT_Library library = nullptr;

    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    const bool opened = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), static_cast<FT_Long> (size), 0, &face) == 0;

    if (opened)
        FT_Done_Face (face);

    FT_Done_FreeType (library);
    return opened;
}

juce::Typeface::Ptr typefaceFromFontFile (const void* data, std::size_t size)
{
    static std::mutex creation;
    const std::lock_guard<std::mutex> lock (creation);

    if (! isReadableFontFile (data, size))
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data, size);
}
} // namespace Platform
