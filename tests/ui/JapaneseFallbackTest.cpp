#include "UiTestSupport.h"

#include "platform/EmbeddedFonts.h"
#include "platform/FallbackTypeface.h"
#include "ui/Theme.h"

using velmora::test::UiTest;

namespace
{
class JapaneseFallbackTest : public UiTest
{
};

Platform::FontCoverage embeddedCoverageOf (Theme::EmbeddedFont font)
{
    const auto file = Theme::embeddedFontFile (font);
    return Platform::fontCoverage (file.getData(), file.getSize());
}

juce::Array<int> fallbackGlyphsOf (juce::Typeface& typeface, const juce::String& text, juce::Array<float>* offsets = nullptr)
{
    juce::Array<int> glyphs;
    juce::Array<float> xOffsets;
    typeface.getGlyphPositions (text, glyphs, xOffsets);
    if (offsets != nullptr)
        *offsets = xOffsets;
    return glyphs;
}

juce::Rectangle<float> glyphOutlineBounds (juce::Typeface& typeface, juce::juce_wchar c)
{
    juce::Path path;
    typeface.getOutlineForGlyph (fallbackGlyphsOf (typeface, juce::String::charToString (c))[0], path);
    return path.getBounds();
}

// The outline of a line of text as a glyph arrangement lays it out (drawText's own arrangements
// are cached by font name and size, so they would outlive a language switch inside one process).
juce::Rectangle<float> arrangedLineBounds (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, text, 0.0f, 20.0f);
    juce::Path path;
    arrangement.createPath (path);
    return path.getBounds();
}
} // namespace

TEST_F (JapaneseFallbackTest, EachCharacterComesFromTheFaceThatHasIt)
{
    const auto interFile = Theme::embeddedFontFile (Theme::EmbeddedFont::InterRegular);
    const auto inter = juce::Typeface::createSystemTypefaceFor (interFile.getData(), interFile.getSize());
    const auto japanese = Theme::embeddedTypeface (Theme::EmbeddedFont::NotoSansJpRegular);
    const auto interCoverage = embeddedCoverageOf (Theme::EmbeddedFont::InterRegular);
    const auto japaneseCoverage = embeddedCoverageOf (Theme::EmbeddedFont::NotoSansJpRegular);
    ASSERT_FALSE (interCoverage.characters.empty());
    ASSERT_FALSE (japaneseCoverage.characters.empty());
    const float scale = japaneseCoverage.lineHeightInEms / interCoverage.lineHeightInEms;

    auto mixed = Platform::typefaceWithFallback (inter, interCoverage, japanese, japaneseCoverage);
    ASSERT_NE (mixed, nullptr);
    EXPECT_EQ (mixed->getName(), inter->getName());
    EXPECT_EQ (mixed->getAscent(), inter->getAscent());

    // Latin text is the primary's own, kerning and all.
    const juce::String latin ("Velmora AV To.");
    juce::Array<float> mixedOffsets, interOffsets;
    EXPECT_EQ (fallbackGlyphsOf (*mixed, latin, &mixedOffsets), fallbackGlyphsOf (*inter, latin, &interOffsets));
    EXPECT_EQ (mixedOffsets, interOffsets);
    EXPECT_FLOAT_EQ (mixed->getStringWidth (latin), inter->getStringWidth (latin));

    // Japanese comes from the fallback at the primary's em size; a run boundary keeps the pen.
    const auto kyoku = juce::String::fromUTF8 ("曲");
    EXPECT_FLOAT_EQ (mixed->getStringWidth (kyoku), japanese->getStringWidth (kyoku) * scale);
    const auto expected = glyphOutlineBounds (*japanese, kyoku[0]) * scale;
    const auto actual = glyphOutlineBounds (*mixed, kyoku[0]);
    EXPECT_NEAR (actual.getX(), expected.getX(), 1e-4f);
    EXPECT_NEAR (actual.getBottom(), expected.getBottom(), 1e-4f);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1e-4f);

    juce::Array<float> offsets;
    const auto glyphs = fallbackGlyphsOf (*mixed, "A" + kyoku + "B", &offsets);
    ASSERT_EQ (glyphs.size(), 3);
    ASSERT_EQ (offsets.size(), 4);
    EXPECT_FLOAT_EQ (offsets[1], inter->getStringWidth ("A"));
    EXPECT_FLOAT_EQ (offsets[2], offsets[1] + japanese->getStringWidth (kyoku) * scale);
    EXPECT_FLOAT_EQ (offsets[3], offsets[2] + inter->getStringWidth ("B"));
    EXPECT_FLOAT_EQ (mixed->getStringWidth ("A" + kyoku + "B"), offsets[3]);

    // A character neither face has is the primary's missing-glyph box; no fallback, no wrapper.
    const auto nowhere = juce::String::charToString ((juce::juce_wchar) 0x10fffd);
    EXPECT_EQ (fallbackGlyphsOf (*mixed, nowhere), fallbackGlyphsOf (*inter, nowhere));
    EXPECT_EQ (Platform::typefaceWithFallback (inter, interCoverage, nullptr, japaneseCoverage), inter);
    EXPECT_EQ (Platform::typefaceWithFallback (nullptr, interCoverage, japanese, japaneseCoverage), nullptr);

    const char garbage[] = "not a font file at all";
    EXPECT_TRUE (Platform::fontCoverage (garbage, sizeof (garbage)).characters.empty());
}

TEST_F (JapaneseFallbackTest, LatinInterfaceLanguagesDrawJapaneseInsteadOfBoxes)
{
    const auto text = juce::String::fromUTF8 ("曲の長さ");
    const auto box = juce::String::charToString ((juce::juce_wchar) 0x10fffd).paddedRight ((juce::juce_wchar) 0x10fffd, 4);

    for (auto language : { UiLanguage::English, UiLanguage::French, UiLanguage::Japanese })
    {
        setLanguage (language);
        SCOPED_TRACE (static_cast<int> (language));
        for (const auto& font : { Theme::themeFont (16.0f), Theme::themeFont (16.0f, juce::Font::bold),
                                  Theme::localizedUiFont (16.0f), Theme::localizedUiFont (16.0f, juce::Font::bold),
                                  juce::Font ("Inter", 16.0f, juce::Font::plain) })
        {
            SCOPED_TRACE (font.getTypefaceName());
            // Drawn glyphs, not the same box four times: each character has its own outline.
            auto typeface = font.getTypefacePtr();
            ASSERT_NE (typeface, nullptr);
            juce::Array<juce::Rectangle<float>> shapes;
            for (auto c : { text[0], text[1], text[2], text[3] })
                shapes.addIfNotAlreadyThere (glyphOutlineBounds (*typeface, c));
            EXPECT_EQ (shapes.size(), 4);
            EXPECT_NE (arrangedLineBounds (font, text), arrangedLineBounds (font, box));
        }
    }
}

TEST_F (JapaneseFallbackTest, AlertChildrenStayInsideTheResizedAlert)
{
    for (const auto* title : { "Saved", "A remarkably long alert title that certainly needs far more than six hundred pixels" })
    {
        SCOPED_TRACE (title);
        std::unique_ptr<juce::AlertWindow> alert (lookAndFeel.createAlertWindow (
            title, "A message long enough to wrap onto a second line inside the alert window, at least at this width.",
            "Continue", "Close", {}, juce::MessageBoxIconType::InfoIcon, 2, nullptr));
        ASSERT_GE (alert->getNumChildComponents(), 3);
        for (auto* child : alert->getChildren())
            EXPECT_TRUE (alert->getLocalBounds().contains (child->getBounds())) << child->getBounds().toString();
    }
}
