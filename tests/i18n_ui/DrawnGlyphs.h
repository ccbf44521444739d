// What a component draws as text: every glyph it paints, with its font, where its ink lands and the
// clip it was drawn in, for the suites that check the texts a user sees.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace velmora::test
{
struct DrawnGlyph
{
    int glyph;
    juce::Font font;
    float horizontalScale, height, baseline;
    juce::Rectangle<float> ink;       // relative to the origin it was drawn at, as `clip`
    juce::Rectangle<int> clip;
    juce::Rectangle<float> placedInk; // in the painted component's coordinates
};

class GlyphRecorder final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    // A `pixelScale` above zero stands for a screen of that density: views that keep a picture of
    // their texts for the normal scale draw them afresh, so that their glyphs are seen.
    GlyphRecorder (const juce::Image& image, std::vector<DrawnGlyph>& out, float pixelScale = 0.0f)
        : LowLevelGraphicsSoftwareRenderer (image), glyphs (out), physicalScale (pixelScale)
    {
    }

    void drawGlyph (int glyph, const juce::AffineTransform& transform) override
    {
        const auto& font = getFont();
        juce::Path outline;
        if (auto typeface = font.getTypefacePtr())
            typeface->getOutlineForGlyph (glyph, outline);
        const auto toPlace = juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                                 .followedBy (transform);
        // The glyph's transform is relative to the current origin; the state's own transform takes
        // it to the painted component's coordinates.
        const auto toComponent = toPlace.followedBy (stack->transform.getTransform());
        glyphs.push_back ({ glyph, font, font.getHorizontalScale(), font.getHeight(), transform.getTranslationY(),
                            outline.getBoundsTransformed (toPlace), getClipBounds(), outline.getBoundsTransformed (toComponent) });
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, transform);
    }

    float getPhysicalPixelScaleFactor() override
    {
        return physicalScale > 0.0f ? physicalScale : LowLevelGraphicsSoftwareRenderer::getPhysicalPixelScaleFactor();
    }

private:
    std::vector<DrawnGlyph>& glyphs;
    float physicalScale;
};

// The glyphs `paint` draws into an image of the given size.
inline std::vector<DrawnGlyph> recordGlyphs (juce::Rectangle<int> size, const std::function<void (juce::Graphics&)>& paint,
                                             float pixelScale = 0.0f)
{
    std::vector<DrawnGlyph> glyphs;
    juce::Image image (juce::Image::ARGB, juce::jmax (1, size.getWidth()), juce::jmax (1, size.getHeight()), true,
                       juce::SoftwareImageType());
    GlyphRecorder context (image, glyphs, pixelScale);
    juce::Graphics g (context);
    paint (g);
    return glyphs;
}

// The glyphs the component draws, with its children or (a window's title bar) without them.
inline std::vector<DrawnGlyph> paintRecorded (juce::Component& component, bool withChildren = true)
{
    return recordGlyphs (component.getLocalBounds(), [&component, withChildren] (juce::Graphics& g)
    {
        if (withChildren)
            component.paintEntireComponent (g, true);
        else
            component.paint (g);
    });
}

// The glyph a font draws for a character.
inline int glyphOf (const juce::Font& font, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    return glyphs.isEmpty() ? -1 : glyphs.getFirst();
}

inline bool draws (const DrawnGlyph& drawn, juce::juce_wchar c)
{
    return drawn.glyph == glyphOf (drawn.font, c);
}

// What the glyphs from..to show, as characters of `alphabet` (and dots); "?" for others.
inline juce::String charactersOf (const std::vector<DrawnGlyph>& glyphs, size_t from, size_t to, const juce::String& alphabet)
{
    juce::String s;
    const auto candidates = alphabet + "." + juce::String::charToString (0x2026);
    for (auto i = from; i < to && i < glyphs.size(); ++i)
    {
        juce::juce_wchar shown = '?';
        for (auto c : candidates)
            if (draws (glyphs[i], c))
            {
                shown = c;
                break;
            }
        s += juce::String::charToString (shown);
    }
    return s;
}

// Shown when it and every parent up to (not counting) the root are visible and it has an area.
inline bool isShownWithin (const juce::Component& component, const juce::Component& root)
{
    if (component.getWidth() <= 0 || component.getHeight() <= 0)
        return false;
    for (auto* c = &component; c != nullptr && c != &root; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

template <typename Type>
Type* findDescendant (juce::Component& component)
{
    if (auto* found = dynamic_cast<Type*> (&component))
        return found;
    for (auto* child : component.getChildren())
        if (auto* found = findDescendant<Type> (*child))
            return found;
    return nullptr;
}
} // namespace velmora::test
