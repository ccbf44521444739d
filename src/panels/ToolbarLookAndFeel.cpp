#include "panels/ToolbarLookAndFeel.h"

#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

#include <cmath>

namespace
{
juce::String property (const juce::Component& c, const char* name)
{
    return c.getProperties() [name].toString();
}

juce::Colour whiteAt (float alpha)
{
    return juce::Colours::white.withAlpha (alpha);
}

juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

void drawArcArrow (juce::Graphics& g, juce::Point<float> c, float r, float a0, float a1, float s)
{
    juce::Path arc;
    arc.addCentredArc (c.x, c.y, r, r, 0.0f, a0, a1, true);
    g.strokePath (arc, roundStroke (1.5f));

    const float m = 0.42f * s;
    juce::Path head;
    head.addTriangle (m, 0.0f, -0.7f * m, -0.8f * m, -0.7f * m, 0.8f * m);
    head.applyTransform (juce::AffineTransform::rotation (a1).translated (c.x + r * std::sin (a1), c.y - r * std::cos (a1)));
    g.fillPath (head);
}

// The music-note drawing of the Score glyph, parsed once.
const juce::Drawable* scoreDrawing()
{
    static const std::unique_ptr<juce::Drawable> drawing = []
    {
        const char* svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                          R"(<g fill="none" stroke="#000000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)"
                          R"(<path d="M9 18V5l12-2v13"/><circle cx="6" cy="18" r="3"/><circle cx="18" cy="16" r="3"/></g></svg>)";
        if (auto xml = juce::parseXML (svg))
            return juce::Drawable::createFromSVG (*xml);
        return std::unique_ptr<juce::Drawable>();
    }();
    return drawing.get();
}
} // namespace

ToolbarLookAndFeel& getToolbarLookAndFeel()
{
    static ToolbarLookAndFeel instance;
    return instance;
}

float ToolbarLookAndFeel::fontHeightFor (const juce::String& style, int buttonHeight)
{
    if (style == "transport") return 17.0f;
    if (style == "menu") return 14.5f;
    if (style == "compact") return 14.0f;
    return juce::jlimit (12.0f, 14.0f, (float) buttonHeight * 0.42f);
}

juce::Font ToolbarLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const auto style = property (button, "toolbarStyle");
    const bool bold = style == "menu" || style == "compact";
    return localizedUiFont (fontHeightFor (style, buttonHeight), bold ? juce::Font::bold : juce::Font::plain);
}

int ToolbarLookAndFeel::captionWidth (juce::TextButton& button, int height)
{
    const auto text = button.getButtonText();
    if (text.isEmpty() || property (button, "transportIcon").isNotEmpty())
        return 0;
    const auto textWidth = (int) std::ceil (getTextButtonFont (button, height).getStringWidthFloat (text));
    // drawToolbarGlyph: the glyph at 8 from the left, the text 19 after it and 4 before the right edge;
    // drawButtonText: 7 on each side, and 3 more so the caption never touches the hover fill.
    return property (button, "toolbarGlyph").isNotEmpty() ? textWidth + 31 : textWidth + 20;
}

int ToolbarLookAndFeel::choiceWidth (juce::ComboBox& box)
{
    return Theme::comboBoxWidthForChoices (box);
}

juce::Font ToolbarLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return localizedUiFont (14.0f, juce::Font::bold);
}

void ToolbarLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                               bool highlighted, bool down)
{
    auto r = button.getLocalBounds().toFloat();
    r = r.reduced (std::min (0.5f, r.getWidth() / 2), std::min (0.5f, r.getHeight() / 2));
    if (down)
        r = r.withY (r.getY() + 1.0f).withHeight (std::max (0.0f, r.getHeight() - 1.0f));

    const auto style = property (button, "toolbarStyle");
    if (style == "menu")
    {
        if (! highlighted && ! down)
            return;
        g.setColour (whiteAt (down ? 0.1f : 0.07f));
        g.fillRoundedRectangle (r, 5.0f);
        return;
    }

    auto base = background;
    if (highlighted) base = base.brighter (0.1f);
    if (down) base = base.darker (0.14f);
    if (! button.isEnabled()) base = base.withMultipliedAlpha (0.44f);
    const float radius = style == "transport" ? 5.0f : 6.0f;

    if (highlighted || down)
    {
        g.setColour (juce::Colour (0xffc9c9cd).withAlpha (down ? 0.22f : 0.14f));
        g.drawRoundedRectangle (r.expanded (0.5f), radius + 1.0f, down ? 1.4f : 1.0f);
        if (highlighted && ! down)
        {
            g.setColour (whiteAt (0.055f));
            g.fillRoundedRectangle (r.reduced (1.0f), std::max (radius - 1.0f, 1.0f));
        }
    }

    g.setGradientFill (juce::ColourGradient::vertical (base.brighter (0.08f), r.getY(), base.darker (0.16f), r.getBottom()));
    g.fillRoundedRectangle (r, radius);

    g.setColour (whiteAt (highlighted ? 0.16f : 0.1f));
    g.drawHorizontalLine ((int) r.getY() + 1, r.getX() + radius, r.getRight() - radius);

    g.setColour (whiteAt (highlighted ? 0.22f : 0.075f));
    g.drawRoundedRectangle (r.reduced (0.5f), radius, highlighted ? 1.25f : 1.0f);
}

void ToolbarLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    if (drawTransportIcon (g, button) || drawToolbarGlyph (g, button))
        return;

    g.setFont (getTextButtonFont (button, button.getHeight()));
    const auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                    : juce::TextButton::textColourOffId);
    g.setColour (colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.45f));
    Theme::drawWholeText (g, button.getButtonText(), button.getLocalBounds().reduced (7, 1), juce::Justification::centred, 1);
}

