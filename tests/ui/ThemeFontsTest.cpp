#include "UiTestSupport.h"

#include "platform/EmbeddedFonts.h"
#include "platform/SymbolIcons.h"
#include "ui/Theme.h"
#include "platform/SystemFonts.h"
#include "platform/FallbackTypeface.h"

using velmora::test::UiTest;

namespace
{
class ThemeFontsTest : public UiTest
{
};

// Glyph numbers of a text in a font; 0 is the missing-glyph box.
juce::Array<int> glyphNumbers (const juce::Font& font, const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getTypefacePtr()->getGlyphPositions (text, glyphs, offsets);
    return glyphs;
}

bool allGlyphsPresent (const juce::Font& font, const juce::String& text)
{
    const auto glyphs = glyphNumbers (font, text);
    return glyphs.size() == text.length() && ! glyphs.contains (0);
}
} // namespace

TEST_F (ThemeFontsTest, FontHeightsHaveAMinimumOfTwelveExceptTheExactOne)
{
    for (auto language : { UiLanguage::English, UiLanguage::Japanese, UiLanguage::Korean })
    {
        setLanguage (language);
        EXPECT_FLOAT_EQ (Theme::themeFont (10.0f).getHeight(), 12.0f);
        EXPECT_FLOAT_EQ (Theme::localizedUiFont (10.0f).getHeight(), 12.0f);
        EXPECT_FLOAT_EQ (Theme::uiFontExactHeight (10.0f).getHeight(), 10.0f);
        EXPECT_FLOAT_EQ (Theme::localizedUiFont (17.0f, juce::Font::bold).getHeight(), 17.0f);
        EXPECT_EQ (Theme::themeFont (14.0f, juce::Font::bold).getTypefaceName(), "Yu Gothic UI");
        EXPECT_TRUE (Theme::themeFont (14.0f, juce::Font::bold).isBold());
    }
}

TEST_F (ThemeFontsTest, LatinLanguagesUseEmbeddedInterAndCjkLanguagesTheThemeFamily)
{
    struct Case
    {
        UiLanguage language;
        bool embeddedLatin;
    };

    for (auto c : { Case { UiLanguage::English, true }, Case { UiLanguage::French, true }, Case { UiLanguage::Russian, true },
                    Case { UiLanguage::Japanese, false }, Case { UiLanguage::Korean, false },
                    Case { UiLanguage::ChineseSimplified, false }, Case { UiLanguage::ChineseTraditional, false } })
    {
        setLanguage (c.language);
        SCOPED_TRACE (static_cast<int> (c.language));
        EXPECT_EQ (Theme::usesEmbeddedLatinFont(), c.embeddedLatin);

        const auto bold = Theme::localizedUiFont (14.0f, juce::Font::bold);
        const auto plain = Theme::localizedUiFont (14.0f);

        if (c.embeddedLatin)
        {
            EXPECT_EQ (bold.getTypefacePtr(), Theme::embeddedTypeface (Theme::EmbeddedFont::InterMedium));
            EXPECT_EQ (plain.getTypefacePtr(), Theme::embeddedTypeface (Theme::EmbeddedFont::InterRegular));
        }
        else
        {
            EXPECT_EQ (bold.getTypefaceName(), "Yu Gothic UI");
            EXPECT_TRUE (bold.isBold());
        }
    }
}

