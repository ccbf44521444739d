// What a component draws as text: every glyph it paints, with its font, where its ink lands and the
// clip it was drawn in, for the suites that check the texts a user sees.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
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
    juce::Point<float> origin;        // the glyph's origin on its baseline, in the painted component's coordinates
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
                            outline.getBoundsTransformed (toPlace), getClipBounds(), outline.getBoundsTransformed (toComponent),
                            juce::Point<float> (transform.getTranslationX(), transform.getTranslationY())
                                .transformedBy (stack->transform.getTransform()) });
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

// Where the drawn glyphs spell `text` (white space is not drawn), as indices of its first and last
// glyph; nothing when they never do.
inline std::optional<std::pair<size_t, size_t>> findDrawn (const std::vector<DrawnGlyph>& glyphs, const juce::String& text)
{
    juce::Array<juce::juce_wchar> wanted;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! juce::CharacterFunctions::isWhitespace (*p))
            wanted.add (*p);
    if (wanted.isEmpty())
        return std::nullopt;
    for (size_t start = 0; start + (size_t) wanted.size() <= glyphs.size(); ++start)
    {
        int i = 0;
        while (i < wanted.size() && draws (glyphs[start + (size_t) i], wanted[i]))
            ++i;
        if (i == wanted.size())
            return std::make_pair (start, start + (size_t) i - 1);
    }
    return std::nullopt;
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

// Reads drawn glyphs back as characters: for each typeface, the glyph of every character of an
// alphabet (the texts that may be shown) and of ASCII.
class GlyphReader
{
public:
    explicit GlyphReader (const juce::String& alphabetToUse)
    {
        for (juce::juce_wchar c = 0x21; c < 0x7f; ++c)
            alphabet.insert (c);
        alphabet.insert (0x2026); // the ellipsis a cut text ends with
        for (auto c : alphabetToUse)
            if (! juce::CharacterFunctions::isWhitespace (c))
                alphabet.insert (c);
    }

    // The character a glyph draws; 0 when it is none of the alphabet's.
    juce::juce_wchar characterOf (const DrawnGlyph& drawn)
    {
        auto typeface = drawn.font.getTypefacePtr();
        auto& map = maps[typeface.get()];
        if (map.empty())
        {
            keep.add (typeface);
            juce::String all;
            std::vector<juce::juce_wchar> order (alphabet.begin(), alphabet.end());
            for (auto c : order)
                all += juce::String::charToString (c);
            // One layout of the whole alphabet: a glyph per character, as the font maps them.
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            drawn.font.getGlyphPositions (all, glyphs, offsets);
            if ((size_t) glyphs.size() == order.size())
                for (size_t i = 0; i < order.size(); ++i)
                    if (glyphs[(int) i] > 0)
                        map.emplace (glyphs[(int) i], order[i]);
            map.emplace (-1, 0); // not empty once read
        }
        const auto found = map.find (drawn.glyph);
        return found != map.end() ? found->second : 0;
    }

    // The width the font advances by for a character.
    float advanceOf (const DrawnGlyph& drawn, juce::juce_wchar c)
    {
        return drawn.font.getStringWidthFloat (juce::String::charToString (c));
    }

private:
    std::set<juce::juce_wchar> alphabet;
    std::map<juce::Typeface*, std::map<int, juce::juce_wchar>> maps;
    juce::ReferenceCountedArray<juce::Typeface> keep;
};

// A text a component drew itself: one line of glyphs in one font, read back as characters
// ("?" for a glyph the reader does not know), with spaces where the glyphs leave a space's gap.
struct PaintedText
{
    juce::String text;
    size_t from, to; // the glyphs
    juce::Rectangle<float> ink;
};

// The lines of text among the glyphs, in the order they were drawn: a new one starts with a new
// font, a new baseline, a step back or a gap wider than the font's height.
inline std::vector<PaintedText> readTexts (const std::vector<DrawnGlyph>& glyphs, GlyphReader& reader)
{
    std::vector<PaintedText> texts;
    float nextX = 0.0f; // where the previous glyph's advance ends
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        const auto& g = glyphs[i];
        const auto c = reader.characterOf (g);
        bool starts = texts.empty();
        if (! starts)
        {
            const auto& previous = glyphs[i - 1];
            const float gap = g.origin.x - nextX;
            starts = previous.font != g.font || std::abs (previous.origin.y - g.origin.y) > 0.5f || g.origin.x < previous.origin.x
                     || gap > g.height;
            if (! starts && gap > 0.15f * g.height)
                texts.back().text += " ";
        }
        if (starts)
            texts.push_back ({ {}, i, i, {} });
        auto& text = texts.back();
        text.text += c != 0 ? juce::String::charToString (c) : juce::String ("?");
        text.to = i + 1;
        if (! g.placedInk.isEmpty())
            text.ink = text.ink.isEmpty() ? g.placedInk : text.ink.getUnion (g.placedInk);
        nextX = g.origin.x + (c != 0 ? reader.advanceOf (g, c) * g.horizontalScale : g.placedInk.getRight() - g.origin.x);
    }
    return texts;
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
