#include "platform/FallbackTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace Platform
{
namespace
{
class TypefaceWithFallback final : public juce::Typeface
{
public:
    TypefaceWithFallback (juce::Typeface::Ptr p, FontCoverage pc, juce::Typeface::Ptr f, FontCoverage fc)
        : juce::Typeface (p->getName(), p->getStyle()),
          primary (std::move (p)), fallback (std::move (f)),
          primaryCharacters (std::move (pc.characters)), fallbackCharacters (std::move (fc.characters)),
          fallbackScale (pc.lineHeightInEms > 0.0f && fc.lineHeightInEms > 0.0f ? fc.lineHeightInEms / pc.lineHeightInEms : 1.0f)
    {
    }

    float getAscent() const override                { return primary->getAscent(); }
    float getDescent() const override               { return primary->getDescent(); }
    float getHeightToPointsFactor() const override  { return primary->getHeightToPointsFactor(); }
    bool isHinted() const override                  { return primary->isHinted(); }

    float getStringWidth (const juce::String& text) override
    {
        float width = 0.0f;
        forEachRun (text, [&width] (juce::Typeface& face, const juce::String& run, int, float scale)
        {
            width += face.getStringWidth (run) * scale;
        });
        return width;
    }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        float x = 0.0f;
        xOffsets.add (0.0f);
        forEachRun (text, [&] (juce::Typeface& face, const juce::String& run, int glyphBase, float scale)
        {
            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            face.getGlyphPositions (run, runGlyphs, runOffsets);
            for (int i = 0; i < runGlyphs.size(); ++i)
            {
                glyphs.add (runGlyphs[i] + glyphBase);
                xOffsets.add (x + runOffsets[i + 1] * scale);
            }
            x += runOffsets.isEmpty() ? 0.0f : runOffsets.getLast() * scale;
        });
    }

    bool getOutlineForGlyph (int glyph, juce::Path& path) override
    {
        if (glyph < fallbackGlyphBase)
            return primary->getOutlineForGlyph (glyph, path);
        if (! fallback->getOutlineForGlyph (glyph - fallbackGlyphBase, path))
            return false;
        path.applyTransform (juce::AffineTransform::scale (fallbackScale));
        return true;
    }

    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight) override
    {
        if (glyph < fallbackGlyphBase)
            return primary->getEdgeTableForGlyph (glyph, transform, fontHeight);
        return fallback->getEdgeTableForGlyph (glyph - fallbackGlyphBase,
                                               juce::AffineTransform::scale (fallbackScale).followedBy (transform),
                                               fontHeight * fallbackScale);
    }

private:
    // Glyph numbers of the fallback face are moved above every character code.
    static constexpr int fallbackGlyphBase = 0x1000000;

    static bool contains (const std::vector<juce::juce_wchar>& characters, juce::juce_wchar c)
    {
        return std::binary_search (characters.begin(), characters.end(), c);
    }

    bool drawnByFallback (juce::juce_wchar c) const
    {
        return ! contains (primaryCharacters, c) && contains (fallbackCharacters, c);
    }

    // Calls visit (face, run, glyph base, scale) for each longest run of characters drawn by one face.
    template <typename Visitor>
    void forEachRun (const juce::String& text, Visitor&& visit)
    {
        auto runStart = text.getCharPointer();
        bool runIsFallback = false;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto here = p;
            const bool isFallback = drawnByFallback (p.getAndAdvance());
            if (here != runStart && isFallback != runIsFallback)
            {
                visitRun (runStart, here, runIsFallback, visit);
                runStart = here;
            }
            runIsFallback = isFallback;
        }
        if (! runStart.isEmpty())
            visitRun (runStart, text.getCharPointer().findTerminatingNull(), runIsFallback, visit);
    }

    template <typename Visitor>
    void visitRun (juce::String::CharPointerType start, juce::String::CharPointerType end, bool isFallback, Visitor&& visit)
    {
        const juce::String run (start, end);
        if (isFallback)
            visit (*fallback, run, fallbackGlyphBase, fallbackScale);
        else
            visit (*primary, run, 0, 1.0f);
    }

    const juce::Typeface::Ptr primary, fallback;
    const std::vector<juce::juce_wchar> primaryCharacters, fallbackCharacters;
    // JUCE measures a face in its own line heights: this brings the fallback to the primary's em.
    const float fallbackScale;
};
} // namespace

FontCoverage fontCoverage (const void* data, std::size_t size)
{
    FontCoverage coverage;
    if (data == nullptr || size == 0)
        return coverage;

    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return coverage;

    FT_Face face = nullptr;
    if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), static_cast<FT_Long> (size), 0, &face) == 0)
    {
        FT_UInt glyph = 0;
        for (auto c = FT_Get_First_Char (face, &glyph); glyph != 0; c = FT_Get_Next_Char (face, c, &glyph))
            coverage.characters.push_back ((juce::juce_wchar) c);
        if (face->units_per_EM > 0 && face->ascender > face->descender)
            coverage.lineHeightInEms = (float) (face->ascender - face->descender) / (float) face->units_per_EM;
        FT_Done_Face (face);
    }
    FT_Done_FreeType (library);

    std::sort (coverage.characters.begin(), coverage.characters.end());
    return coverage;
}

juce::Typeface::Ptr typefaceWithFallback (juce::Typeface::Ptr primary, FontCoverage primaryCoverage,
                                          juce::Typeface::Ptr fallback, FontCoverage fallbackCoverage)
{
    if (primary == nullptr || fallback == nullptr)
        return primary;
    return new TypefaceWithFallback (std::move (primary), std::move (primaryCoverage), std::move (fallback),
                                     std::move (fallbackCoverage));
}
} // namespace Platform
