#include "ui/ThemeLookAndFeel.h"
#include "ui/WindowPlacement.h"

#include "core/Localisation.h"
#include "ui/Theme.h"

#include <cmath>

namespace Theme
{
namespace
{
namespace P = Palette;

constexpr float disabledTextAlpha = 0.45f;

juce::Rectangle<float> insetClamped (juce::Rectangle<float> r, float d)
{
    return { r.getX() + d, r.getY() + d, juce::jmax (0.0f, r.getWidth() - 2 * d), juce::jmax (0.0f, r.getHeight() - 2 * d) };
}

void strokeChevron (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, float width)
{
    juce::Path chevron;
    chevron.startNewSubPath (a);
    chevron.lineTo (b);
    chevron.lineTo (c);
    g.strokePath (chevron, juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void drawFittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                     juce::Justification justification, int maxLines = 1)
{
    drawWholeText (g, text, area, justification, maxLines);
}

// Chinese and Japanese characters, between which a line may break; Korean words are written with
// spaces between them, so Hangul is not among them.
bool isCjk (juce::juce_wchar c)
{
    return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff00 && c <= 0xffef);
}

// Punctuation that may not begin a line: it stays with what precedes it.
bool closesLine (juce::juce_wchar c)
{
    return juce::String (juce::CharPointer_UTF8 (".,;:!?)]}\xe3\x80\x81\xe3\x80\x82\xe3\x80\x8d\xe3\x80\x8f"
                                                 "\xef\xbc\x89\xef\xbc\x8c\xef\xbc\x8e\xef\xbc\x9a\xef\xbc\x9f\xef\xbc\x81"
                                                 "\xe3\x83\xbc\xe3\x83\xbb")).containsChar (c);
}
} // namespace

juce::StringArray wrapAtWords (const juce::String& text, const juce::Font& font, float width)
{
    // Pieces that are never split: a run of letters up to a space, after a hyphen or before or after
    // a CJK character, and a number with the unit after it ("48.0 kHz"); the closing punctuation
    // that follows a piece stays with it. A word holding a path separator is a path: it is split
    // only after its separators, so that no folder's or file's name is cut (at its hyphen).
    juce::StringArray pieces;
    juce::String piece;
    const auto endPiece = [&]
    {
        if (piece.isNotEmpty())
            pieces.add (piece);
        piece.clear();
    };
    bool inPath = false;
    bool wordStart = true;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (wordStart)
        {
            inPath = false;
            for (auto q = p; ! q.isEmpty() && ! juce::CharacterFunctions::isWhitespace (*q) && ! inPath; ++q)
                inPath = *q == '/' || *q == '\\';
        }
        const auto c = p.getAndAdvance();
        wordStart = juce::CharacterFunctions::isWhitespace (c);
        if (inPath && ! wordStart)
        {
            piece += juce::String::charToString (c);
            if (c == '/' || c == '\\')
                endPiece();
            continue;
        }
        if (c == '\r')
            continue;
        if (c == ' ' && piece.isNotEmpty() && juce::CharacterFunctions::isDigit (piece.getLastCharacter())
            && juce::CharacterFunctions::isLetter (*p) && ! isCjk (*p))
        {
            piece += " ";
            continue;
        }
        if (c == '\n' || juce::CharacterFunctions::isWhitespace (c))
        {
            endPiece();
            pieces.add (juce::String::charToString (c == '\n' ? '\n' : ' '));
            continue;
        }
        if (isCjk (c) && ! closesLine (c))
            endPiece();
        piece += juce::String::charToString (c);
        const auto next = *p;
        if ((c == '-' || isCjk (c)) && ! closesLine (next))
            endPiece();
    }
    endPiece();

