#include "panels/InspectorLookAndFeel.h"

#include "panels/MixerDrawing.h"
#include "ui/Theme.h"

namespace
{
juce::String styleOf (const juce::Component& c) { return c.getProperties()["inspectorStyle"].toString(); }

// Bold font of the language rule: the theme font for CJK languages, else the UI font.
juce::Font boldLanguageFont (float size)
{
    if (! Theme::usesEmbeddedLatinFont())
        return themeFont (std::max (size, 12.0f), juce::Font::bold);
    return uiFontExactHeight (size, juce::Font::bold);
}

juce::Colour fillColour (juce::Colour base, bool highlighted, bool down, bool enabled)
{
    if (highlighted)
        base = base.brighter (0.1f);
    if (down)
        base = base.darker (0.14f);
    if (! enabled)
        base = base.withMultipliedAlpha (0.44f);
    return base;
}

void drawKeyGlyph (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour, float corner, float line,
                   float barFraction, float inset, float separatorAlpha)
{
    g.setColour (colour);
    g.drawRoundedRectangle (box, corner, line);
    const auto innerW = std::max (box.getWidth() - 2.0f * inset, 0.0f);
    const auto innerH = std::max (box.getHeight() - 2.0f * inset, 0.0f);
    const auto k = barFraction * innerH;
    const juce::Rectangle<float> bar (box.getX() + inset, box.getY() + inset + innerH - k, innerW, k);
    g.fillRoundedRectangle (bar, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (separatorAlpha));
    for (int i = 1; i <= 3; ++i)
    {
        const auto sx = bar.getX() + (float) i * 0.25f * innerW;
        g.drawLine (sx, bar.getY() + 1.0f, sx, bar.getBottom() - 1.0f, 1.0f);
    }
}
} // namespace

InspectorLookAndFeel& InspectorLookAndFeel::getShared()
{
    static InspectorLookAndFeel instance;
    return instance;
}

void applyInspectorStyle (juce::Button& button, const juce::String& style, juce::Colour background, juce::Colour text)
{
    button.getProperties().set ("inspectorStyle", style);
    button.setColour (juce::TextButton::buttonColourId, background);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text.brighter (0.08f));
}

juce::Font InspectorLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const auto style = styleOf (button);
    const auto h = (float) buttonHeight;
    if (style == "trackState") return juce::Font (14.5f, juce::Font::bold);
    if (style == "instrumentValue") return localizedUiFont (13.0f);
    if (style == "routing") return localizedUiFont (12.0f);
    if (style == "effectCard") return boldLanguageFont (juce::jlimit (14.0f, 16.5f, 0.32f * h));
    if (style == "compactCta") return boldLanguageFont (juce::jlimit (14.0f, 16.5f, 0.40f * h));
    if (style == "instrumentCta") return boldLanguageFont (juce::jlimit (13.5f, 17.0f, 0.38f * h));
    if (style == "primary") return boldLanguageFont (juce::jlimit (12.5f, 17.0f, 0.42f * h));
    if (style == "icon") return localizedUiFont (juce::jlimit (13.0f, 20.0f, 0.46f * h), juce::Font::bold);
    if (style == "toggle") return boldLanguageFont (juce::jlimit (12.5f, 15.5f, 0.40f * h));
    return localizedUiFont (juce::jlimit (12.5f, 15.5f, 0.40f * h));
}

void InspectorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                                 bool highlighted, bool down)
{
    syncButtonCursor (button);
    const auto style = styleOf (button);
    const bool enabled = button.isEnabled();
    auto r = button.getLocalBounds().toFloat().reduced (0.5f);
    r.setSize (std::max (r.getWidth(), 0.0f), std::max (r.getHeight(), 0.0f));

    if (style == "trackState")
    {
        auto rect = button.getLocalBounds().toFloat().reduced (2.0f);
        if (down)
            rect.translate (0.0f, 1.0f);
        const bool active = (bool) button.getProperties()["trackStateActive"];
        const auto base = active ? background : juce::Colour (0xff242427);
        drawHoverPressOutline (g, rect, highlighted, down, juce::Colour (0xffc9c9cd), 4.0f);
        g.setColour (fillColour (base, highlighted, down, enabled));
        g.fillRoundedRectangle (rect, 4.0f);
        if (active)
        {
            g.setColour (base.brighter (highlighted ? 0.6f : 0.35f));
            g.drawRoundedRectangle (rect.reduced (0.5f), 4.0f, 1.35f);
        }
        else
        {
            g.setColour (juce::Colours::white.withAlpha (highlighted ? 0.19f : 0.1f));
            g.drawRoundedRectangle (rect.reduced (0.5f), 4.0f, 1.0f);
        }
        return;
    }

    if (style == "effectCard")
    {
        const bool on = button.getToggleState();
        const auto base = on ? juce::Colour (0xff232326).interpolatedWith (juce::Colour (0xffa87c46), 0.16f) : background;
        if (down)
            r = r.withY (r.getY() + 1.0f).withHeight (std::max (r.getHeight() - 1.0f, 0.0f));
        drawHoverPressOutline (g, r, highlighted, down, juce::Colour (on ? 0xffe2a55e : 0xffc9c9cd), 6.0f);
        g.setColour (fillColour (base, highlighted, down, enabled));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (on ? juce::Colour (0xffe2a55e).withAlpha (highlighted ? 0.72f : 0.52f)
                        : juce::Colours::white.withAlpha (highlighted ? 0.15f : 0.075f));
        g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, on || highlighted ? 1.25f : 1.0f);
        return;
    }

    float corner = 5.0f;
    if (style == "instrumentCta" || style == "compactCta" || style == "instrumentValue" || style == "icon")
        corner = 6.0f;
    else if (style == "primary")
        corner = 7.0f;
    if (down)
        r.translate (0.0f, 1.0f);
    drawHoverPressOutline (g, r, highlighted, down, juce::Colour (0xffc9c9cd), corner);
    g.setColour (fillColour (background, highlighted, down, enabled));
    g.fillRoundedRectangle (r, corner);
    const bool strongBorder = highlighted || style == "primary" || style == "icon" || style == "instrumentCta"
                              || style == "compactCta" || style == "instrumentValue";
    g.setColour (strongBorder ? juce::Colour (0xff96969b).withAlpha (0.34f) : juce::Colours::white.withAlpha (0.075f));
    g.drawRoundedRectangle (r, corner, 1.0f);
}

void InspectorLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto style = styleOf (button);
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.48f);

    const auto b = button.getLocalBounds();
    const juce::Rectangle<int> textArea (b.getX() + 8, b.getY(), std::max (b.getWidth() - 16, 0), std::max (b.getHeight(), 0));
    const auto text = button.getButtonText();
    const auto font = getTextButtonFont (button, button.getHeight());

    if (style == "trackState")
    {
        const auto area = b.reduced (2);
        g.setColour (colour);
        g.setFont (juce::Font (juce::jlimit (11.0f, 14.5f, 0.72f * (float) area.getHeight()), juce::Font::bold));
        g.drawFittedText (text, area, juce::Justification::centred, 1);
        return;
    }
    if (style == "instrumentCta")
    {
        const auto c = std::min (textArea.getWidth(), 32);
        const juce::Rectangle<float> box ((float) b.getX() + 11.0f, (float) b.getY() + 5.0f, (float) std::max (c - 6, 0),
                                          (float) std::max (b.getHeight() - 10, 0));
        drawKeyGlyph (g, box, juce::Colour (0xff9fb6d0), 3.0f, 1.2f, 0.36f, 2.0f, 0.7f);
        g.setColour (colour);
        g.setFont (font);
        g.drawFittedText (text, { b.getX() + 8 + c, b.getY(), textArea.getWidth() - c, b.getHeight() },
                          juce::Justification::centredLeft, 1);
        return;
    }
    if (style == "compactCta" || style == "instrumentValue")
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawFittedText (text, { b.getX() + 18, b.getY(), std::max (textArea.getWidth() - 20, 0), b.getHeight() },
                          juce::Justification::centredLeft, 1);
        return;
    }
    if (style == "icon")
    {
        const juce::Rectangle<float> box ((float) b.getX() + 11.0f, (float) b.getY() + 11.0f,
                                          (float) std::max (b.getWidth() - 22, 0), (float) std::max (b.getHeight() - 22, 0));
        drawKeyGlyph (g, box, colour.withMultipliedAlpha (0.92f), 3.5f, 1.4f, 0.42f, 1.5f, 0.72f);
        return;
    }
    if (style == "effectCard")
    {
        g.setColour (button.getToggleState() ? juce::Colours::white : juce::Colour (0xffe4e4e7).withAlpha (0.72f));
        g.setFont (font);
        g.drawFittedText (text, { b.getX() + 11, b.getY(), std::max (b.getWidth() - 22, 0), b.getHeight() },
                          juce::Justification::centredLeft, 1);
        return;
    }

    const auto icon = button.getProperties()["trackStateIcon"].toString();
    if (icon.isNotEmpty())
    {
        const auto area = b.reduced (2);
        if (icon == "editor")
        {
            auto rect = area.toFloat();
            if (down)
                rect.translate (0.0f, 1.0f);
            auto fill = juce::Colour (0xff242427);
            if (highlighted) fill = fill.brighter (0.1f);
            if (down) fill = fill.darker (0.14f);
            drawHoverPressOutline (g, rect, highlighted, down, juce::Colour (0xffc9c9cd), 4.0f);
            g.setColour (fill);
            g.fillRoundedRectangle (rect, 4.0f);
            g.setColour (juce::Colours::white.withAlpha (highlighted ? 0.19f : 0.1f));
            g.drawRoundedRectangle (rect.reduced (0.5f), 4.0f, 1.0f);
            drawSymbolGlyph (g, rect, 0xE8A7, juce::jlimit (10.0f, 14.0f, 0.55f * rect.getHeight()),
                             juce::Colour (0xffe4e4e7).withAlpha (highlighted ? 0.92f : 0.78f));
        }
        else
        {
            const bool solo = icon == "solo";
            drawMuteSoloButton (g, area, (bool) button.getProperties()["trackStateActive"],
                                juce::Colour (solo ? 0xffe2a55e : 0xffef4444), solo, highlighted || down);
        }
        return;
    }

    g.setColour (colour);
    g.setFont (font);
    if (style == "primary")
    {
        const auto a = std::min (textArea.getWidth(), 18);
        g.drawFittedText (text, { textArea.getX(), b.getY(), textArea.getWidth() - a, b.getHeight() },
                          juce::Justification::centredLeft, 1);
        g.setFont (localizedUiFont (12.0f, juce::Font::bold));
        g.drawText (">>", textArea.getRight() - a, b.getY(), a, b.getHeight(), juce::Justification::centredRight, true);
        return;
    }
    g.drawFittedText (text, textArea, juce::Justification::centred, 1);
}

void InspectorLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                             juce::Slider& slider)
{
    const bool hot = slider.isMouseOverOrDragging();
    if (style == juce::Slider::LinearHorizontal)
    {
        const auto cy = (float) y + (float) height / 2.0f;
        const juce::Rectangle<float> track ((float) x, cy - 2.0f, (float) width, 4.0f);
        g.setColour (juce::Colour (0xff1e1e22));
        g.fillRoundedRectangle (track, 2.0f);
        g.setColour (juce::Colour (0xff2c2c30));
        g.drawRoundedRectangle (track, 2.0f, 1.0f);
        const auto p = juce::jlimit ((float) x, (float) (x + width), sliderPos);
        const bool centred = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
        const auto origin = centred ? (float) x + (float) width / 2.0f : (float) x;
        if (p != origin)
        {
            g.setColour (slider.findColour (juce::Slider::trackColourId).withMultipliedAlpha (centred ? 0.62f : 0.72f));
            g.fillRoundedRectangle (juce::Rectangle<float> (std::min (p, origin), cy - 2.0f, std::abs (p - origin), 4.0f), 2.0f);
        }
        g.setColour (slider.findColour (juce::Slider::thumbColourId).withMultipliedAlpha (hot ? 1.0f : 0.9f));
        g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre ({ p, cy }));
        if (hot)
        {
            g.setColour (juce::Colour (0xffc9c9cd).withAlpha (0.26f));
            g.drawEllipse (juce::Rectangle<float> (17.2f, 17.2f).withCentre ({ p, cy }), 1.0f);
        }
        g.setColour (juce::Colour (0xff363638).withAlpha (hot ? 0.95f : 0.85f));
        g.drawEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre ({ p, cy }), hot ? 1.2f : 1.0f);
        return;
    }

    if (style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical)
    {
        const auto a = (float) std::max (width - 10, 0);
        const auto tw = juce::jlimit (18.0f, 24.0f, a - 3.0f);
        const auto tx = (float) x + 5.0f + a / 2.0f - tw / 2.0f;
        const auto ty = (float) y + 1.0f, th = (float) std::max (height - 2, 0);
        g.setColour (juce::Colour (0xff101012));
        g.fillRoundedRectangle ({ tx, ty, tw, th }, 7.0f);
        g.setColour (juce::Colour (0xff333336));
        g.drawRoundedRectangle ({ tx, ty, tw, th }, 7.0f, 1.2f);
        const juce::Rectangle<float> slot (tx + 5.0f, (float) y + 8.0f, std::max (tw - 10.0f, 0.0f), std::max (th - 14.0f, 0.0f));
        g.setColour (juce::Colour (0xff0f1514));
        g.fillRoundedRectangle (slot, 4.0f);
        for (int i = 0; i <= 8; ++i)
        {
            const auto ly = slot.getY() + (float) i * slot.getHeight() / 8.0f;
            g.setColour (i % 2 == 0 ? juce::Colour (0xff3a3a3e).withAlpha (0.45f) : juce::Colour (0xff2c2c30).withAlpha (0.28f));
            g.drawLine (tx + 2.0f, ly, tx + tw - 2.0f, ly, 1.0f);
        }
        const auto p = juce::jlimit (slot.getY(), slot.getBottom(), sliderPos);
        g.setColour (slider.findColour (juce::Slider::trackColourId).withMultipliedAlpha (0.82f));
        g.fillRoundedRectangle ({ slot.getX() + 1.0f, p, std::max (slot.getWidth() - 2.0f, 0.0f), slot.getBottom() - p }, 3.0f);
        const juce::Rectangle<float> cap (tx - 2.0f, p - 8.0f, tw + 4.0f, 16.0f);
        if (hot)
        {
            g.setColour (juce::Colour (0xffc9c9cd).withAlpha (0.18f));
            g.fillRoundedRectangle (cap.expanded (1.5f, 0.0f).withSizeKeepingCentre (cap.getWidth() + 3.0f, 19.0f), 6.0f);
        }
        g.setColour (juce::Colour (hot ? 0xffeef3ef : 0xffd8dfdc));
        g.fillRoundedRectangle (cap, 5.0f);
        g.setColour (juce::Colour (0xff363638));
        g.drawRoundedRectangle (cap, 5.0f, 1.0f);
        g.setColour (juce::Colour (0xff2f3642).withAlpha (0.7f));
        for (const auto gy : { p - 2.0f, p + 2.0f })
            g.drawLine (cap.getX() + 5.0f, gy, cap.getRight() - 5.0f, gy, 1.0f);
        return;
    }

    Theme::LookAndFeel::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}
