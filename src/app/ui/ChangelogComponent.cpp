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

    content.text = buildChangelogText (changelogDocumentFor (uiLanguageName (currentUiLanguage())));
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
        content.layout.createLayout (content.text, (float) (width - 2 * marginX));
        content.layoutWidth = width;
        ++content.layoutCount;
    }
    content.setSize (width, juce::roundToInt (content.layout.getHeight()) + 2 * marginY);
}
