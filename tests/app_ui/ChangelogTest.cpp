#include "HomeTestSupport.h"

#include "app/ui/ChangelogComponent.h"
#include "core/Localisation.h"
#include "ui/Theme.h"

using velmora::test::ShellUiTest;
namespace P = Theme::Palette;

namespace
{
class ChangelogTest : public ShellUiTest
{
};

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The attribute that covers character `index`.
const juce::AttributedString::Attribute* attributeAt (const juce::AttributedString& text, int index)
{
    for (int i = 0; i < text.getNumAttributes(); ++i)
        if (text.getAttribute (i).range.contains (index))
            return &text.getAttribute (i);
    return nullptr;
}
} // namespace

TEST_F (ChangelogTest, BuildsStyledTextFromMarkdown)
{
    const juce::String markdown = "# Changelog\n"
                                  "\n"
                                  "Intro paragraph that never shows.\n"
                                  "## [2.0.0] - 2027-01-02   \n"
                                  "Body line with `code`.\n"
                                  "### Added\n"
                                  "- Item with `inline code` and **stars**\n"
                                  "  - nested stays plain\n"
                                  "\n"
                                  "## [1.0.0-alpha] - 2026-06-30\n"
                                  "### Fixed\n"
                                  "- One [link](http://x) - dash\n";

    struct Run
    {
        juce::String text;
        float height;
        bool bold;
        juce::Colour colour;
    };

    const Run expected[] = {
        { "2.0.0   2027-01-02\n", 24.0f, true, P::accentLight },
        { "Body line with code.\n", 16.0f, false, P::textSoft },
        { "\n", 8.0f, false, P::textSoft },
        { "Added\n", 19.0f, true, P::textPrimary },
        { utf8 ("\xe3\x83\xbb") + "Item with inline code and **stars**\n", 18.0f, false, P::textPrimary },
        { "\n", 4.0f, false, P::textSoft },
        { "  - nested stays plain\n", 16.0f, false, P::textSoft },
        { "\n", 16.0f, false, P::textSoft }, // spacer before the second release only
        { "1.0.0-alpha   2026-06-30\n", 24.0f, true, P::accentLight },
        { "\n", 8.0f, false, P::textSoft },
        { "Fixed\n", 19.0f, true, P::textPrimary },
        { utf8 ("\xe3\x83\xbb") + "One [link](http://x) - dash\n", 18.0f, false, P::textPrimary },
        { "\n", 4.0f, false, P::textSoft },
    };

    const auto text = buildChangelogText (markdown);
    juce::String joined;
    for (const auto& run : expected)
        joined += run.text;
    ASSERT_EQ (text.getText(), joined);
    EXPECT_EQ (text.getWordWrap(), juce::AttributedString::byWord);
    EXPECT_FLOAT_EQ (text.getLineSpacing(), 5.0f);

    int start = 0;
    for (const auto& run : expected)
    {
        for (int i = start; i < start + run.text.length(); ++i)
        {
            const auto* attribute = attributeAt (text, i);
            ASSERT_NE (attribute, nullptr) << i;
            EXPECT_FLOAT_EQ (attribute->font.getHeight(), run.height) << run.text << " at " << i;
            EXPECT_TRUE (attribute->font == uiFontExactHeight (run.height, run.bold ? juce::Font::bold : juce::Font::plain))
                << run.text;
            EXPECT_EQ (attribute->colour, run.colour) << run.text;
        }
        start += run.text.length();
    }

    // Nothing before the first release shows; text without a release shows nothing at all.
    EXPECT_TRUE (buildChangelogText ("# Title\nJust an intro.\n- an item\n").getText() == utf8 ("\xe3\x83\xbb") + "an item\n\n");
    EXPECT_TRUE (buildChangelogText ("").getText().isEmpty());
}

