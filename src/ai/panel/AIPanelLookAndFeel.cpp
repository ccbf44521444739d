#include "ai/panel/AIPanelLookAndFeel.h"

#include "platform/SystemFonts.h"

#include "ui/Theme.h"

namespace
{
const juce::Colour raisedFill { 0xff242427 };
const juce::Colour tabFill { 0xff171719 };
const juce::Colour panelAccent { 0xffe2a55e };
const juce::Colour lightAccent { 0xfff3c489 };
const juce::Colour defaultOutline { 0xffc9c9cd };
const juce::Colour primaryHover { 0xffefeff1 };
const juce::Colour secondaryText { 0xffb8b8c0 };
const juce::Colour iconColour { 0xfff2f2f3 };

juce::String styleOf (const juce::Component& c)
{
    return c.getProperties()["aiButtonStyle"].toString();
}

bool flagOf (const juce::Component& c, const char* name)
{
    return static_cast<bool> (c.getProperties()[name]);
}

// A rounded outline on the shape moved by half a pixel and shrunk by one (never below 0).
void outlineShape (juce::Graphics& g, juce::Rectangle<float> r, float corner, float width)
{
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                            juce::jmax (0.0f, r.getHeight() - 1.0f), corner, width);
}

// The plus sign of the attach button, built once from its SVG; black becomes the icon colour.
const juce::Drawable& attachmentIcon()
{
    static const std::unique_ptr<juce::Drawable> icon = []
    {
        juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                          "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
                          "<path d=\"M5 12h14\"/><path d=\"M12 5v14\"/></svg>");
        svg = svg.replace ("currentColor", "#000000");
        std::unique_ptr<juce::Drawable> d;
        if (auto xml = juce::parseXML (svg))
            d = juce::Drawable::createFromSVG (*xml);
        if (d == nullptr)
            d = std::make_unique<juce::DrawablePath>();
        d->replaceColour (juce::Colour (0xff000000), iconColour);
        return d;
    }();
    return *icon;
}

// The UI face at 22 bold. The UI faces here carry no Dingbats (U+2700..U+27BF, the send
// button's U+27A4 arrowhead among them); such a glyph is drawn with a system face that has them.
juce::Font iconGlyphFont (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= 0x2700 && *p <= 0x27bf)
            return platform::installedFamilyFont ("DejaVu Sans", 22.0f, true);
    return localizedUiFont (22.0f, juce::Font::bold);
}

void drawIconInSquare (juce::Graphics& g, const juce::Drawable& icon, juce::Rectangle<float> bounds, float size,
                       bool down, bool enabled)
{
    auto square = juce::Rectangle<float> (size, size).withCentre (bounds.getCentre());
    if (down)
        square.translate (0.0f, 1.0f);
    icon.drawWithin (g, square, juce::RectanglePlacement::centred, enabled ? 1.0f : 0.4f);
}
} // namespace

juce::String ellipsizeToWidth (const juce::String& text, const juce::Font& font, float width)
{
    if (width <= 0.0f)
        return {};
    if (font.getStringWidthFloat (text) <= width)
        return text;
    const juce::String dots ("...");
    if (font.getStringWidthFloat (dots) > width)
        return {};
    auto shortened = text;
    while (shortened.isNotEmpty() && font.getStringWidthFloat (shortened + dots) > width)
        shortened = shortened.dropLastCharacters (1);
    return shortened + dots;
}

AIPanelLookAndFeel& aiPanelLookAndFeel()
{
    static AIPanelLookAndFeel instance;
    return instance;
}

juce::Font AIPanelLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const auto style = styleOf (button);
    if (style == "tab")
        return uiFontExactHeight (14.0f, button.getToggleState() ? juce::Font::bold : juce::Font::plain);
    if (style == "strip")
        return uiFontExactHeight (13.0f);
    if (style == "tabAction")
        return uiFontExactHeight (15.0f, juce::Font::bold);
    if (flagOf (button, "aiIconGlyph"))
        return iconGlyphFont (button.getButtonText());
    if (style.isNotEmpty())
        return localizedUiFont (14.5f, style == "primary" ? juce::Font::bold : juce::Font::plain);
    return uiFontExactHeight (juce::jlimit (12.0f, 15.0f, 0.38f * (float) buttonHeight), juce::Font::bold);
}

void AIPanelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                               bool highlighted, bool down)
{
    const auto style = styleOf (button);
    if (style.isEmpty())
    {
        Theme::LookAndFeel::drawButtonBackground (g, button, backgroundColour, highlighted, down);
        return;
    }

    const auto b = button.getLocalBounds().toFloat();
    const auto white = juce::Colours::white;

    if (style == "tab")
    {
        if (button.getToggleState())
        {
            g.setGradientFill (juce::ColourGradient::vertical (raisedFill.brighter (0.08f), b.getY(),
                                                               raisedFill.darker (0.08f), b.getBottom()));
            g.fillRoundedRectangle (b, 4.0f);
            const juce::Rectangle<float> bar (b.getX() + 1.0f, b.getBottom() - 2.0f, juce::jmax (0.0f, b.getWidth() - 2.0f), 2.0f);
            g.setGradientFill (juce::ColourGradient::horizontal (panelAccent, bar.getX(), lightAccent, bar.getRight()));
            g.fillRoundedRectangle (bar, 1.0f);
            g.setColour (white.withAlpha (0.12f));
            outlineShape (g, b, 4.0f, 1.0f);
            return;
        }
        auto fill = tabFill;
        if (highlighted)
            fill = fill.brighter (0.1f);
        if (down)
            fill = fill.darker (0.14f);
        g.setColour (fill);
        g.fillRoundedRectangle (b, 4.0f);
        if (highlighted)
        {
            drawHoverPressOutline (g, b, true, false, defaultOutline, 4.0f);
            g.setColour (white.withAlpha (0.12f));
        }
        else
        {
            g.setColour (white.withAlpha (0.06f));
        }
        outlineShape (g, b, 4.0f, 1.0f);
        return;
    }

    if (style == "tabAction")
    {
        auto fill = raisedFill;
        if (highlighted)
            fill = fill.brighter (0.1f);
        if (down)
            fill = fill.darker (0.14f);
        g.setColour (fill);
        g.fillRoundedRectangle (b, 4.0f);
        drawHoverPressOutline (g, b, highlighted, down, defaultOutline, 4.0f);
        g.setColour (white.withAlpha (highlighted ? 0.18f : 0.1f));
        outlineShape (g, b, 4.0f, 1.0f);
        return;
    }

    if (style == "strip")
    {
        const juce::Rectangle<float> r (b.getX() + 1.0f, b.getY() + 1.0f, juce::jmax (0.0f, b.getWidth() - 2.0f),
                                        juce::jmax (0.0f, b.getHeight() - 2.0f));
        const bool active = (highlighted || down) && button.isEnabled();
        g.setColour (secondaryText.withAlpha (active ? 0.15f : 0.08f));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (secondaryText.withAlpha (active ? 0.35f : 0.2f));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
        return;
    }

    const bool primary = style == "primary";
    auto r = juce::Rectangle<float> (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (0.0f, b.getWidth() - 1.0f),
                                     juce::jmax (0.0f, b.getHeight() - 1.0f));
    if (down)
        r.translate (0.0f, 1.0f);
    const float radius = primary ? 6.0f : 5.0f;

    auto base = button.getToggleState() ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;
    base = buttonStateColour (base, highlighted, down, button.isEnabled());

    drawHoverPressOutline (g, r, highlighted, down, primary ? primaryHover : defaultOutline, radius);

    g.setGradientFill (juce::ColourGradient::vertical (base.brighter (primary ? 0.045f : 0.035f), r.getY(),
                                                       base.darker (primary ? 0.15f : 0.11f), r.getBottom()));
    g.fillRoundedRectangle (r, radius);

    g.setColour (white.withAlpha (primary ? 0.055f : 0.045f));
    const float lineY = (float) (int) r.getY() + 1.0f;
    g.drawHorizontalLine ((int) lineY, r.getX() + radius, r.getX() + r.getWidth() - radius);

    const float outlineAlpha = primary ? (highlighted ? 0.24f : 0.11f) : (highlighted ? 0.18f : 0.07f);
    g.setColour (white.withAlpha (outlineAlpha));
    outlineShape (g, r, radius, highlighted ? 1.25f : 1.0f);
}

void AIPanelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool down)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const auto text = button.getButtonText();

    if (flagOf (button, "aiAttachmentIcon") && text == "+")
    {
        drawIconInSquare (g, attachmentIcon(), bounds, 12.0f, down, button.isEnabled());
        return;
    }

    const auto font = getTextButtonFont (button, button.getHeight());
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    g.setFont (font);

    const int x = button.getLocalBounds().getX(), y = button.getLocalBounds().getY();
    const int w = button.getWidth(), h = button.getHeight();

    if (button.getProperties()["aiTextAlign"].toString() != "left")
    {
        if (! button.isEnabled())
            colour = colour.withMultipliedAlpha (0.45f);
        g.setColour (colour);
        Theme::drawWholeText (g, text, juce::Rectangle<int> (x + 7, y + 1, juce::jmax (0, w - 14), juce::jmax (0, h - 2)),
                              juce::Justification::centred, 1);
        return;
    }

    g.setColour (colour);
    const juce::Rectangle<int> area (x + 12, y, juce::jmax (0, w - 24), h);
    const auto shown = ellipsizeToWidth (text, font, (float) area.getWidth());
    if (shown.isNotEmpty())
        g.drawFittedText (shown, area, juce::Justification::centredLeft, 1, 1.0f);
}

void AIAccessButton::setIcon (std::unique_ptr<juce::Drawable> newIcon)
{
    icon = std::move (newIcon);
    repaint();
}

void AIAccessButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton (g, highlighted, down);
    if (icon != nullptr)
        drawIconInSquare (g, *icon, getLocalBounds().toFloat(), 16.0f, down, isEnabled());
}
