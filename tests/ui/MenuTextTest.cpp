#include "UiTestSupport.h"

#include "ui/MenuTextAndScrollBars.h"
#include "ui/ThemeLookAndFeel.h"

using namespace velmora::test;

TEST (MenuText, LabelsLoseOneTrailingDotsAndEveryTrailingEllipsis)
{
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    const struct { juce::String in, out; } cases[] = {
        { "Rename Marker...", "Rename Marker" },
        { "Rename Marker ...  ", "Rename Marker" },
        { "Change Track Colour" + ellipsis, "Change Track Colour" },
        { "Wait" + ellipsis + ellipsis + " ", "Wait" },
        { "Six......", "Six..." },
        { "Mixed..." + ellipsis, "Mixed..." },
        { "Plain", "Plain" },
        { "...", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (withoutTrailingEllipsis (c.in), c.out) << c.in;
}

TEST_F (UiTest, MenuLabelsComeFromTheCurrentLanguage)
{
    setLanguage (UiLanguage::English);
    EXPECT_EQ (uiTextWithoutEllipsis ("Change Track Colour...", "トラックの色を変更..."), "Change Track Colour");
    setLanguage (UiLanguage::Japanese);
    EXPECT_EQ (uiTextWithoutEllipsis ("Change Track Colour...", "トラックの色を変更…"), juce::String (juce::CharPointer_UTF8 ("トラックの色を変更")));
    EXPECT_EQ (&thinScrollBarLookAndFeel(), &Theme::ThinScrollBarLookAndFeel::shared());
}
