#include "UiTestSupport.h"

#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

using velmora::test::UiTest;

namespace
{
class ThemeDrawingTest : public UiTest
{
protected:
    Theme::LookAndFeel theme;
};

// Columns [first, last] that hold ink of at least `minAlpha` anywhere in the rows [top, bottom).
juce::Range<int> inkColumns (const juce::Image& image, int top, int bottom, int minAlpha = 60)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = top; y < bottom; ++y)
            if (image.getPixelAt (x, y).getAlpha() >= minAlpha)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

int countRuns (const juce::Image& image, int row, juce::Colour colour)
{
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const bool match = image.getPixelAt (x, row) == colour;
        if (match && ! inside)
            ++runs;
        inside = match;
    }
    return runs;
}
} // namespace

TEST_F (ThemeDrawingTest, ProgressTextTurnsDarkOnceTheBarCoversTheCentre)
{
    double value = 0.0;
    juce::ProgressBar bar (value);
    bar.setSize (200, 20);
    bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colours::blue);
    bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colours::green);

    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 24;
    };

    struct Case
    {
        double progress;
        bool dark;
    };

    for (auto c : { Case { 0.3, false }, Case { 0.8, true }, Case { 1.0, true } })
    {
        juce::Image image (juce::Image::ARGB, 200, 20, true);
        {
            juce::Graphics g (image);
            theme.drawProgressBar (g, bar, 200, 20, c.progress, "MMMMMM");
        }

        bool darkInk = false, lightInk = false;
        for (int x = 70; x < 130; ++x)
            for (int y = 2; y < 18; ++y)
            {
                darkInk |= near (image.getPixelAt (x, y), Theme::Palette::backgroundDeepest);
                lightInk |= near (image.getPixelAt (x, y), Theme::Palette::textPrimary);
            }

        EXPECT_EQ (darkInk, c.dark) << c.progress;
        EXPECT_EQ (lightInk, ! c.dark) << c.progress;
    }

    // Indeterminate: a quarter-width bar somewhere on the track.
    juce::Image image (juce::Image::ARGB, 200, 20, true);
    {
        juce::Graphics g (image);
        theme.drawProgressBar (g, bar, 200, 20, -1.0, {});
    }
    int filled = 0;
    for (int x = 0; x < 200; ++x)
        if (image.getPixelAt (x, 10) == juce::Colours::green)
            ++filled;
    EXPECT_NEAR (filled, 50, 3);
}

TEST_F (ThemeDrawingTest, LinearSlidersDrawOneThumbPerValue)
{
    struct Case
    {
        juce::Slider::SliderStyle style;
        int thumbs;
    };

    for (auto c : { Case { juce::Slider::LinearHorizontal, 1 }, Case { juce::Slider::TwoValueHorizontal, 2 },
                    Case { juce::Slider::ThreeValueHorizontal, 3 } })
    {
        juce::Slider slider (c.style, juce::Slider::NoTextBox);
        slider.setColour (juce::Slider::thumbColourId, juce::Colours::red);
        juce::Image image (juce::Image::ARGB, 200, 30, true);
        {
            juce::Graphics g (image);
            theme.drawLinearSlider (g, 0, 0, 200, 30, 100.0f, 40.0f, 160.0f, c.style, slider);
        }
        // Row 8 is above the 4 px track: only the 16 px tall thumbs reach it.
        EXPECT_EQ (countRuns (image, 8, juce::Colours::red), c.thumbs) << (int) c.style;
    }
}

