#include "platform/EmbeddedFonts.h"
#include "platform/FontFiles.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
TEST (FontFiles, OnlyReadableFontFilesBecomeTypefaces)
{
    const void* data = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE (Theme::embeddedFontBytes (Theme::EmbeddedFont::BravuraMusic, data, size));
    EXPECT_EQ (size, 512924u);
    EXPECT_EQ (juce::String::createStringFromData (data, 4), "OTTO");
    EXPECT_TRUE (Platform::isReadableFontFile (data, size));
    const auto bravura = Platform::typefaceFromFontFile (data, size);
    ASSERT_NE (bravura, nullptr);
    EXPECT_EQ (bravura->getName(), "Bravura");

    // A cut-off file, bytes that only start like a font, and nothing at all.
    const char fake[] = "OTTO\0\x01\0\0 not a table directory";
    const std::pair<const void*, std::size_t> bad[] = { { data, 64 }, { fake, sizeof (fake) }, { nullptr, 0 }, { data, 0 } };
    for (const auto& [bytes, length] : bad)
    {
        EXPECT_FALSE (Platform::isReadableFontFile (bytes, length)) << length;
        EXPECT_EQ (Platform::typefaceFromFontFile (bytes, length), nullptr) << length;
    }
}

// Our typeface from memory draws what JUCE's own does (which first lists every installed font):
// the same names, ascent, advances with kerning, and glyph outlines, for a CFF face, a TrueType
// face with a kerning table and a missing character (the fallback box).
TEST (FontFiles, TypefacesMatchJucesOwnFromTheSameBytes)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> fonts;
    for (const auto font : { Theme::EmbeddedFont::InterRegular, Theme::EmbeddedFont::BravuraMusic })
    {
        const void* data = nullptr;
        std::size_t size = 0;
        ASSERT_TRUE (Theme::embeddedFontBytes (font, data, size));
        fonts.emplace_back ("embedded " + juce::String ((int) font), juce::MemoryBlock (data, size));
    }
    const juce::File dejaVu ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (dejaVu.existsAsFile())
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (dejaVu.loadFileAsData (bytes));
        fonts.emplace_back (dejaVu.getFileName(), bytes);
    }

    const juce::String text = juce::CharPointer_UTF8 ("AVAWAY To, fi. \xc3\xa9g\xe2\x82\xac\xef\xbf\xbe");
    for (const auto& [name, bytes] : fonts)
    {
        SCOPED_TRACE (name);
        const auto ours = Platform::typefaceFromFontFile (bytes.getData(), bytes.getSize());
        const auto juces = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (juces, nullptr);
        EXPECT_EQ (ours->getName(), juces->getName());
        EXPECT_EQ (ours->getStyle(), juces->getStyle());
        EXPECT_FLOAT_EQ (ours->getAscent(), juces->getAscent());
        EXPECT_FLOAT_EQ (ours->getStringWidth (text), juces->getStringWidth (text));

        juce::Array<int> ourGlyphs, juceGlyphs;
        juce::Array<float> ourOffsets, juceOffsets;
        ours->getGlyphPositions (text, ourGlyphs, ourOffsets);
        juces->getGlyphPositions (text, juceGlyphs, juceOffsets);
        ASSERT_EQ (ourGlyphs, juceGlyphs);
        EXPECT_EQ (ourOffsets, juceOffsets);
        for (const auto glyph : ourGlyphs)
        {
            juce::Path ourPath, jucePath;
            EXPECT_EQ (ours->getOutlineForGlyph (glyph, ourPath), juces->getOutlineForGlyph (glyph, jucePath));
            EXPECT_EQ (ourPath.toString(), jucePath.toString()) << "glyph " << glyph;
        }
    }
}
} // namespace
