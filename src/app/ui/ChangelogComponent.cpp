#include "app/ui/ChangelogComponent.h"

#include "core/Localisation.h"
#include "ui/Theme.h"

#include <cstddef>

// Compiled in from resources/changelog (see src/CMakeLists.txt).
extern const unsigned char velmoraChangelogEnglish[];
extern const std::size_t velmoraChangelogEnglishSize;
extern const unsigned char velmoraChangelogJapanese[];
extern const std::size_t velmoraChangelogJapaneseSize;
extern const unsigned char velmoraChangelogChineseSimplified[];
extern const std::size_t velmoraChangelogChineseSimplifiedSize;
extern const unsigned char velmoraChangelogChineseTraditional[];
extern const std::size_t velmoraChangelogChineseTraditionalSize;

namespace P = Theme::Palette;

namespace
{
constexpr int minimumLayoutWidth = 200;
constexpr int marginX = 22;
constexpr int marginY = 18;

juce::String fromBytes (const unsigned char* data, std::size_t size)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
}

bool isCjk (juce::juce_wchar c) noexcept
{
    return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7af) || (c >= 0xf900 && c <= 0xfaff)
        || (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xffef);
}

// Characters that must not start a line, and ones that must not end it.
bool mayNotStartLine (juce::juce_wchar c) noexcept
{
    return juce::CharPointer_UTF8 ("\xe3\x80\x81\xe3\x80\x82\xef\xbc\x8c\xef\xbc\x8e\xe3\x83\xbb\xef\xbc\x9a\xef\xbc\x9b"
                                   "\xef\xbc\x9f\xef\xbc\x81\xef\xbc\x89\xe3\x80\x8d\xe3\x80\x8f\xe3\x80\x91\xe3\x83\xbc"
                                   "\xe3\x81\x81\xe3\x81\x83\xe3\x81\x85\xe3\x81\x87\xe3\x81\x89\xe3\x81\xa3\xe3\x82\x83"
                                   "\xe3\x82\x85\xe3\x82\x87\xe3\x82\xa1\xe3\x82\xa3\xe3\x82\xa5\xe3\x82\xa7\xe3\x82\xa9"
                                   "\xe3\x83\x83\xe3\x83\xa3\xe3\x83\xa5\xe3\x83\xa7\xe3\x80\x85,.;:!?)]") // 、。，．・：；？！）」』】ー small kana 々
               .indexOf (c) >= 0;
}

bool mayNotEndLine (juce::juce_wchar c) noexcept
{
    return juce::CharPointer_UTF8 ("\xef\xbc\x88\xe3\x80\x8c\xe3\x80\x8e\xe3\x80\x90([").indexOf (c) >= 0; // （「『【
}

bool mayBreakBetween (juce::juce_wchar previous, juce::juce_wchar next) noexcept
{
    if (juce::CharacterFunctions::isWhitespace (next))
        return false;
    if (juce::CharacterFunctions::isWhitespace (previous))
        return true;
    return (isCjk (previous) || isCjk (next)) && ! mayNotStartLine (next) && ! mayNotEndLine (previous);
}

// The embedded Japanese face for characters that the Latin interface face lacks.
juce::Font fallbackFor (const juce::Font& font)
{
    const auto style = font.getTypefaceStyle();
    const bool bold = font.isBold() || style.containsIgnoreCase ("Medium") || style.containsIgnoreCase ("Bold");
    if (auto face = Theme::typefaceForNamedFamily (juce::Font ("Noto Sans JP", font.getHeight(), bold ? juce::Font::bold : juce::Font::plain)))
        return juce::Font (face).withHeight (font.getHeight());
    return font;
}

// JUCE 7's text layout breaks lines only at white space and draws a missing glyph as a box. The
// layout is therefore made from a copy of the text in which CJK characters that the run's (Latin)
// face lacks take the embedded Japanese face, and lines are broken explicitly where the text
// allows it (at spaces and between CJK characters, keeping closing punctuation on the line).
juce::AttributedString prepareForLayout (const juce::AttributedString& text, float maxWidth)
{
    struct Glyph
    {
        juce::juce_wchar c;
        juce::Font font;
        juce::Colour colour;
        float width;
    };

    std::vector<Glyph> glyphs;
    const auto whole = text.getText();
    float x = 0.0f, xAtBreak = 0.0f;
    size_t lineStart = 0, lastBreak = 0;

    for (int a = 0; a < text.getNumAttributes(); ++a)
    {
        const auto& attribute = text.getAttribute (a);
        const auto run = whole.substring (attribute.range.getStart(), attribute.range.getEnd());
        for (auto p = run.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            auto font = attribute.font;
            if (isCjk (c) && font.getTypefaceName() == "Inter")
                font = fallbackFor (font);

            if (c == '\n' || c == '\r')
            {
                glyphs.push_back ({ c, font, attribute.colour, 0.0f });
                x = 0.0f;
                lineStart = lastBreak = glyphs.size();
                continue;
            }

            if (glyphs.size() > lineStart && mayBreakBetween (glyphs.back().c, c))
            {
                lastBreak = glyphs.size();
                xAtBreak = x;
            }

            const float width = font.getStringWidthFloat (juce::String::charToString (c));
            if (x + width > maxWidth && lastBreak > lineStart && ! juce::CharacterFunctions::isWhitespace (c))
            {
                const auto& before = glyphs[lastBreak - 1];
                glyphs.insert (glyphs.begin() + (std::ptrdiff_t) lastBreak, Glyph { '\n', before.font, before.colour, 0.0f });
                lineStart = lastBreak + 1;
                x -= xAtBreak;
                lastBreak = lineStart;
            }

            glyphs.push_back ({ c, font, attribute.colour, width });
            x += width;
        }
    }

    juce::AttributedString result;
    result.setWordWrap (text.getWordWrap());
    result.setLineSpacing (text.getLineSpacing());
    result.setJustification (text.getJustification());
    for (size_t i = 0; i < glyphs.size();)
    {
        size_t end = i + 1;
        while (end < glyphs.size() && glyphs[end].font == glyphs[i].font && glyphs[end].colour == glyphs[i].colour)
            ++end;
        juce::String chunk;
        for (size_t j = i; j < end; ++j)
            chunk += glyphs[j].c;
        result.append (chunk, glyphs[i].font, glyphs[i].colour);
        i = end;
    }
    return result;
}
} // namespace