TEST_F (ThemeDrawingTest, PopupItemLaysOutArrowThenShortcutThenNameFromTheRight)
{
    juce::Image image (juce::Image::ARGB, 300, 34, true);
    {
        juce::Graphics g (image);
        theme.drawPopupMenuItem (g, { 0, 0, 300, 34 }, false, true, false, false, true, "Name", "Ctrl+S", nullptr, nullptr);
    }

    // Strip: 8 .. 292; arrow zone: 280 .. 292; the shortcut ends at the arrow zone.
    const auto arrow = inkColumns (image.getClippedImage ({ 280, 0, 20, 34 }), 0, 34);
    EXPECT_FALSE (arrow.isEmpty());
    const auto shortcut = inkColumns (image.getClippedImage ({ 150, 0, 130, 34 }), 0, 34);
    ASSERT_FALSE (shortcut.isEmpty());
    EXPECT_LE (shortcut.getEnd() + 150, 280);
    EXPECT_GE (shortcut.getEnd() + 150, 270);
    const auto name = inkColumns (image.getClippedImage ({ 0, 0, 150, 34 }), 0, 34);
    ASSERT_FALSE (name.isEmpty());
    EXPECT_GE (name.getStart(), 30); // after the 22 px icon zone

    // A separator is one line across the strip and nothing else.
    juce::Image separator (juce::Image::ARGB, 300, 10, true);
    {
        juce::Graphics g (separator);
        theme.drawPopupMenuItem (g, { 0, 0, 300, 10 }, true, true, true, false, false, "ignored", {}, nullptr, nullptr);
    }
    EXPECT_EQ (inkColumns (separator, 5, 6), juce::Range<int> (8, 292));
    EXPECT_TRUE (inkColumns (separator, 0, 5).isEmpty());
}

TEST_F (ThemeDrawingTest, ButtonDrawingKeepsTheCursorInStepWithTheEnabledState)
{
    juce::TextButton button ("Go");
    button.setSize (80, 30);
    juce::Image image (juce::Image::ARGB, 80, 30, true);
    juce::Graphics g (image);

    theme.drawButtonBackground (g, button, Theme::Palette::backgroundControl, false, false);
    EXPECT_TRUE (button.getMouseCursor() == juce::MouseCursor::PointingHandCursor);

    button.setEnabled (false);
    theme.drawButtonBackground (g, button, Theme::Palette::backgroundControl, false, false);
    EXPECT_TRUE (button.getMouseCursor() == juce::MouseCursor::NormalCursor);

    // A custom cursor is left alone.
    button.setEnabled (true);
    button.setMouseCursor (juce::MouseCursor::CrosshairCursor);
    theme.drawButtonBackground (g, button, Theme::Palette::backgroundControl, false, false);
    EXPECT_TRUE (button.getMouseCursor() == juce::MouseCursor::CrosshairCursor);
}

TEST_F (ThemeDrawingTest, FlatPromptEditorHasNoOutlineOrHoverTint)
{
    juce::TextEditor editor;
    editor.setSize (100, 30);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);

    for (bool flat : { false, true })
    {
        editor.getProperties().set ("flatPromptEditor", flat);
        juce::Image image (juce::Image::ARGB, 100, 30, true);
        {
            juce::Graphics g (image);
            lookAndFeel.fillTextEditorBackground (g, 100, 30, editor);
            lookAndFeel.drawTextEditorOutline (g, 100, 30, editor);
        }
        // The outline shows on the left edge of a normal field only.
        EXPECT_EQ (image.getPixelAt (0, 15).getBrightness() > 0.05f, ! flat) << flat;
    }
}

TEST_F (ThemeDrawingTest, PressedComboBoxMovesDownOnePixel)
{
    juce::ComboBox box;
    box.setSize (120, 30);
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::red);

    int tops[2] = {};

    for (bool down : { false, true })
    {
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawComboBox (g, 120, 30, down, 0, 0, 120, 30, box);
        }
        int top = -1;
        for (int y = 0; y < 30 && top < 0; ++y)
            if (image.getPixelAt (60, y).getRed() > 150 && image.getPixelAt (60, y).getGreen() < 80)
                top = y;
        ASSERT_GE (top, 0);
        tops[down ? 1 : 0] = top;
    }

    EXPECT_EQ (tops[1], tops[0] + 1);
}