TEST_F (ChangelogTest, DocumentsHaveTheSameShapeInEveryLanguage)
{
    struct Case
    {
        UiLanguage language;
        const char* title;
        const char* sections[5];
    };

    const Case cases[] = {
        { UiLanguage::English, "# Changelog", { "### Added", "### Changed", "### Fixed", "### Removed", "### Known limitations (alpha)" } },
        { UiLanguage::Korean, "# Changelog", { "### Added", "### Changed", "### Fixed", "### Removed", "### Known limitations (alpha)" } },
        { UiLanguage::Russian, "# Changelog", { "### Added", "### Changed", "### Fixed", "### Removed", "### Known limitations (alpha)" } },
        { UiLanguage::Japanese, "# \xe6\x9b\xb4\xe6\x96\xb0\xe5\xb1\xa5\xe6\xad\xb4", // 更新履歴
          { "### 追加", "### 変更", "### 修正", "### 廃止", "### 既知の制限事項（アルファ版）" } },
        { UiLanguage::ChineseSimplified, "# 更新日志", { "### 新增", "### 变更", "### 修复", "### 移除", "### 已知限制（Alpha 版）" } },
        { UiLanguage::ChineseTraditional, "# 更新紀錄", { "### 新增", "### 變更", "### 修正", "### 移除", "### 已知限制（Alpha 版）" } },
    };

    for (const auto& c : cases)
    {
        const auto name = uiLanguageName (c.language);
        SCOPED_TRACE (name);
        const auto document = changelogDocumentFor (name);
        const auto lines = juce::StringArray::fromLines (document);
        EXPECT_EQ (lines[0], utf8 (c.title));

        juce::StringArray releases;
        for (const auto& line : lines)
            if (line.startsWith ("## "))
                releases.add (line);
        EXPECT_EQ (releases.joinIntoString ("|"), "## [1.1.1] - 2026-10-07|## [1.1.0] - 2026-09-28|## [1.0.0-alpha] - 2026-06-30");

        for (const auto* section : c.sections)
            EXPECT_TRUE (lines.contains (utf8 (section))) << section;
        for (const auto& line : lines)
            if (line.startsWith ("### "))
                EXPECT_TRUE (std::any_of (std::begin (c.sections), std::end (c.sections),
                                          [&line] (const char* s) { return line == utf8 (s); }))
                    << line;
    }

    // The translations follow the English document item for item.
    const auto items = [] (const juce::String& document)
    {
        int count = 0;
        for (const auto& line : juce::StringArray::fromLines (document))
            count += line.startsWith ("- ") ? 1 : 0;
        return count;
    };
    const int english = items (changelogDocumentFor ("English"));
    EXPECT_GE (english, 40);
    for (const char* name : { "Japanese", "ChineseSimplified", "ChineseTraditional" })
        EXPECT_EQ (items (changelogDocumentFor (name)), english) << name;
}

TEST_F (ChangelogTest, ShowsTheDocumentOfTheInterfaceLanguage)
{
    struct Case
    {
        UiLanguage language;
        const char* firstSection;
        const char* note; // the line above notes written in another language; empty when none
    };

    for (auto c : { Case { UiLanguage::Korean, "Added\n",
                           "릴리스 노트는 영어, 일본어, 중국어 간체, 중국어 번체로 작성되어 있으며, 여기서는 영어로 표시됩니다.\n" },
                    Case { UiLanguage::Portuguese, "Added\n",
                           "As notas de versão estão escritas em inglês, japonês, chinês simplificado e chinês tradicional; "
                           "aqui são mostradas em inglês.\n" },
                    Case { UiLanguage::English, "Added\n", "" }, Case { UiLanguage::Japanese, "追加\n", "" },
                    Case { UiLanguage::ChineseTraditional, "新增\n", "" } })
    {
        setLanguage (c.language);
        ChangelogComponent changelog;
        const auto& text = changelog.getContent().text;
        const auto plain = text.getText();
        SCOPED_TRACE (uiLanguageName (c.language));

        EXPECT_EQ (changelog.getWidth(), 700);
        EXPECT_EQ (changelog.getHeight(), 680);
        savePng (changelog.createComponentSnapshot (changelog.getLocalBounds(), true, 1.0f),
                 "changelog-" + uiLanguageName (c.language) + ".png");

        // Notes in another language start with the line that says so, in the interface language,
        // and a small gap; the newest release heading follows with no spacer above it.
        ASSERT_GT (text.getNumAttributes(), 2);
        int heading = 0;
        const auto note = utf8 (c.note);
        if (note.isNotEmpty())
        {
            const auto& line = text.getAttribute (0);
            EXPECT_EQ (plain.substring (line.range.getStart(), line.range.getEnd()), note);
            EXPECT_FLOAT_EQ (line.font.getHeight(), 16.0f);
            EXPECT_EQ (line.colour, P::textSoft);
            EXPECT_EQ (plain.substring (text.getAttribute (1).range.getStart(), text.getAttribute (1).range.getEnd()), "\n");
            heading = 2;
        }
        const auto& first = text.getAttribute (heading);
        EXPECT_EQ (first.range.getStart(), note.length() + (note.isNotEmpty() ? 1 : 0));
        EXPECT_EQ (plain.substring (first.range.getStart(), first.range.getEnd()), "1.1.1   2026-10-07\n");
        EXPECT_TRUE (first.font == uiFontExactHeight (24.0f, juce::Font::bold));
        EXPECT_FLOAT_EQ (first.font.getHeight(), 24.0f);
        EXPECT_EQ (first.colour, P::accentLight);

        EXPECT_TRUE (plain.contains ("\n" + utf8 (c.firstSection)));
        EXPECT_FALSE (plain.containsChar ('`'));
        EXPECT_FALSE (plain.contains ("[1.1.0]"));
        EXPECT_TRUE (plain.contains ("1.0.0-alpha   2026-06-30\n"));

        // Neither the title line nor the introduction paragraph appears (items may name the title).
        const auto source = juce::StringArray::fromLines (changelogDocumentFor (uiLanguageName (c.language)));
        EXPECT_FALSE (plain.contains ("\n" + source[0].substring (2) + "\n")) << source[0];
        EXPECT_FALSE (plain.contains (source[2])) << source[2];
    }

    // An item with inline code: the bullet in front, the backticks gone.
    setLanguage (UiLanguage::English);
    ChangelogComponent changelog;
    EXPECT_TRUE (changelog.getContent().text.getText().contains (
        utf8 ("\n\xe3\x83\xbb") + "The Velmora --cli=help command line for headless rendering and checks.\n"));
}