    juce::StringArray lines;
    juce::String line;
    bool pendingSpace = false, lineOpen = false;
    for (const auto& each : pieces)
    {
        if (each == "\n")
        {
            lines.add (line);
            line.clear();
            pendingSpace = lineOpen = false;
            continue;
        }
        if (each == " ")
        {
            pendingSpace = lineOpen;
            continue;
        }
        if (font.getStringWidthFloat (each) > width)
            return {};
        const auto joined = line + (pendingSpace ? " " : "") + each;
        if (! lineOpen || font.getStringWidthFloat (joined) <= width)
            line = lineOpen ? joined : each;
        else
        {
            lines.add (line);
            line = each;
        }
        lineOpen = true;
        pendingSpace = false;
    }
    if (lineOpen || lines.isEmpty())
        lines.add (line);
    return lines;
}

void drawWholeText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                    juce::Justification justification, int maxLines)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || area.isEmpty())
        return;
    const auto original = g.getCurrentFont();
    const auto width = (float) area.getWidth();
    // One line in a smaller font first, then lines wrapped at words, full size first.
    for (int attempt = 0; attempt < 12; ++attempt)
    {
        const bool oneLine = attempt < 6;
        const auto font = original.withHeight (original.getHeight() * (1.0f - 0.05f * (float) (attempt % 6)));
        const int linesThatFit = oneLine ? 1 : juce::jmax (1, juce::jmin (maxLines, (int) ((float) area.getHeight() / font.getHeight())));
        if (linesThatFit == 1 && ! oneLine)
            continue; // tried already
        juce::StringArray lines;
        if (oneLine && ! trimmed.containsAnyOf ("\r\n"))
        {
            // One measurement where a single line is all that is asked.
            if (font.getStringWidthFloat (trimmed) > width)
                continue;
            lines.add (trimmed);
        }
        else
        {
            lines = wrapAtWords (trimmed, font, width);
            if (lines.isEmpty() || lines.size() > linesThatFit)
                continue;
        }

        g.setFont (font);
        const auto lineHeight = font.getHeight();
        const auto block = lineHeight * (float) lines.size();
        auto top = (float) area.getY();
        if (justification.testFlags (juce::Justification::bottom))
            top = (float) area.getBottom() - block;
        else if (! justification.testFlags (juce::Justification::top))
            top += ((float) area.getHeight() - block) * 0.5f;
        const auto horizontal = juce::Justification (justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
        for (int i = 0; i < lines.size(); ++i)
            g.drawText (lines[i], juce::Rectangle<float> ((float) area.getX(), top + lineHeight * (float) i, width, lineHeight),
                        horizontal, false);
        g.setFont (original);
        return;
    }
    g.drawFittedText (trimmed, area, justification, maxLines, 0.0f);
}

void drawLabelWhole (juce::Graphics& g, juce::Label& label, juce::LookAndFeel& lookAndFeel)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    if (! label.isBeingEdited())
    {
        const auto font = lookAndFeel.getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        const auto area = lookAndFeel.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        drawWholeText (g, label.getText(), area, label.getJustificationType(),
                       juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())));
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }
    g.drawRect (label.getLocalBounds());
}

int comboBoxWidthForChoices (juce::ComboBox& box)
{
    const auto font = box.getLookAndFeel().getComboBoxFont (box);
    float widest = 0.0f;
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = std::max (widest, font.getStringWidthFloat (box.getItemText (i)));
    return (int) std::ceil (widest) + 8 + 26 + 10;
}

juce::Colour buttonStateColour (juce::Colour colour, bool highlighted, bool down, bool enabled)
{
    if (highlighted)
        colour = colour.brighter (0.1f);
    if (down)
        colour = colour.darker (0.14f);
    if (! enabled)
        colour = colour.withMultipliedAlpha (0.44f);
    return colour;
}

void drawHoverPressOutline (juce::Graphics& g, juce::Rectangle<float> rect, bool highlighted, bool down,
                            juce::Colour colour, float corner)
{
    if (! highlighted && ! down)
        return;

    g.setColour (colour.withAlpha (down ? 0.22f : 0.14f));
    g.drawRoundedRectangle (rect.expanded (0.5f), corner + 1.0f, down ? 1.4f : 1.0f);

    if (highlighted && ! down)
    {
        g.setColour (juce::Colours::white.withAlpha (0.055f));
        g.fillRoundedRectangle (insetClamped (rect, 1.0f), juce::jmax (corner - 1.0f, 1.0f));
    }
}

