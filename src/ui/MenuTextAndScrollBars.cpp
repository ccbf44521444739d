#include "ui/MenuTextAndScrollBars.h"

#include "core/Localisation.h"
#include "ui/ThemeLookAndFeel.h"

juce::String withoutTrailingEllipsis (const juce::String& text)
{
    auto s = text.trimEnd();
    if (s.endsWith ("..."))
        s = s.dropLastCharacters (3);
    while (s.endsWith (juce::String::charToString ((juce::juce_wchar) 0x2026)))
        s = s.dropLastCharacters (1);
    return s.trimEnd();
}

juce::String uiTextWithoutEllipsis (const char* english, const char* japanese)
{
    return withoutTrailingEllipsis (uiText (english, japanese));
}

Theme::ThinScrollBarLookAndFeel& thinScrollBarLookAndFeel() { return Theme::ThinScrollBarLookAndFeel::shared(); }