TEST_F (ChangelogTest, LaysOutAgainOnlyWhenTheVisibleWidthChanges)
{
    ChangelogComponent changelog;
    const auto& content = changelog.getContent();
    ASSERT_EQ (content.layoutCount, 1);
    EXPECT_EQ (content.layoutWidth, 700);

    // The tall text brings up the scroll bar, which narrows the visible width: one more layout.
    changelog.setSize (700, 400);
    EXPECT_EQ (content.layoutWidth, 700 - 10);
    const int settled = content.layoutCount;

    // Only the height changes: no new layout.
    changelog.setSize (700, 900);
    changelog.setSize (700, 300);
    EXPECT_EQ (content.layoutCount, settled);

    changelog.setSize (500, 300);
    EXPECT_EQ (content.layoutCount, settled + 1);
    EXPECT_EQ (content.layoutWidth, changelog.getViewport().getMaximumVisibleWidth());
    EXPECT_LE (content.layout.getWidth(), 500.0f - 44.0f);
    EXPECT_EQ (content.getWidth(), content.layoutWidth);
    EXPECT_EQ (content.getHeight(), juce::roundToInt (content.layout.getHeight()) + 36);

    // Below the 200 px floor the text is laid out at 156 px and scrolls vertically.
    changelog.setSize (150, 300);
    EXPECT_EQ (content.layoutWidth, 200);
    EXPECT_EQ (content.getWidth(), 200);
    EXPECT_LE (content.layout.getWidth(), 156.0f);
    EXPECT_GT (content.layout.getWidth(), 100.0f);
    EXPECT_TRUE (changelog.getViewport().getVerticalScrollBar().isVisible());
    EXPECT_FALSE (changelog.getViewport().getHorizontalScrollBar().isVisible());

    const int count = content.layoutCount;
    changelog.setSize (120, 500); // still the floor
    EXPECT_EQ (content.layoutCount, count);
}

TEST_F (ChangelogTest, LinesFitTheWidthInEveryScript)
{
    for (auto language : { UiLanguage::English, UiLanguage::Japanese, UiLanguage::ChineseSimplified, UiLanguage::ChineseTraditional })
    {
        setLanguage (language);
        SCOPED_TRACE (uiLanguageName (language));
        ChangelogComponent changelog;
        changelog.setSize (400, 600);
        const auto& layout = changelog.getContent().layout;
        const float maxWidth = (float) changelog.getContent().layoutWidth - 44.0f;

        // Text without spaces (CJK) still wraps; a trailing space may hang over the edge.
        int wrapped = 0;
        for (int i = 0; i < layout.getNumLines(); ++i)
        {
            EXPECT_LE (layout.getLine (i).getLineBoundsX().getEnd(), maxWidth + 8.0f) << "line " << i;
            wrapped += layout.getLine (i).getLineBoundsX().getLength() > maxWidth * 0.7f ? 1 : 0;
        }
        EXPECT_GT (wrapped, 10);

        // Every bullet is drawn with a face that has it: no run in the Latin face holds a CJK glyph
        // (glyph codes of the embedded faces are the characters).
        int cjkInLatin = 0, cjkGlyphs = 0;
        for (int i = 0; i < layout.getNumLines(); ++i)
            for (auto* run : layout.getLine (i).runs)
                for (const auto& glyph : run->glyphs)
                    if (glyph.glyphCode >= 0x2e80)
                    {
                        ++cjkGlyphs;
                        cjkInLatin += run->font.getTypefaceName() == "Inter" ? 1 : 0;
                    }
        EXPECT_GE (cjkGlyphs, 40); // at least the bullets
        EXPECT_EQ (cjkInLatin, 0);
    }
}

TEST_F (ChangelogTest, SnapshotsInEnglishAndJapanese)
{
    struct Case
    {
        UiLanguage language;
        const char* file;
    };

    for (auto c : { Case { UiLanguage::English, "changelog-english.png" }, Case { UiLanguage::Japanese, "changelog-japanese.png" } })
    {
        setLanguage (c.language);
        ChangelogComponent changelog;
        const auto image = snapshot (changelog);
        savePng (image, c.file);

        // The background, and the first heading in the light accent inside the margins.
        EXPECT_EQ (image.getPixelAt (5, 5), P::backgroundWidget);
        EXPECT_GT (countNear (image, { 22, 18, 300, 40 }, P::accentLight, 6), 10) << c.file;
        EXPECT_EQ (countNear (image, { 0, 0, 20, 680 }, P::accentLight, 6), 0) << c.file;
    }
}