void syncButtonCursor (juce::Component& component)
{
    const auto cursor = component.getMouseCursor();

    if (component.isEnabled() && cursor == juce::MouseCursor::NormalCursor)
        component.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else if (! component.isEnabled() && cursor == juce::MouseCursor::PointingHandCursor)
        component.setMouseCursor (juce::MouseCursor::NormalCursor);
}

//==============================================================================
void ThinScrollBarLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                              bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool mouseDown)
{
    if (width <= 0 || height <= 0)
        return;

    // The rounded shapes go into a layer that is then copied at whole pixels: the renderer rounds an
    // anti-aliased shape differently where a clip edge cuts it, so a bar drawn directly would not
    // look the same after a narrow repaint across it (the playhead's strips) as after a full one.
    juce::Image layer (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics lg (layer);
        const float t = (mouseOver || mouseDown) ? 7.0f : 4.0f;
        const auto fw = (float) width, fh = (float) height;

        const auto track = vertical ? juce::Rectangle<float> (fw / 2 - t / 2, 0.0f, t, fh)
                                    : juce::Rectangle<float> (0.0f, fh / 2 - t / 2, fw, t);
        lg.setColour (juce::Colour (0xff2b2c31).withAlpha (0.55f));
        lg.fillRoundedRectangle (track, t / 2);

        const auto thumb = vertical ? juce::Rectangle<float> (track.getX(), (float) (thumbStart - y), t, (float) thumbSize)
                                    : juce::Rectangle<float> ((float) (thumbStart - x), track.getY(), (float) thumbSize, t);
        lg.setColour (P::textSoft.withAlpha (mouseDown ? 0.85f : (mouseOver ? 0.68f : 0.5f)));
        lg.fillRoundedRectangle (thumb, t / 2);
    }

    const juce::Graphics::ScopedSaveState state (g);
    g.setTiledImageFill (layer, x, y, 1.0f);
    g.fillRect (x, y, width, height);
}

ThinScrollBarLookAndFeel& ThinScrollBarLookAndFeel::shared()
{
    static ThinScrollBarLookAndFeel instance;
    static const bool paletteApplied = [] { applyThemePalette (instance); return true; }();
    juce::ignoreUnused (paletteApplied);
    return instance;
}

//==============================================================================
LookAndFeel::LookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::ColourScheme (P::backgroundWindow, P::backgroundWidget,
                                                                P::backgroundControl, P::outlineDefault,
                                                                P::textPrimary, P::focusRing, P::pureWhite,
                                                                P::backgroundSelected, P::pureWhite))
{
    applyThemePalette (*this);
}

juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (auto typeface = typefaceForUiLanguage (font))
        return typeface;

    if (auto typeface = typefaceForNamedFamily (font))
        return typeface;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                 bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool mouseDown)
{
    ThinScrollBarLookAndFeel::shared().drawScrollbar (g, bar, x, y, width, height, vertical, thumbStart, thumbSize,
                                                      mouseOver, mouseDown);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                        bool highlighted, bool down)
{
    syncButtonCursor (button);

    auto base = button.getToggleState() ? button.findColour (juce::TextButton::buttonOnColourId) : background;
    base = buttonStateColour (base, highlighted, down, button.isEnabled());

    const auto r = insetClamped (button.getLocalBounds().toFloat(), 0.5f);
    g.setColour (base);
    g.fillRoundedRectangle (r, 5.0f);

    g.setColour ((highlighted || button.hasKeyboardFocus (true)) ? P::focusRing : P::outlineDefault);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return uiFontExactHeight (juce::jlimit (12.0f, 15.0f, (float) buttonHeight * 0.38f), juce::Font::bold);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (disabledTextAlpha);

    g.setColour (colour);
    drawFittedLine (g, button.getButtonText(), button.getLocalBounds().reduced (7, 1), juce::Justification::centred);
}

void LookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    drawLabelWhole (g, label, *this);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    syncButtonCursor (button);

    const auto bounds = button.getLocalBounds();
    const int zone = juce::jmin (bounds.getWidth(), 26);
    const juce::Rectangle<float> box ((float) bounds.getX() + ((float) zone - 18.0f) / 2.0f,
                                      (float) bounds.getY() + ((float) bounds.getHeight() - 18.0f) / 2.0f, 18.0f, 18.0f);

    g.setColour (buttonStateColour (P::backgroundControl, highlighted, down, button.isEnabled()));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (highlighted ? P::focusRing : P::trackLine);
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, 17.0f, 17.0f, 4.0f, 1.0f);

    if (button.getToggleState())
    {
        auto tick = getTickShape (12.0f);
        const auto target = box.reduced (4.0f);
        tick.applyTransform (tick.getTransformToScaleToFit (target, true));
        g.setColour (button.findColour (button.isEnabled() ? juce::ToggleButton::tickColourId
                                                           : juce::ToggleButton::tickDisabledColourId));
        g.fillPath (tick);
    }

    auto textColour = button.findColour (juce::ToggleButton::textColourId);
    if (! button.isEnabled())
        textColour = textColour.withMultipliedAlpha (disabledTextAlpha);

    g.setColour (textColour);
    g.setFont (localizedUiFont (14.0f));
    drawFittedLine (g, button.getButtonText(),
                    { bounds.getX() + zone + 6, bounds.getY(), bounds.getWidth() - zone - 6, bounds.getHeight() },
                    juce::Justification::centredLeft);
}

void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f);
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (editor.hasKeyboardFocus (true) ? juce::TextEditor::focusedOutlineColourId
                                                                   : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f, 1.0f);
}

void LookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                            bool isOpen, bool isMouseOver)
{
    const auto c = area.getCentre();
    juce::Path chevron;
    chevron.startNewSubPath (c.x - 2.0f, c.y - 4.0f);
    chevron.lineTo (c.x + 2.0f, c.y);
    chevron.lineTo (c.x - 2.0f, c.y + 4.0f);

    if (isOpen)
        chevron.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi, c.x, c.y));

    g.setColour (isMouseOver ? P::pureWhite : P::textSoft);
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::AlertWindow* LookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent)
{
    auto* alert = juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                          associatedComponent);
    WindowPlacement::placeOverRequester (*alert, associatedComponent);
    return alert;
}

void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                juce::TextLayout& textLayout)
{
    const auto r = insetClamped (alert.getLocalBounds().toFloat(), 1.0f);
    g.setColour (P::backgroundWindow);
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (P::outlineDefault);
    g.drawRoundedRectangle (r, 10.0f, 1.0f);

    g.setColour (P::textPrimary);
    textLayout.draw (g, textArea.toFloat());
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (P::outlineDefault);
    g.drawRect (0, 0, width, height, 1);
}

