#include "platform/FallbackTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <mutex>

namespace Platform
{
namespace
{
class TypefaceWithFallback final : public juce::Typeface
{
public:
    TypefaceWithFallback (juce::Typeface::Ptr p, FontCoverage pc, std::vector<FallbackFace> faces, const juce::String& family)
        : juce::Typeface (family.isNotEmpty() ? family : p->getName(), p->getStyle()),
          primary (std::move (p)), primaryCharacters (std::move (pc.characters))
    {
        for (auto& face : faces)
        {
            auto fallback = std::make_unique<Fallback>();
            fallback->make = std::move (face.make);
            fallback->characters = std::move (face.coverage.characters);
            fallback->scale = pc.lineHeightInEms > 0.0f && face.coverage.lineHeightInEms > 0.0f
                                ? face.coverage.lineHeightInEms / pc.lineHeightInEms
                                : 1.0f;
            fallbacks.push_back (std::move (fallback));
        }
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
        auto* fallback = fallbackOfGlyph (glyph);
        if (fallback == nullptr)
            return primary->getOutlineForGlyph (glyph, path);
        if (! fallback->face()->getOutlineForGlyph (glyph % glyphBaseStep, path))
            return false;
        path.applyTransform (juce::AffineTransform::scale (fallback->scale));
        return true;
    }

    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight) override
    {
        auto* fallback = fallbackOfGlyph (glyph);
        if (fallback == nullptr)
            return primary->getEdgeTableForGlyph (glyph, transform, fontHeight);
        return fallback->face()->getEdgeTableForGlyph (glyph % glyphBaseStep,
                                                       juce::AffineTransform::scale (fallback->scale).followedBy (transform),
                                                       fontHeight * fallback->scale);
    }

private:
    struct Fallback
    {
        std::function<juce::Typeface::Ptr()> make;
        std::vector<juce::juce_wchar> characters;
        float scale = 1.0f;   // JUCE measures a face in its own line heights: this brings it to the primary's em
        std::once_flag made;
        juce::Typeface::Ptr typeface;

        juce::Typeface* face()
        {
            std::call_once (made, [this] { typeface = make != nullptr ? make() : nullptr; });
            return typeface.get();
        }
    };

    // Glyph numbers of fallback n (from 1) are moved up by n steps, above every character code.
    static constexpr int glyphBaseStep = 0x1000000;

    static bool contains (const std::vector<juce::juce_wchar>& characters, juce::juce_wchar c)
    {
        return std::binary_search (characters.begin(), characters.end(), c);
    }

    Fallback* fallbackOfGlyph (int glyph) const
    {
        const int index = glyph / glyphBaseStep;
        return index >= 1 && index <= (int) fallbacks.size() ? fallbacks[(size_t) index - 1].get() : nullptr;
    }

    // 0 for the primary, n for the n-th fallback that has the character and whose face exists.
    int faceIndexFor (juce::juce_wchar c) const
    {
        if (contains (primaryCharacters, c))
            return 0;
        for (size_t i = 0; i < fallbacks.size(); ++i)
            if (contains (fallbacks[i]->characters, c) && fallbacks[i]->face() != nullptr)
                return (int) i + 1;
        return 0;
    }

    // Calls visit (face, run, glyph base, scale) for each longest run of characters drawn by one face.
    template <typename Visitor>
    void forEachRun (const juce::String& text, Visitor&& visit)
    {
        auto runStart = text.getCharPointer();
        int runFace = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto here = p;
            const int face = faceIndexFor (p.getAndAdvance());
            if (here != runStart && face != runFace)
            {
                visitRun (runStart, here, runFace, visit);
                runStart = here;
            }
            runFace = face;
        }
        if (! runStart.isEmpty())
            visitRun (runStart, text.getCharPointer().findTerminatingNull(), runFace, visit);
    }

    template <typename Visitor>
    void visitRun (juce::String::CharPointerType start, juce::String::CharPointerType end, int face, Visitor&& visit)
    {
        const juce::String run (start, end);
        if (face > 0)
            visit (*fallbacks[(size_t) face - 1]->face(), run, face * glyphBaseStep, fallbacks[(size_t) face - 1]->scale);
        else
            visit (*primary, run, 0, 1.0f);
    }

    const juce::Typeface::Ptr primary;
    const std::vector<juce::juce_wchar> primaryCharacters;
    std::vector<std::unique_ptr<Fallback>> fallbacks;
};

FontCoverage coverageOfFace (FT_Face face)
{
    FontCoverage coverage;
    FT_UInt glyph = 0;
    for (auto c = FT_Get_First_Char (face, &glyph); glyph != 0; c = FT_Get_Next_Char (face, c, &glyph))
        coverage.characters.push_back ((juce::juce_wchar) c);
    if (face->units_per_EM > 0 && face->ascender > face->descender)
        coverage.lineHeightInEms = (float) (face->ascender - face->descender) / (float) face->units_per_EM;
    std::sort (coverage.characters.begin(), coverage.characters.end());
    return coverage;
}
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
        coverage = coverageOfFace (face);
        FT_Done_Face (face);
    }
    FT_Done_FreeType (library);
    return coverage;
}

FontCoverage fontCoverage (const juce::File& file, int faceIndex)
{
    FontCoverage coverage;
    if (faceIndex < 0 || ! file.existsAsFile())
        return coverage;

    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return coverage;

    FT_Face face = nullptr;
    if (FT_New_Face (library, file.getFullPathName().toRawUTF8(), faceIndex, &face) == 0)
    {
        coverage = coverageOfFace (face);
        FT_Done_Face (face);
    }
    FT_Done_FreeType (library);
    return coverage;
}

bool typefaceHasGlyph (juce::Typeface& typeface, juce::juce_wchar character)
{
    const auto outlineOf = [&typeface] (juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        juce::Path path;
        if (! glyphs.isEmpty())
            typeface.getOutlineForGlyph (glyphs.getFirst(), path);
        return path;
    };

    // A noncharacter that no font maps: whatever is drawn for it is the box.
    const auto outline = outlineOf (character);
    return ! outline.isEmpty() && outline.toString() != outlineOf ((juce::juce_wchar) 0x10fffe).toString();
}

juce::Typeface::Ptr typefaceWithFallback (juce::Typeface::Ptr primary, FontCoverage primaryCoverage,
                                          juce::Typeface::Ptr fallback, FontCoverage fallbackCoverage)
{
    if (fallback == nullptr)
        return primary;
    return typefaceWithFallbacks (std::move (primary), std::move (primaryCoverage),
                                  { FallbackFace { [fallback] { return fallback; }, std::move (fallbackCoverage) } });
}

juce::Typeface::Ptr typefaceWithFallbacks (juce::Typeface::Ptr primary, FontCoverage primaryCoverage,
                                           std::vector<FallbackFace> fallbacks, const juce::String& family)
{
    fallbacks.erase (std::remove_if (fallbacks.begin(), fallbacks.end(),
                                     [] (const FallbackFace& f) { return f.make == nullptr || f.coverage.characters.empty(); }),
                     fallbacks.end());
    if (primary == nullptr || (fallbacks.empty() && (family.isEmpty() || family == primary->getName())))
        return primary;
    return new TypefaceWithFallback (std::move (primary), std::move (primaryCoverage), std::move (fallbacks), family);
}
} // namespace Platform
