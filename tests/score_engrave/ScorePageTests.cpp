#include "score/MusicFontCache.h"
#include "score/ScorePage.h"

#include <gtest/gtest.h>

namespace
{
TEST (ScoreItemList, RectangleCornersInAnyOrderGiveOneRectangle)
{
    Score::ItemList list;
    list.addRectangle (2.0f, 5.0f, 1.0f, 3.0f, false);
    ASSERT_EQ (list.items.size(), 1u);
    EXPECT_EQ (list.items[0].glyph, 0u);
    EXPECT_TRUE (list.items[0].transform.isIdentity());
    EXPECT_EQ (list.items[0].path.getBounds(), juce::Rectangle<float> (1.0f, 3.0f, 1.0f, 2.0f));
    // Untracked: the extent stays that of the staff.
    EXPECT_EQ (list.minY, 0.0f);
    EXPECT_EQ (list.maxY, 4.0f);
}

TEST (ScoreItemList, TrackedInkWidensTheExtentAndZeroSizeInkLeavesIt)
{
    Score::ItemList list;
    list.addRectangle (0.0f, -2.5f, 1.0f, -1.0f, true);
    EXPECT_EQ (list.minY, -2.5f);
    EXPECT_EQ (list.maxY, 4.0f);

    // A glyph through its placement: a notehead scaled by 2 centred on y 7 reaches down to 8.
    list.addGlyph (0xE0A4, 3.0f, 7.0f, 2.0f, true);
    EXPECT_NEAR (list.maxY, 8.0f, 0.02f);
    EXPECT_EQ (list.minY, -2.5f);

    const float minBefore = list.minY, maxBefore = list.maxY;
    list.addPath ({}, true);                                 // empty path
    list.addRectangle (0.0f, -9.0f, 0.0f, 20.0f, true);       // no width
    list.addRectangle (0.0f, 30.0f, 5.0f, 30.0f, true);       // no height
    list.addGlyph (0x10FFFD, 0.0f, -20.0f, 1.0f, true);      // a glyph with no outline
    list.addGlyph (0xE0A4, 0.0f, -20.0f, 0.0f, true);        // scaled to nothing
    EXPECT_EQ (list.minY, minBefore);
    EXPECT_EQ (list.maxY, maxBefore);
    EXPECT_EQ (list.items.size(), 7u); // items stay even when they paint nothing
}

TEST (ScoreItemList, AGlyphItemNamesItsCodePointAndPlacesItsOrigin)
{
    Score::ItemList list;
    list.addGlyph (0xE050, 10.0f, 3.0f, 0.5f, false);
    const auto& item = list.items.front();
    EXPECT_EQ (item.glyph, 0xE050u);
    EXPECT_TRUE (item.path.isEmpty());

    float x = 0.0f, y = 0.0f;
    item.transform.transformPoint (x, y);
    EXPECT_FLOAT_EQ (x, 10.0f);
    EXPECT_FLOAT_EQ (y, 3.0f);
    x = 2.0f; y = 4.0f;
    item.transform.transformPoint (x, y);
    EXPECT_FLOAT_EQ (x, 11.0f);
    EXPECT_FLOAT_EQ (y, 5.0f);
}

TEST (ScoreItemList, AppendTransformedMovesPathsAndComposesGlyphTransforms)
{
    Score::ItemList source;
    source.addRectangle (0.0f, 0.0f, 1.0f, 1.0f, false);
    source.addGlyph (0xE0A4, 1.0f, 2.0f, 1.0f, false);
    source.minY = -7.0f;

    Score::ItemList same;
    Score::ItemList::appendTransformed (source, same, {});
    ASSERT_EQ (same.items.size(), 2u);
    EXPECT_EQ (same.items[0].path, source.items[0].path);
    EXPECT_EQ (same.items[1].transform, source.items[1].transform);
    EXPECT_EQ (same.minY, 0.0f); // extents are not copied

    const auto t = juce::AffineTransform::scale (5.0f).translated (100.0f, 50.0f);
    std::vector<Score::PageItem> page;
    Score::ItemList::appendTransformed (source, page, t);
    ASSERT_EQ (page.size(), 2u);
    EXPECT_EQ (page[0].path.getBounds(), juce::Rectangle<float> (100.0f, 50.0f, 5.0f, 5.0f));
    EXPECT_TRUE (page[0].transform.isIdentity());
    EXPECT_EQ (page[1].glyph, 0xE0A4u);
    EXPECT_TRUE (page[1].path.isEmpty());
    float x = 0.0f, y = 0.0f;
    page[1].transform.transformPoint (x, y);
    EXPECT_FLOAT_EQ (x, 105.0f);
    EXPECT_FLOAT_EQ (y, 60.0f);
}
} // namespace