void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                     const juce::String& text, const juce::String& shortcutKeyText,
                                     const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    const auto x = (float) area.getX(), y = (float) area.getY(), w = (float) area.getWidth(), h = (float) area.getHeight();
    float left = x + 8.0f;
    float width = w - 16.0f;

    if (isSeparator)
    {
        g.setColour (P::outlineDefault);
        g.fillRect (left, std::floor (y + h / 2.0f), juce::jmax (0.0f, width), 1.0f);
        return;
    }

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId).brighter (0.45f));
        g.fillRoundedRectangle (x + 3.0f, y + 1.0f, juce::jmax (0.0f, w - 6.0f), juce::jmax (0.0f, h - 2.0f), 4.0f);
        g.setColour (P::accentBase);
        g.fillRoundedRectangle (x + 3.0f, y + 5.0f, 2.5f, juce::jmax (0.0f, h - 10.0f), 1.25f);
    }

    auto colour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    if (! isActive)
        colour = colour.withMultipliedAlpha (disabledTextAlpha);

    // Icon zone at the left of the strip.
    const float iconZone = juce::jmin (width, 22.0f);
    const juce::Rectangle<float> iconArea (left + 3.0f, y + 3.0f, juce::jmax (0.0f, iconZone - 6.0f), juce::jmax (0.0f, h - 6.0f));

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred, isActive ? 1.0f : 0.45f);
    }
    else if (isTicked)
    {
        auto tick = getTickShape (12.0f);
        tick.applyTransform (tick.getTransformToScaleToFit (juce::Rectangle<float> (12.0f, 12.0f).withCentre (iconArea.getCentre()), true));
        g.setColour (colour);
        g.fillPath (tick);
    }

    left += iconZone;
    width -= iconZone;

    if (hasSubMenu)
    {
        const float zone = juce::jmin (juce::jmax (0.0f, width), 12.0f);
        const float xa = left + width - zone / 2.0f;
        const float yc = y + h / 2.0f;
        g.setColour (colour);
        strokeChevron (g, { xa - 2.0f, yc - 4.0f }, { xa + 2.0f, yc }, { xa - 2.0f, yc + 4.0f }, 1.5f);
        width -= zone;
    }

    auto font = getPopupMenuFont();

    if (shortcutKeyText.isNotEmpty())
    {
        const auto shortcutFont = font.withHeight (12.0f);
        const float zone = juce::jmin (juce::jmax (0.0f, width),
                                       (float) juce::roundToInt (shortcutFont.getStringWidthFloat (shortcutKeyText)) + 14.0f);
        g.setFont (shortcutFont);
        g.setColour (colour.withMultipliedAlpha (0.7f));
        g.drawText (shortcutKeyText, juce::Rectangle<float> (left + width - zone, y, zone, h), juce::Justification::centredRight, true);
        width -= zone;
    }

    g.setFont (font);
    g.setColour (colour);
    drawFittedLine (g, text, juce::Rectangle<float> (left, y, juce::jmax (0.0f, width), h).toNearestInt(),
                    juce::Justification::centredLeft);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return localizedUiFont (16.0f);
}

void LookAndFeel::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll (P::backgroundBar);
}

void LookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText,
                                   bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent&)
{
    if (isMouseOverItem || isMenuOpen)
    {
        g.setColour (P::backgroundSelected);
        g.fillRoundedRectangle (2.0f, 2.0f, juce::jmax (0.0f, (float) width - 4.0f), juce::jmax (0.0f, (float) height - 4.0f), 4.0f);
    }

    g.setColour (P::textPrimary);
    g.setFont (localizedUiFont (14.5f));
    drawFittedLine (g, itemText, { 8, 0, width - 16, height }, juce::Justification::centred);
}

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                juce::ComboBox& box)
{
    syncButtonCursor (box);

    const bool hovered = box.isMouseOver (true);
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);

    g.setColour (buttonStateColour (box.findColour (juce::ComboBox::backgroundColourId), hovered, isButtonDown, box.isEnabled()));
    g.fillRoundedRectangle (r, 5.0f);

    g.setColour (box.findColour (box.hasKeyboardFocus (true) ? juce::ComboBox::focusedOutlineColourId
                                                             : juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    auto arrow = box.findColour (juce::ComboBox::arrowColourId);
    if (! box.isEnabled())
        arrow = arrow.withMultipliedAlpha (disabledTextAlpha);

    const auto fw = (float) width, fh = (float) height;
    g.setColour (arrow);
    strokeChevron (g, { fw - 20.0f, fh / 2.0f - 2.0f }, { fw - 15.0f, fh / 2.0f + 3.0f }, { fw - 10.0f, fh / 2.0f - 2.0f }, 1.5f);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return uiFontExactHeight (juce::jlimit (12.0f, 15.0f, (float) box.getHeight() * 0.65f));
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (8, 1, box.getWidth() - 34, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                    float minPosition, float maxPosition, juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    auto thumbColour = slider.findColour (juce::Slider::thumbColourId);
    if (! slider.isEnabled())
        thumbColour = thumbColour.withMultipliedAlpha (disabledTextAlpha);

    const bool vertical = slider.isVertical();
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    const auto track = vertical ? juce::Rectangle<float> (fx + (fw - 4.0f) / 2.0f, fy, 4.0f, fh)
                                : juce::Rectangle<float> (fx, fy + (fh - 4.0f) / 2.0f, fw, 4.0f);

    g.setColour (P::outlineDefault);
    g.fillRoundedRectangle (track, 2.0f);

    const bool twoValue = style == juce::Slider::TwoValueVertical || style == juce::Slider::TwoValueHorizontal;
    const bool threeValue = style == juce::Slider::ThreeValueVertical || style == juce::Slider::ThreeValueHorizontal;

    juce::Rectangle<float> valuePart;

    if (twoValue || threeValue)
        valuePart = vertical ? juce::Rectangle<float> (track.getX(), maxPosition, 4.0f, juce::jmax (0.0f, minPosition - maxPosition))
                             : juce::Rectangle<float> (minPosition, track.getY(), juce::jmax (0.0f, maxPosition - minPosition), 4.0f);
    else
        valuePart = vertical ? juce::Rectangle<float> (track.getX(), position, 4.0f, juce::jmax (0.0f, track.getBottom() - position))
                             : juce::Rectangle<float> (track.getX(), track.getY(), juce::jmax (0.0f, position - track.getX()), 4.0f);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.fillRoundedRectangle (valuePart, 2.0f);

    g.setColour (thumbColour);
    const auto drawThumb = [&] (float pos)
    {
        if (vertical)
            g.fillRoundedRectangle (track.getCentreX() - 8.0f, pos - 3.0f, 16.0f, 6.0f, 2.0f);
        else
            g.fillRoundedRectangle (pos - 3.0f, track.getCentreY() - 8.0f, 6.0f, 16.0f, 2.0f);
    };

    if (twoValue || threeValue)
    {
        drawThumb (minPosition);
        drawThumb (maxPosition);
    }

    if (! twoValue)
        drawThumb (position);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (5.0f);
    const float radius = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;

    if (radius <= 0.0f)
        return;

    const auto c = area.getCentre();
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path range;
    range.addCentredArc (c.x, c.y, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (range, stroke);

    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    if (! slider.isEnabled())
        fill = fill.withMultipliedAlpha (disabledTextAlpha);

    juce::Path value;
    value.addCentredArc (c.x, c.y, radius, radius, 0.0f, startAngle, startAngle + position * (endAngle - startAngle), true);
    g.setColour (fill);
    g.strokePath (value, stroke);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
    g.setColour (P::backgroundWindow);
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (P::outlineDefault);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    g.setColour (P::textPrimary);
    g.setFont (localizedUiFont (13.0f));
    drawFittedLine (g, text, { 8, 4, width - 16, height - 8 }, juce::Justification::centredLeft, 8);
}

void LookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto active = button.getActiveArea();
    const juce::Rectangle<int> r (active.getX() + 1, active.getY() + 2, active.getWidth() - 2, active.getHeight() - 4);
    const bool front = button.isFrontTab();

    g.setColour (buttonStateColour (front ? P::backgroundSelected : P::backgroundSunken, isMouseOver, isMouseDown, button.isEnabled()));
    g.fillRoundedRectangle (r.toFloat(), 4.0f);
    g.setColour (P::outlineDefault);
    g.drawRoundedRectangle (r.toFloat(), 4.0f, 1.0f);

    if (front)
    {
        g.setColour (P::accentBase);
        g.fillRect ((float) r.getX() + 6.0f, (float) r.getBottom() - 2.0f, juce::jmax (0.0f, (float) r.getWidth() - 12.0f), 2.0f);
    }

    g.setColour (P::textPrimary);
    g.setFont (localizedUiFont (13.0f, front ? juce::Font::bold : juce::Font::plain));
    drawFittedLine (g, button.getButtonText(), { r.getX() + 8, r.getY(), r.getWidth() - 16, r.getHeight() }, juce::Justification::centred);
}

void LookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int width, int height, const juce::String& text,
                                             const juce::Justification& justification, juce::GroupComponent& group)
{
    g.setColour (group.findColour (juce::GroupComponent::outlineColourId));
    g.drawRoundedRectangle (0.5f, 12.0f, (float) width - 1.0f, juce::jmax (0.0f, (float) height - 12.5f), 5.0f, 1.0f);

    g.setColour (P::backgroundWindow);
    g.fillRect (8, 0, juce::jmax (0, width - 16), 24);

    g.setColour (group.findColour (juce::GroupComponent::textColourId));
    g.setFont (localizedUiFont (14.0f));
    drawFittedLine (g, text, { 12, 0, width - 24, 24 }, justification);
}

void LookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.fillAll (header.findColour (juce::TableHeaderComponent::backgroundColourId));
}

void LookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                         const juce::String& columnName, int, int width, int height,
                                         bool isMouseOver, bool isMouseDown, int columnFlags)
{
    if (isMouseOver || isMouseDown)
    {
        auto fill = P::backgroundHover;
        if (isMouseOver)
            fill = fill.brighter (0.1f);
        if (isMouseDown)
            fill = fill.darker (0.14f);
        g.setColour (fill);
        g.fillRect (0, 0, width, height);
    }

    g.setColour (header.findColour (juce::TableHeaderComponent::outlineColourId));
    g.fillRect (width - 1, 0, 1, height);

    g.setColour (header.findColour (juce::TableHeaderComponent::textColourId));

    int textWidth = width;
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        const int zone = juce::jmin (width, 18);
        const float xz = (float) width - (float) zone / 2.0f;
        const float h2 = (float) height / 2.0f;

        if (forwards)
            strokeChevron (g, { xz - 4.0f, h2 + 2.0f }, { xz, h2 - 2.0f }, { xz + 4.0f, h2 + 2.0f }, 1.5f);
        else
            strokeChevron (g, { xz - 4.0f, h2 - 2.0f }, { xz, h2 + 2.0f }, { xz + 4.0f, h2 - 2.0f }, 1.5f);

        textWidth -= zone;
    }

    g.setFont (localizedUiFont (13.0f, juce::Font::bold));
    drawFittedLine (g, columnName, { 8, 0, textWidth - 16, height }, juce::Justification::centredLeft);
}

void LookAndFeel::paintToolbarBackground (juce::Graphics& g, int, int, juce::Toolbar&)
{
    g.fillAll (P::backgroundBar);
}

void LookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                   const juce::String& textToShow)
{
    const auto bounds = juce::Rectangle<int> (0, 0, width, height).toFloat();
    g.setColour (bar.findColour (juce::ProgressBar::backgroundColourId));
    g.fillRoundedRectangle (bounds, 4.0f);

    juce::Rectangle<float> filled;

    if (progress >= 0.0 && progress <= 1.0)
    {
        filled = { 0.0f, 0.0f, (float) width * (float) progress, (float) height };
    }
    else
    {
        // Indeterminate: a quarter-width bar sweeping once every 1.6 s.
        const auto phase = (float) (juce::Time::getMillisecondCounter() % 1600) / 1600.0f;
        filled = { (float) width * 0.75f * phase, 0.0f, (float) width * 0.25f, (float) height };
    }

    g.setColour (bar.findColour (juce::ProgressBar::foregroundColourId));
    g.fillRoundedRectangle (filled, 4.0f);

    if (textToShow.isNotEmpty())
    {
        g.setColour (filled.contains (bounds.getCentre()) ? P::backgroundDeepest : P::textPrimary);
        g.setFont (localizedUiFont (13.0f));
        g.drawText (textToShow, bounds, juce::Justification::centred, true);
    }
}
juce::String localisedFileSize (const juce::String& description)
{
    const auto number = description.upToLastOccurrenceOf (" ", false, false);
    const auto unit = description.fromLastOccurrenceOf (" ", false, false);
    if (number.isEmpty() || ! number.containsOnly ("0123456789."))
        return description;

    juce::String shown;
    if (unit == "byte")       shown = uiText ("byte", "バイト");
    else if (unit == "bytes") shown = uiText ("bytes", "バイト");
    else if (unit == "KB")    shown = uiText ("KB", nullptr);
    else if (unit == "MB")    shown = uiText ("MB", nullptr);
    else if (unit == "GB")    shown = uiText ("GB", nullptr);
    else                      return description;
    return number + " " + shown;
}