bool ToolbarLookAndFeel::drawTransportIcon (juce::Graphics& g, juce::Button& button)
{
    const auto icon = property (button, "transportIcon");
    const auto b = button.getLocalBounds().toFloat();
    const juce::Point<float> c { b.getX() + b.getWidth() * 0.5f, b.getY() + b.getHeight() * 0.5f };
    const float s = std::min (b.getWidth(), b.getHeight()) * 0.2f;
    g.setColour (button.findColour (juce::TextButton::textColourOffId).withAlpha (button.isEnabled() ? 1.0f : 0.4f));

    juce::Path p;
    if (icon == "play")
    {
        p.addTriangle (c.x - 0.75f * s, c.y - s, c.x - 0.75f * s, c.y + s, c.x + 1.05f * s, c.y);
    }
    else if (icon == "pause")
    {
        p.addRoundedRectangle (c.x - 0.42f * s - 0.62f * s, c.y - s, 0.62f * s, 2.0f * s, 1.2f);
        p.addRoundedRectangle (c.x + 0.42f * s, c.y - s, 0.62f * s, 2.0f * s, 1.2f);
    }
    else if (icon == "stop")
    {
        p.addRoundedRectangle (c.x - 0.9f * s, c.y - 0.9f * s, 1.8f * s, 1.8f * s, 1.6f);
    }
    else if (icon == "record")
    {
        p.addEllipse (c.x - s, c.y - s, 2.0f * s, 2.0f * s);
    }
    else if (icon == "loop")
    {
        const float pi = juce::MathConstants<float>::pi;
        drawArcArrow (g, c, 0.95f * s, pi / 4.0f, pi / 4.0f + 0.67f * pi, s);
        drawArcArrow (g, c, 0.95f * s, 5.0f * pi / 4.0f, 5.0f * pi / 4.0f + 0.67f * pi, s);
        return true;
    }
    else if (icon == "undo" || icon == "redo")
    {
        const float d = icon == "redo" ? 1.0f : -1.0f;
        const float L = 1.25f * s, H = 0.72f * s;
        juce::Path line;
        line.startNewSubPath (c.x - L * d, c.y);
        line.lineTo (c.x + (L - 0.5f * H) * d, c.y);
        g.strokePath (line, roundStroke (1.8f));
        p.addTriangle (c.x + L * d, c.y, c.x + (L - H) * d, c.y - 0.85f * H, c.x + (L - H) * d, c.y + 0.85f * H);
    }
    else
    {
        return false;
    }
    g.fillPath (p);
    return true;
}

bool ToolbarLookAndFeel::drawToolbarGlyph (juce::Graphics& g, juce::TextButton& button)
{
    const auto glyph = property (button, "toolbarGlyph");
    if (glyph.isEmpty())
        return false;

    const auto b = button.getLocalBounds();
    const auto colour = button.findColour (juce::TextButton::textColourOffId).withAlpha (button.isEnabled() ? 1.0f : 0.4f);
    const auto font = getTextButtonFont (button, b.getHeight());
    const auto text = button.getButtonText();
    const float tw = font.getStringWidthFloat (text);
    const bool hasText = text.isNotEmpty();

    const float gx = hasText ? std::max ((float) (b.getX() + b.getWidth() / 2) - (tw + 19.0f) * 0.5f, (float) b.getX() + 8.0f)
                             : (float) (b.getX() + b.getWidth() / 2) - 6.5f;
    const float gy = (float) (b.getY() + b.getHeight() / 2) - 6.5f;
    const float cx = gx + 6.5f, cy = gy + 6.5f;
    g.setColour (colour);

    if (glyph == "gear")
    {
        juce::Path p;
        p.addEllipse (cx - 4.29f, cy - 4.29f, 8.58f, 8.58f);
        for (int k = 0; k < 8; ++k)
        {
            const float a = juce::degreesToRadians (45.0f * (float) k);
            p.startNewSubPath (cx + 4.29f * std::cos (a), cy + 4.29f * std::sin (a));
            p.lineTo (cx + 6.5f * std::cos (a), cy + 6.5f * std::sin (a));
        }
        g.strokePath (p, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        g.fillEllipse (cx - 1.5f, cy - 1.5f, 3.0f, 3.0f);
    }
    else if (glyph == "export")
    {
        juce::Path p;
        p.startNewSubPath (gx, cy + 1.5f);
        p.lineTo (gx, gy + 13.0f);
        p.lineTo (gx + 13.0f, gy + 13.0f);
        p.lineTo (gx + 13.0f, cy + 1.5f);
        p.startNewSubPath (cx, gy + 1.0f);
        p.lineTo (cx, cy + 2.5f);
        p.startNewSubPath (cx - 3.5f, gy + 4.5f);
        p.lineTo (cx, gy + 0.5f);
        p.lineTo (cx + 3.5f, gy + 4.5f);
        g.strokePath (p, roundStroke (1.5f));
    }
    else if (glyph == "score")
    {
        if (const auto* drawing = scoreDrawing())
        {
            auto copy = drawing->createCopy();
            copy->replaceColour (juce::Colours::black, colour);
            copy->drawWithin (g, { gx - 1.5f, gy - 1.5f, 16.0f, 16.0f }, juce::RectanglePlacement::centred, 1.0f);
        }
    }

    if (hasText)
    {
        g.setFont (font);
        g.setColour (colour);
        const int x = (int) (gx + 19.0f);
        g.drawText (text, juce::Rectangle<int> (x, b.getY(), std::max (0, b.getRight() - (int) gx - 23), b.getHeight()),
                    juce::Justification::centredLeft, true);
    }
    return true;
}
