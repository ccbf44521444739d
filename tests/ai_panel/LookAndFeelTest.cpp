#include "ai/panel/AIPanelLookAndFeel.h"

#include "ui/Theme.h"

#include "../ui/UiTestSupport.h"
#include "SamePixels.h"

#undef KeyPress

using namespace velmora::test;

namespace
{
class AiLookAndFeelTest : public UiTest
{
protected:
    static void style (juce::TextButton& b, const juce::String& styleName, const juce::String& text, int w = 120, int h = 32)
    {
        b.setButtonText (text);
        if (styleName.isNotEmpty())
            b.getProperties().set ("aiButtonStyle", styleName);
        b.setLookAndFeel (&aiPanelLookAndFeel());
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2e2820));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff2f2f3));
        b.setSize (w, h);
    }

    static juce::Image render (juce::TextButton& b)
    {
        juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
        juce::Graphics g (image);
        b.paintEntireComponent (g, false);
        return image;
    }

    static void release (std::initializer_list<juce::TextButton*> buttons)
    {
        for (auto* b : buttons)
            b->setLookAndFeel (nullptr);
    }
};
} // namespace

TEST_F (AiLookAndFeelTest, AnyOtherStyleDrawsLikeSecondary)
{
    juce::TextButton secondary, whatever, primary;
    style (secondary, "secondary", "Reapply");
    style (whatever, "whatever", "Reapply");
    style (primary, "primary", "Reapply");
    EXPECT_TRUE (samePixels (render (secondary), render (whatever)));
    EXPECT_FALSE (samePixels (render (secondary), render (primary)));
    release ({ &secondary, &whatever, &primary });
}

TEST_F (AiLookAndFeelTest, ActiveTabHasAccentBarAndBoldLabel)
{
    juce::TextButton tab;
    style (tab, "tab", "Chat", 112, 32);
    tab.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);

    auto isAccent = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 140 && c.getBlue() < 150 && c.getRed() > c.getBlue() + 60; };

    const auto off = render (tab);
    const auto boldStyle = uiFontExactHeight (14.0f, juce::Font::bold).getTypefaceStyle();
    const auto plainStyle = uiFontExactHeight (14.0f).getTypefaceStyle();
    ASSERT_NE (boldStyle, plainStyle);
    EXPECT_EQ (aiPanelLookAndFeel().getTextButtonFont (tab, 32).getTypefaceStyle(), plainStyle);
    EXPECT_FALSE (isAccent (off.getPixelAt (56, 31)));

    tab.setToggleState (true, juce::dontSendNotification);
    const auto on = render (tab);
    savePng (on, "ai-panel-tab-on.png");
    EXPECT_EQ (aiPanelLookAndFeel().getTextButtonFont (tab, 32).getTypefaceStyle(), boldStyle);
    for (int x : { 10, 56, 100 })
    {
        EXPECT_TRUE (isAccent (on.getPixelAt (x, 31))) << x << " " << on.getPixelAt (x, 31).toDisplayString (true);
        EXPECT_TRUE (isAccent (on.getPixelAt (x, 30))) << x;
        EXPECT_FALSE (isAccent (on.getPixelAt (x, 28))) << x;
    }
    // Left to right the bar runs from the accent towards the light accent.
    EXPECT_LT (on.getPixelAt (5, 31).getGreen(), on.getPixelAt (105, 31).getGreen());
    release ({ &tab });
}

TEST_F (AiLookAndFeelTest, PlusDrawsTheIconAndCountsDrawText)
{
    juce::TextButton iconOn, iconOff;
    style (iconOn, "secondary", "+", 36, 32);
    style (iconOff, "secondary", "+", 36, 32);
    iconOn.getProperties().set ("aiAttachmentIcon", true);
    EXPECT_FALSE (samePixels (render (iconOn), render (iconOff)));

    // The icon is a thin plus centred in a 12 x 12 square: its centre is lit, the square's
    // corners are not.
    const auto icon = render (iconOn);
    savePng (icon, "ai-panel-attach-icon.png");
    EXPECT_GT (icon.getPixelAt (18, 16).getBrightness(), 0.6f);
    EXPECT_LT (icon.getPixelAt (13, 11).getBrightness(), 0.4f);

    iconOn.setButtonText ("+2");
    iconOff.setButtonText ("+2");
    EXPECT_TRUE (samePixels (render (iconOn), render (iconOff)));
    release ({ &iconOn, &iconOff });
}

TEST_F (AiLookAndFeelTest, LeftAlignedTextIsShortenedNotSqueezed)
{
    juce::TextButton model;
    style (model, "secondary", "A very long model name that cannot fit", 60, 32);
    model.getProperties().set ("aiTextAlign", "left");
    const auto font = aiPanelLookAndFeel().getTextButtonFont (model, 32);
    const auto shown = ellipsizeToWidth (model.getButtonText(), font, 60.0f - 24.0f);
    EXPECT_TRUE (shown.endsWith ("...")) << shown;
    EXPECT_LE (font.getStringWidthFloat (shown), 36.0f);
    EXPECT_GT (font.getStringWidthFloat (shown + "x"), 0.0f);
    EXPECT_EQ (ellipsizeToWidth ("Auto", font, 200.0f), "Auto");
    EXPECT_EQ (ellipsizeToWidth ("Auto", font, 0.0f), "");
    EXPECT_EQ (ellipsizeToWidth ("Auto", font, 3.0f), "");

    // Drawn: nothing past the text area (12 px from each side).
    const auto image = render (model);
    savePng (image, "ai-panel-left-aligned.png");
    model.setButtonText ({});
    const auto empty = render (model);
    for (int y = 0; y < 32; ++y)
        for (int x = 49; x < 60; ++x)
            EXPECT_EQ (image.getPixelAt (x, y), empty.getPixelAt (x, y)) << x << "," << y;
    release ({ &model });
}

TEST_F (AiLookAndFeelTest, DisabledPrimaryFillsAtReducedAlpha)
{
    juce::TextButton primary;
    style (primary, "primary", {}, 80, 36);
    const auto enabled = render (primary);
    primary.setEnabled (false);
    const auto disabled = render (primary);
    EXPECT_EQ (enabled.getPixelAt (40, 18).getAlpha(), 255);
    EXPECT_NEAR (disabled.getPixelAt (40, 18).getAlpha(), juce::roundToInt (0.44 * 255), 2);
    release ({ &primary });
}

TEST_F (AiLookAndFeelTest, AccessButtonIconDimsWhenDisabled)
{
    AIAccessButton button;
    button.setLookAndFeel (&aiPanelLookAndFeel());
    button.getProperties().set ("aiButtonStyle", "secondary");
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setSize (30, 30);
    auto square = std::make_unique<juce::DrawableRectangle>();
    square->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0, 0, 16, 16)));
    square->setFill (juce::Colours::white);
    button.setIcon (std::move (square));

    auto centre = [&]
    {
        juce::Image image (juce::Image::ARGB, 30, 30, true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
        return image.getPixelAt (15, 15);
    };
    const auto on = centre();
    button.setEnabled (false);
    const auto off = centre();
    EXPECT_EQ (on.getAlpha(), 255);
    EXPECT_NEAR (off.getAlpha(), juce::roundToInt (0.4 * 255), 3);
    button.setLookAndFeel (nullptr);
}

