#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Engraved pages: sheets of filled outlines in points (origin top left, y down) plus the map of
// their systems and measures. A page holds no font and no outline of a glyph: a glyph item names a
// music-font code point, drawn through MusicFontCache. Pages are plain values; once engraving has
// finished a page list is not changed again, so any thread may read a list it was handed.
namespace Score
{
// The one ink every score item is filled with (on white): red, green and blue 0x11.
constexpr juce::uint32 inkArgb = 0xff111111;

struct PageItem
{
    juce::Path path;                        // filled when glyph is 0; empty for a glyph item
    juce::uint32 glyph = 0;                 // SMuFL code point; 0: the item is its path
    juce::AffineTransform transform;        // glyph space to page space; identity for a path
};

struct TickAnchor
{
    int tick = 0;                           // from the start of the measure, 480 per quarter
    float x = 0.0f;                         // page points
};

struct MeasureRegion
{
    int measure = 0;                        // index in the score, from 0
    float left = 0.0f, right = 0.0f;        // page points; right is the closing barline
    std::vector<TickAnchor> anchors;        // ascending; first tick 0, last the measure length at right
};

struct SystemRegion
{
    float top = 0.0f, bottom = 0.0f;        // page points, 1.5 staff spaces beyond the outer lines
    std::vector<MeasureRegion> measures;    // left to right
};

struct Page
{
    float width = 595.28f, height = 841.89f; // A4 portrait in points
    std::vector<PageItem> items;            // in painting order
    std::vector<SystemRegion> systems;      // top to bottom
};

// The engraver's working list: items in the list's own units plus the vertical extent of the ink
// added with extent tracking (the defaults span a five-line staff, lines at y 0 to 4).
struct ItemList
{
    std::vector<PageItem> items;
    float minY = 0.0f;
    float maxY = 4.0f;

    // A glyph whose origin lands at (x, y), scaled by scale. Tracking measures the code point's
    // outline through that placement (so it asks the font cache).
    void addGlyph (juce::uint32 codePoint, float x, float y, float scale, bool trackExtent);
    void addPath (juce::Path path, bool trackExtent);
    // The axis-aligned rectangle between two corners given in any order; lines are filled rectangles.
    void addRectangle (float x1, float y1, float x2, float y2, bool trackExtent);

    // Copies of the source's items, placed through t; extents are not touched.
    static void appendTransformed (const ItemList& source, ItemList& destination, const juce::AffineTransform& t);
    static void appendTransformed (const ItemList& source, std::vector<PageItem>& destination, const juce::AffineTransform& t);

private:
    void extendTo (juce::Rectangle<float> bounds) noexcept;
};
} // namespace Score
