#include "score/ScorePage.h"

#include "score/MusicFontCache.h"

namespace Score
{
void ItemList::extendTo (juce::Rectangle<float> bounds) noexcept
{
    // Zero-size ink (an empty path, a glyph the font lacks) says nothing about the extent.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        minY = juce::jmin (minY, bounds.getY());
        maxY = juce::jmax (maxY, bounds.getBottom());
    }
}

void ItemList::addGlyph (juce::uint32 codePoint, float x, float y, float scale, bool trackExtent)
{
    PageItem item;
    item.glyph = codePoint;
    item.transform = juce::AffineTransform::scale (scale).translated (x, y);

    if (trackExtent)
        extendTo (MusicFontCache::instance().glyphPath (codePoint).getBoundsTransformed (item.transform));

    items.push_back (std::move (item));
}

void ItemList::addPath (juce::Path path, bool trackExtent)
{
    if (trackExtent)
        extendTo (path.getBounds());

    PageItem item;
    item.path = std::move (path);
    items.push_back (std::move (item));
}

void ItemList::addRectangle (float x1, float y1, float x2, float y2, bool trackExtent)
{
    juce::Path p;
    p.addRectangle (juce::jmin (x1, x2), juce::jmin (y1, y2), std::abs (x2 - x1), std::abs (y2 - y1));
    addPath (std::move (p), trackExtent);
}

void ItemList::appendTransformed (const ItemList& source, std::vector<PageItem>& destination, const juce::AffineTransform& t)
{
    destination.reserve (destination.size() + source.items.size());

    for (const auto& item : source.items)
    {
        PageItem copy;
        copy.glyph = item.glyph;

        if (item.glyph != 0)
        {
            copy.transform = item.transform.followedBy (t);
        }
        else
        {
            copy.path = item.path;
            copy.path.applyTransform (t);
        }

        destination.push_back (std::move (copy));
    }
}

void ItemList::appendTransformed (const ItemList& source, ItemList& destination, const juce::AffineTransform& t)
{
    appendTransformed (source, destination.items, t);
}
} // namespace Score