TEST_F (ThemeFontsTest, ThemeFamilyResolvesToTheFaceOfTheLanguage)
{
    setLanguage (UiLanguage::Japanese);
    EXPECT_EQ (Theme::typefaceForUiLanguage (Theme::themeFont (14.0f)), Theme::embeddedTypeface (Theme::EmbeddedFont::NotoSansJpRegular));
    EXPECT_EQ (Theme::typefaceForUiLanguage (Theme::themeFont (14.0f, juce::Font::bold)), Theme::embeddedTypeface (Theme::EmbeddedFont::NotoSansJpMedium));

    // Weight names W5..W9 count as bold, W4 does not.
    auto w6 = Theme::themeFont (14.0f).withTypefaceStyle ("W6");
    auto w4 = Theme::themeFont (14.0f).withTypefaceStyle ("W4");
    EXPECT_EQ (Theme::typefaceForUiLanguage (w6), Theme::embeddedTypeface (Theme::EmbeddedFont::NotoSansJpMedium));
    EXPECT_EQ (Theme::typefaceForUiLanguage (w4), Theme::embeddedTypeface (Theme::EmbeddedFont::NotoSansJpRegular));

    // The default sans-serif placeholder is a theme font too.
    EXPECT_EQ (Theme::typefaceForUiLanguage (juce::Font (14.0f)), Theme::embeddedTypeface (Theme::EmbeddedFont::NotoSansJpRegular));

    // Explicitly named families are left alone.
    EXPECT_EQ (Theme::typefaceForUiLanguage (juce::Font ("DejaVu Sans Mono", 14.0f, juce::Font::plain)), nullptr);

    // Korean: the theme family draws with the installed Korean face, bold when asked.
    setLanguage (UiLanguage::Korean);
    auto korean = Theme::typefaceForUiLanguage (Theme::localizedUiFont (14.0f, juce::Font::bold));
    ASSERT_NE (korean, nullptr);
    EXPECT_TRUE (allGlyphsPresent (juce::Font (korean).withHeight (14.0f), juce::String::fromUTF8 ("설정")));

    if (korean->getName().contains ("CJK KR"))
    {
        EXPECT_EQ (korean->getStyle(), "Bold");
    }

    setLanguage (UiLanguage::ChineseSimplified);
    auto chinese = Theme::typefaceForUiLanguage (Theme::themeFont (14.0f));
    ASSERT_NE (chinese, nullptr);
    EXPECT_TRUE (allGlyphsPresent (juce::Font (chinese).withHeight (14.0f), juce::String::fromUTF8 ("设置")));
}

TEST_F (ThemeFontsTest, EmbeddedFontsAreCffOpenTypeWithTheNeededGlyphs)
{
    for (auto font : { Theme::EmbeddedFont::InterRegular, Theme::EmbeddedFont::InterMedium,
                       Theme::EmbeddedFont::NotoSansJpRegular, Theme::EmbeddedFont::NotoSansJpMedium })
    {
        const auto data = Theme::embeddedFontFile (font);
        ASSERT_GT (data.getSize(), 100000u);
        EXPECT_EQ (juce::String::createStringFromData (data.getData(), 4), "OTTO");
        EXPECT_NE (Theme::embeddedTypeface (font), nullptr);
    }

    const auto inter = juce::Font (Theme::embeddedTypeface (Theme::EmbeddedFont::InterRegular)).withHeight (14.0f);
    EXPECT_EQ (inter.getTypefaceName(), "Inter");
    EXPECT_TRUE (allGlyphsPresent (inter, juce::String::fromUTF8 ("Velmora Ünïcödé €")));

    const auto japanese = juce::Font (Theme::embeddedTypeface (Theme::EmbeddedFont::NotoSansJpRegular)).withHeight (14.0f);
    EXPECT_TRUE (allGlyphsPresent (japanese, juce::String::fromUTF8 ("設定を保存しますか？ ピアノロール「曲」ABC 123")));

    // Medium outlines are heavier than Regular ones.
    const auto medium = juce::Font (Theme::embeddedTypeface (Theme::EmbeddedFont::NotoSansJpMedium)).withHeight (14.0f);
    EXPECT_NE (Theme::embeddedTypeface (Theme::EmbeddedFont::NotoSansJpMedium)->getStyle(),
               Theme::embeddedTypeface (Theme::EmbeddedFont::NotoSansJpRegular)->getStyle());
    EXPECT_TRUE (allGlyphsPresent (medium, juce::String::fromUTF8 ("音楽")));
}