juce::String changelogDocumentFor (const juce::String& languageName)
{
    if (languageName == "Japanese")
        return fromBytes (velmoraChangelogJapanese, velmoraChangelogJapaneseSize);
    if (languageName == "ChineseSimplified")
        return fromBytes (velmoraChangelogChineseSimplified, velmoraChangelogChineseSimplifiedSize);
    if (languageName == "ChineseTraditional")
        return fromBytes (velmoraChangelogChineseTraditional, velmoraChangelogChineseTraditionalSize);
    return fromBytes (velmoraChangelogEnglish, velmoraChangelogEnglishSize);
}

bool changelogIsWrittenIn (const juce::String& languageName)
{
    return languageName == "English" || languageName == "Japanese" || languageName == "ChineseSimplified"
           || languageName == "ChineseTraditional";
}

juce::AttributedString buildChangelogText (const juce::String& markdown)
{
    juce::AttributedString result;
    result.setWordWrap (juce::AttributedString::byWord);
    result.setLineSpacing (5.0f);

    const auto plain = [] (float height) { return uiFontExactHeight (height, juce::Font::plain); };
    const auto bold = [] (float height) { return uiFontExactHeight (height, juce::Font::bold); };

    bool seenRelease = false;
    for (auto line : juce::StringArray::fromLines (markdown))
    {
        line = line.trimEnd().removeCharacters ("`");
        if (line.isEmpty() || line.startsWith ("# "))
            continue;

        if (line.startsWith ("## "))
        {
            if (seenRelease)
                result.append ("\n", plain (16.0f), P::textSoft);
            const auto heading = line.substring (3).removeCharacters ("[]").replace (" - ", "   ");
            result.append (heading + "\n", bold (24.0f), P::accentLight);
            seenRelease = true;
        }
        else if (line.startsWith ("### "))
        {
            result.append ("\n", plain (8.0f), P::textSoft);
            result.append (line.substring (4) + "\n", bold (19.0f), P::textPrimary);
        }
        else if (line.startsWith ("- "))
        {
            result.append (juce::String (juce::CharPointer_UTF8 ("\xe3\x83\xbb")) + line.substring (2) + "\n",
                           plain (18.0f), P::textPrimary);
            result.append ("\n", plain (4.0f), P::textSoft);
        }
        else if (seenRelease)
        {
            result.append (line + "\n", plain (16.0f), P::textSoft);
        }
    }
    return result;
}

//==============================================================================
void ChangelogComponent::Content::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    layout.draw (g, { area.getX() + (float) marginX, area.getY() + (float) marginY,
                      juce::jmax (0.0f, area.getWidth() - 2.0f * marginX),
                      juce::jmax (0.0f, area.getHeight() - 2.0f * marginY) });
}

//==============================================================================
ChangelogComponent::ChangelogComponent()
{
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (10);
    addAndMakeVisible (viewport);

    const auto language = uiLanguageName (currentUiLanguage());
    content.text = buildChangelogText (changelogDocumentFor (language));
    if (! changelogIsWrittenIn (language))
    {
        juce::AttributedString text;
        text.setWordWrap (content.text.getWordWrap());
        text.setLineSpacing (content.text.getLineSpacing());
        text.append (uiText ("The release notes are written in English, Japanese, Simplified Chinese and Traditional Chinese; "
                             "they are shown here in English.",
                             "リリースノートは英語、日本語、簡体字中国語、繁体字中国語で書かれています。ここでは英語で表示します。")
                         + "\n",
                     uiFontExactHeight (16.0f, juce::Font::plain), P::textSoft);
        text.append ("\n", uiFontExactHeight (8.0f, juce::Font::plain), P::textSoft);
        text.append (content.text);
        content.text = text;
    }
    setSize (700, 680);
}

ChangelogComponent::~ChangelogComponent()
{
    viewport.setViewedComponent (nullptr, false);
}

void ChangelogComponent::paint (juce::Graphics& g)
{
    g.fillAll (P::backgroundWidget);
}

void ChangelogComponent::resized()
{
    viewport.setBounds (getLocalBounds());

    const int width = juce::jmax (viewport.getMaximumVisibleWidth(), minimumLayoutWidth);
    if (width != content.layoutWidth)
    {
        const auto maxWidth = (float) (width - 2 * marginX);
        content.layout.createLayout (prepareForLayout (content.text, maxWidth), maxWidth);
        content.layoutWidth = width;
        ++content.layoutCount;
    }
    content.setSize (width, juce::roundToInt (content.layout.getHeight()) + 2 * marginY);
}
