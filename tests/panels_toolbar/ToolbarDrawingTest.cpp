#include "ToolbarTestSupport.h"

#include "panels/ToolbarLookAndFeel.h"

#include <algorithm>
#include <array>

namespace velmora::test
{
namespace
{
juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

int maxAlpha (const juce::Image& image)
{
    int best = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            best = std::max (best, (int) image.getPixelAt (x, y).getAlpha());
    return best;
}

// The most frequent alpha among the drawn pixels (the fully covered interiors).
int commonAlpha (const juce::Image& image)
{
    std::array<int, 256> counts {};
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ++counts[image.getPixelAt (x, y).getAlpha()];
    counts[0] = 0;
    return (int) (std::max_element (counts.begin(), counts.end()) - counts.begin());
}

juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> box;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 40)
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
    return box;
}
} // namespace

TEST_F (ToolbarTest, DisabledUndoDrawsItsArrowAtAlphaFourTenths)
{
    auto& undo = toolbar().getButton ("Undo");
    undo.setEnabled (false);
    undo.setSize (200, 200); // large enough that the head's interior outnumbers its antialiased edges
    // 0.4 of the opaque text colour; a "menu" button draws no background (the shaft's overlap
    // with the head is drawn twice, so the interiors are counted, not the maximum).
    EXPECT_NEAR (commonAlpha (render (undo)), 102, 3);
    undo.setEnabled (true);
    EXPECT_EQ (commonAlpha (render (undo)), 255);
}

TEST_F (ToolbarTest, FontHeightsByStyle)
{
    struct Case { const char* style; int height; float expected; };
    const Case cases[] = { { "", 20, 12.0f }, { "", 40, 14.0f }, { "", 31, 13.02f }, { "transport", 40, 17.0f },
                           { "menu", 40, 14.5f }, { "compact", 40, 14.0f }, { "other", 20, 12.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (ToolbarLookAndFeel::fontHeightFor (c.style, c.height), c.expected, 1.0e-4f) << c.style << c.height;
}

TEST_F (ToolbarTest, ScoreButtonCentresItsGlyph)
{
    juce::TextButton score;
    score.getProperties().set ("toolbarGlyph", "score");
    score.getProperties().set ("toolbarStyle", "menu"); // no background, only the glyph
    score.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    score.setLookAndFeel (&getToolbarLookAndFeel());
    score.setSize (34, 40);
    const auto ink = inkBounds (render (score));
    score.setLookAndFeel (nullptr);
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_NEAR (ink.getCentreX(), 17, 2);
    EXPECT_NEAR (ink.getCentreY(), 20, 2);
    EXPECT_LE (ink.getWidth(), 17);
}

TEST_F (ToolbarTest, Snapshots)
{
    transport().playState = 1;
    toolbar().getButton ("Loop").triggerClick();
    pump (20);
    toolbar().refreshState();
    savePng (render (toolbar()), "toolbar-1400-playing-looping.png");
    transport().playState = 0;

    toolbar().setBounds (0, 0, 700, 58);
    savePng (render (toolbar()), "toolbar-700.png");
    EXPECT_FALSE (toolbar().getClock().isVisible());

    for (const char* icon : { "play", "pause", "stop", "record", "loop", "undo", "redo" })
    {
        juce::TextButton b;
        b.getProperties().set ("transportIcon", icon);
        b.getProperties().set ("toolbarStyle", "transport");
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1b1b1e));
        b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b.setLookAndFeel (&getToolbarLookAndFeel());
        b.setSize (72, 80);
        const auto image = render (b);
        b.setLookAndFeel (nullptr);
        savePng (image, juce::String ("toolbar-icon-") + icon + ".png");
        EXPECT_GT (maxAlpha (image), 200) << icon;
    }
}
} // namespace velmora::test