TEST_F (ThemeFontsTest, ApplyThemePaletteWritesTheThemeColours)
{
    juce::LookAndFeel_V4 lf;
    Theme::applyThemePalette (lf);

    struct Case
    {
        int id;
        juce::uint32 argb;
    };

    for (auto c : { Case { juce::TextButton::buttonColourId, 0xff1b1b1e }, Case { juce::TextButton::textColourOffId, 0xfff2f2f3 },
                    Case { juce::TextEditor::backgroundColourId, 0xff101012 }, Case { juce::PopupMenu::backgroundColourId, 0xff1b1b1d },
                    Case { juce::ResizableWindow::backgroundColourId, 0xff1a1a1c }, Case { juce::ScrollBar::thumbColourId, 0xffb0b0b6 },
                    Case { juce::Slider::rotarySliderFillColourId, 0xffe2a55e }, Case { juce::TreeView::linesColourId, 0xff2b2b2f },
                    Case { juce::TextEditor::highlightColourId, juce::Colour (0xffc9c9cd).withAlpha (0.22f).getARGB() },
                    Case { juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour (0xffe2a55e).withAlpha (0.65f).getARGB() },
                    Case { juce::Label::backgroundColourId, 0x00000000 }, Case { juce::ScrollBar::backgroundColourId, 0x00000000 } })
    {
        SCOPED_TRACE (juce::String::toHexString (c.id).toStdString());
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.argb);
    }
}

TEST_F (ThemeFontsTest, SymbolGlyphsAreCentredOnTheirInkAndUnknownCodePointsDrawNothing)
{
    for (auto codePoint : Theme::symbolIconCodePoints())
    {
        SCOPED_TRACE (juce::String::toHexString ((int) codePoint).toStdString());
        juce::Image image (juce::Image::ARGB, 40, 30, true);
        {
            juce::Graphics g (image);
            Theme::drawSymbolGlyph (g, { 10.0f, 5.0f, 20.0f, 20.0f }, codePoint, 16.0f, juce::Colours::white);
        }

        // Ink bounds of what was drawn.
        int left = 1000, right = -1, top = 1000, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 40)
                {
                    left = juce::jmin (left, x); right = juce::jmax (right, x);
                    top = juce::jmin (top, y); bottom = juce::jmax (bottom, y);
                }

        ASSERT_GE (right, left);
        EXPECT_NEAR ((left + right + 1) / 2.0, 20.0, 1.5);
        EXPECT_NEAR ((top + bottom + 1) / 2.0, 15.0, 1.5);
        EXPECT_LE (right - left + 1, 18);
    }

    for (juce::juce_wchar unknown : { (juce::juce_wchar) 'A', (juce::juce_wchar) 0xF000, (juce::juce_wchar) 0 })
    {
        juce::Image image (juce::Image::ARGB, 20, 20, true);
        {
            juce::Graphics g (image);
            Theme::drawSymbolGlyph (g, { 0.0f, 0.0f, 20.0f, 20.0f }, unknown, 16.0f, juce::Colours::white);
        }

        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
    }

    // The icons the panels name, side by side, for a look.
    const auto codePoints = Theme::symbolIconCodePoints();
    juce::Image sheet (juce::Image::ARGB, 28 * 12, 28 * ((codePoints.size() + 11) / 12), true);
    {
        juce::Graphics g (sheet);
        g.fillAll (Theme::Palette::backgroundPanel);
        for (int i = 0; i < codePoints.size(); ++i)
            Theme::drawSymbolGlyph (g, juce::Rectangle<float> (28.0f, 28.0f).withPosition ((float) (i % 12) * 28.0f, (float) (i / 12) * 28.0f),
                                    codePoints[i], 16.0f, Theme::Palette::textSoft);
    }
    savePng (sheet.rescaled (sheet.getWidth() * 2, sheet.getHeight() * 2), "symbol-icons.png");
}

