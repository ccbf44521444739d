#include "platform/FontFiles.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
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

namespace
{
// A typeface on a font file held in memory, with a font engine of its own. JUCE's typeface from
// memory does the same, but first builds its list of every installed font (each file opened and
// read), which cost every process that draws text a quarter of a second of CPU time. Glyphs are
// the outlines of the unhinted, unscaled glyphs at a height of 1 (ascent plus descent), as there.
class MemoryFontTypeface final : public juce::CustomTypeface
{
public:
    MemoryFontTypeface (const void* data, std::size_t size) : fontData (data, size)
    {
        if (FT_Init_FreeType (&library) != 0)
        {
            library = nullptr;
            return;
        }
        if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (fontData.getData()),
                                static_cast<FT_Long> (fontData.getSize()), 0, &face) != 0)
        {
            face = nullptr;
            return;
        }
        if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
            FT_Set_Charmap (face, face->charmaps[0]);

        const auto height = (float) (face->ascender - face->descender);
        setCharacteristics (juce::String (juce::CharPointer_UTF8 (face->family_name != nullptr ? face->family_name : "")),
                            juce::String (juce::CharPointer_UTF8 (face->style_name != nullptr ? face->style_name : "")),
                            height > 0.0f ? (float) face->ascender / height : 0.8f, L' ');
    }

    ~MemoryFontTypeface() override
    {
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    bool opened() const noexcept { return face != nullptr; }

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        const std::lock_guard<std::mutex> lock (engine);
        if (face == nullptr || face->ascender <= face->descender)
            return false;

        const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);
        if (FT_Load_Glyph (face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        const auto scale = 1.0f / (float) (face->ascender - face->descender);
        juce::Path shape;
        if (! outlineToPath (face->glyph->outline, scale, shape))
            return false;
        addGlyph (character, shape, (float) face->glyph->metrics.horiAdvance * scale);

        if (FT_HAS_KERNING (face))
        {
            FT_UInt rightGlyph = 0;
            for (auto right = FT_Get_First_Char (face, &rightGlyph); rightGlyph != 0; right = FT_Get_Next_Char (face, right, &rightGlyph))
            {
                FT_Vector kerning;
                if (FT_Get_Kerning (face, glyphIndex, rightGlyph, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
                    addKerningPair (character, (juce::juce_wchar) right, (float) kerning.x * scale);
            }
        }
        return true;
    }

private:
    // The outline's contours as closed sub-paths, y pointing down; false for a malformed contour.
    static bool outlineToPath (const FT_Outline& outline, float scale, juce::Path& path)
    {
        const auto pointAt = [&outline, scale] (int i)
        {
            return juce::Point<float> (scale * (float) outline.points[i].x, -scale * (float) outline.points[i].y);
        };
        const auto tagAt = [&outline] (int i) { return FT_CURVE_TAG (outline.tags[i]); };

        for (int c = 0; c < outline.n_contours; ++c)
        {
            const int first = c == 0 ? 0 : outline.contours[c - 1] + 1;
            const int last = outline.contours[c];

            for (int p = first; p <= last; ++p)
            {
                const auto point = pointAt (p);
                if (p == first)
                {
                    // A contour that begins off the curve starts at the last point, or half-way to it.
                    auto start = point;
                    if (tagAt (p) == FT_CURVE_TAG_CONIC)
                    {
                        start = pointAt (last);
                        if (tagAt (last) != FT_CURVE_TAG_ON)
                            start = (point + start) * 0.5f;
                    }
                    path.startNewSubPath (start);
                }

                if (tagAt (p) == FT_CURVE_TAG_ON)
                {
                    if (p != first)
                        path.lineTo (point);
                }
                else if (tagAt (p) == FT_CURVE_TAG_CONIC)
                {
                    const int next = p == last ? first : p + 1;
                    auto end = pointAt (next);
                    if (tagAt (next) == FT_CURVE_TAG_CONIC)
                        end = (point + end) * 0.5f; // the implied point between two control points
                    else
                        ++p;
                    path.quadraticTo (point, end);
                }
                else if (tagAt (p) == FT_CURVE_TAG_CUBIC)
                {
                    const int control2 = p + 1;
                    const int end = p == last - 1 ? first : p + 2;
                    if (p >= last || tagAt (control2) != FT_CURVE_TAG_CUBIC || tagAt (end) != FT_CURVE_TAG_ON)
                        return false;
                    path.cubicTo (point, pointAt (control2), pointAt (end));
                    p += 2;
                }
            }
            path.closeSubPath();
        }
        return true;
    }

    juce::MemoryBlock fontData; // the face reads from it for as long as it lives
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::mutex engine;
};
} // namespace

juce::Typeface::Ptr typefaceFromFontFile (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    auto typeface = std::make_unique<MemoryFontTypeface> (data, size);
    if (! typeface->opened())
        return nullptr;
    return typeface.release();
}
} // namespace Platform
