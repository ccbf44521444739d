#include "score/ScorePage.h"
#include "score/ScorePageImage.h"

#include <gtest/gtest.h>

namespace
{
// The smallest rectangle holding every pixel that is not white.
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> box;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != juce::Colours::white)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                box = any ? box.getUnion (pixel) : pixel;
                any = true;
            }
    return box;
}

TEST (ScorePageImage, SizeIsThePageTimesTheScaleRoundedHalfToEven)
{
    struct Case { float width, height, scale; int pixelsWide, pixelsHigh; };
    const Case cases[] = {
        { 595.28f, 841.89f, 1.0f, 595, 842 },
        { 595.28f, 841.89f, 96.0f / 72.0f, 794, 1123 },
        { 595.28f, 841.89f, 2.0f, 1191, 1684 },
        { 10.5f, 11.5f, 1.0f, 10, 12 },
    };

    for (const auto& c : cases)
    {
        Score::Page page;
        page.width = c.width;
        page.height = c.height;
        const auto image = renderScorePageImage (page, c.scale);
        EXPECT_EQ (image.getFormat(), juce::Image::RGB);
        EXPECT_EQ (image.getWidth(), c.pixelsWide) << c.scale;
        EXPECT_EQ (image.getHeight(), c.pixelsHigh) << c.scale;
    }
}

TEST (ScorePageImage, APageWithoutItemsIsWhiteAndAScaleWithoutPixelsGivesNoImage)
{
    const Score::Page blank;
    const auto image = renderScorePageImage (blank, 1.0f);
    ASSERT_TRUE (image.isValid());
    EXPECT_TRUE (inkBounds (image).isEmpty());
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (594, 841), juce::Colours::white);

    for (const float scale : { 0.0f, -1.0f, 0.0001f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_FALSE (renderScorePageImage (blank, scale).isValid()) << scale;
}

TEST (ScorePageImage, ItemsAreFilledWithTheInkWhereThePageSaysAndScaleWithIt)
{
    Score::Page page;
    Score::ItemList list;
    list.addRectangle (100.0f, 200.0f, 140.0f, 220.0f, false);
    list.addGlyph (0xE0A4, 300.0f, 400.0f, 10.0f, false); // a notehead 10 points high, centred on y 400
    Score::ItemList::appendTransformed (list, page.items, {});

    const auto one = renderScorePageImage (page, 1.0f);
    const auto two = renderScorePageImage (page, 2.0f);

    EXPECT_EQ (one.getPixelAt (120, 210), juce::Colour (Score::inkArgb));
    EXPECT_EQ (two.getPixelAt (240, 420), juce::Colour (Score::inkArgb));
    EXPECT_EQ (one.getPixelAt (150, 210), juce::Colours::white);

    const auto noteOne = inkBounds (one.getClippedImage ({ 250, 350, 100, 100 }));
    const auto noteTwo = inkBounds (two.getClippedImage ({ 500, 700, 200, 200 }));
    EXPECT_NEAR (noteOne.getHeight(), 10, 1);
    EXPECT_NEAR (noteTwo.getWidth(), 2 * noteOne.getWidth(), 2);
    EXPECT_NEAR (noteTwo.getHeight(), 2 * noteOne.getHeight(), 2);
    EXPECT_NEAR (noteOne.getCentreY() + 350, 400, 1);
    EXPECT_EQ (one.getPixelAt (noteOne.getCentreX() + 250, noteOne.getCentreY() + 350), juce::Colour (Score::inkArgb));
}
} // namespace