TEST_F (ThemeFontsTest, NamedFamiliesResolveThroughTheFamilyTableAndFontCollections)
{
    // Windows family names map to installed stand-ins; unknown names map to nothing.
    EXPECT_EQ (platform::installedFamilyFor ("Malgun Gothic"), "Noto Sans CJK KR");
    EXPECT_EQ (platform::installedFamilyFor ("Microsoft YaHei UI"), "Noto Sans CJK SC");
    EXPECT_EQ (platform::installedFamilyFor ("Microsoft JhengHei UI"), "Noto Sans CJK TC");
    EXPECT_TRUE (platform::installedFamilyFor ("No Such Family").isEmpty());
    EXPECT_TRUE (platform::loadInstalledFontData ("No Such Family", false).isEmpty());

    // A face inside a collection (.ttc) becomes the collection's first face.
    const auto korean = platform::loadInstalledFontData ("Noto Sans CJK KR", true);
    ASSERT_FALSE (korean.isEmpty());
    auto typeface = juce::Typeface::createSystemTypefaceFor (korean.getData(), korean.getSize());
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Noto Sans CJK KR");
    EXPECT_EQ (typeface->getStyle(), "Bold");

    // Through the look-and-feel: a family JUCE cannot see (collections only) still draws, and a
    // Windows name draws with its stand-in.
    for (const auto* family : { "Noto Sans CJK TC", "Microsoft JhengHei UI" })
    {
        SCOPED_TRACE (family);
        const juce::Font font (family, 14.0f, juce::Font::plain);
        auto face = lookAndFeel.getTypefaceForFont (font);
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), "Noto Sans CJK TC");
    }

    // Families JUCE finds itself are left to it.
    EXPECT_EQ (Theme::typefaceForNamedFamily (juce::Font ("DejaVu Sans", 14.0f, juce::Font::plain)), nullptr);
}

TEST_F (ThemeFontsTest, EveryLanguageDrawsKoreanAndEveryChineseCutWithGlyphs)
{
    if (platform::installedFamilyFor ("Malgun Gothic").isEmpty())
        GTEST_SKIP() << "the CJK font collection is not installed";

    // The query itself: a bare Inter face has Latin, not Hangul, and nothing has a noncharacter.
    const auto interFile = Theme::embeddedFontFile (Theme::EmbeddedFont::InterRegular);
    const auto inter = juce::Typeface::createSystemTypefaceFor (interFile.getData(), interFile.getSize());
    ASSERT_NE (inter, nullptr);
    EXPECT_TRUE (Platform::typefaceHasGlyph (*inter, 'A'));
    EXPECT_FALSE (Platform::typefaceHasGlyph (*inter, (juce::juce_wchar) 0xD55C)); // 한
    EXPECT_FALSE (Platform::typefaceHasGlyph (*inter, (juce::juce_wchar) 0x10fffd));

    // Hangul, a Simplified and a Traditional ideograph, kana, Latin and the language list's names.
    const auto text = juce::String::fromUTF8 ("한体體曲のA 简体中文 한국어 繁體中文 日本語 Русский");

    for (auto language : { UiLanguage::English, UiLanguage::Japanese, UiLanguage::ChineseSimplified, UiLanguage::Korean,
                           UiLanguage::Spanish, UiLanguage::French, UiLanguage::German, UiLanguage::Portuguese,
                           UiLanguage::Russian, UiLanguage::ChineseTraditional })
    {
        setLanguage (language);
        SCOPED_TRACE (static_cast<int> (language));
        for (const auto& font : { Theme::localizedUiFont (14.0f), Theme::localizedUiFont (14.0f, juce::Font::bold),
                                  Theme::themeFont (14.0f), Theme::themeFont (14.0f, juce::Font::bold), juce::Font (14.0f) })
        {
            SCOPED_TRACE (font.getTypefaceName() + (font.isBold() ? " bold" : ""));
            auto typeface = font.getTypefacePtr();
            ASSERT_NE (typeface, nullptr);
            for (int i = 0; i < text.length(); ++i)
                if (text[i] != ' ')
                    EXPECT_TRUE (Platform::typefaceHasGlyph (*typeface, text[i])) << "no glyph for " << juce::String::charToString (text[i]);
        }
    }
}
