#include "platform/FontFileCheck.h"

#include <ft2build.h>
#include FT_FREETYPE_H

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
} // namespace Platform