juce::String localisedFileTime (const juce::String& description)
{
    // "%d %b '%y %H:%M": the month is the second word, in English whatever the locale.
    auto words = juce::StringArray::fromTokens (description, " ", {});
    if (words.size() != 4)
        return description;

    static const char* const months[][2] = {
        { "Jan", "1月" }, { "Feb", "2月" }, { "Mar", "3月" }, { "Apr", "4月" }, { "May", "5月" }, { "Jun", "6月" },
        { "Jul", "7月" }, { "Aug", "8月" }, { "Sep", "9月" }, { "Oct", "10月" }, { "Nov", "11月" }, { "Dec", "12月" },
    };
    for (const auto& month : months)
        if (words[1] == month[0])
        {
            words.set (1, uiText (month[0], month[1]));
            return words.joinIntoString (" ");
        }
    return description;
}

void LookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File& file,
                                      const juce::String& filename, juce::Image* icon,
                                      const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                                      bool isDirectory, bool isItemSelected, int itemIndex,
                                      juce::DirectoryContentsDisplayComponent& list)
{
    juce::LookAndFeel_V4::drawFileBrowserRow (g, width, height, file, filename, icon, localisedFileSize (fileSizeDescription),
                                              localisedFileTime (fileTimeDescription), isDirectory, isItemSelected,
                                              itemIndex, list);
}

void LookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* list,
                                              juce::FilePreviewComponent* preview, juce::ComboBox* pathBox,
                                              juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    juce::LookAndFeel_V4::layoutFileBrowserComponent (browser, list, preview, pathBox, filenameBox, goUpButton);
    if (filenameBox == nullptr)
        return;

    // The name field is where the chooser's keyboard focus starts, so a name or path typed at once
    // is the one used. The dialog window would keep the focus itself; not wanting it, it hands the
    // focus on to the first control in focus order, the name field. Keys the field does not use
    // (Escape) still reach the dialog.
    if (! filenameBox->isReadOnly())
    {
        if (filenameBox->getExplicitFocusOrder() == 0)
            filenameBox->setExplicitFocusOrder (1);
        if (auto* dialog = browser.findParentComponentOfClass<juce::FileChooserDialogBox>())
            dialog->setWantsKeyboardFocus (false);
    }

    // Opening, JUCE's Return on a typed path only shows the file's folder (with its name in the
    // field); a second Return there opens it, as the Open button does: a path naming an existing
    // file is taken at once.
    static const juce::Identifier takesPaths ("velmoraReturnTakesTypedPath");
    if (! browser.isSaveMode() && ! filenameBox->getProperties().contains (takesPaths) && filenameBox->onReturnKey != nullptr)
    {
        filenameBox->getProperties().set (takesPaths, true);
        filenameBox->onReturnKey = [field = filenameBox, &browser, showFolder = filenameBox->onReturnKey]
        {
            const auto typed = field->getText();
            const bool path = typed.containsChar (juce::File::getSeparatorChar());
            showFolder();
            if (path && browser.getRoot().getChildFile (field->getText()).existsAsFile())
                showFolder();
        };
    }

    // JUCE leaves the filename label 20 px left of the box, too narrow for "Fichier :" or
    // "ファイル:"; the box moves right until the label's text fits. The label, attached to the box,
    // follows it and takes the width its text needs (up to the box's left edge).
    for (auto* child : browser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getAttachedComponent() == filenameBox)
        {
            const auto border = getLabelBorderSize (*label);
            const int needed = (int) std::ceil (getLabelFont (*label).getStringWidthFloat (label->getText()) + 0.5f)
                               + border.getLeftAndRight() + 1;
            const int left = pathBox != nullptr ? pathBox->getX() : 20;
            auto box = filenameBox->getBounds();
            if (box.getX() - left < needed)
                filenameBox->setBounds (box.withLeft (juce::jmin (left + needed, box.getRight() - 40)));
            break;
        }
}
} // namespace Theme
