#include "ui/JapaneseLookAndFeel.h"
#include "ui/WindowPlacement.h"

#include "ui/Theme.h"

#include <cmath>

namespace
{
namespace P = Theme::Palette;

const juce::Identifier dialogMessageProperty ("dialogMessage");
const juce::Identifier flatPromptEditorProperty ("flatPromptEditor");
const juce::Identifier alertButtonIndexProperty ("alertButtonIndex");

constexpr int alertMargin = 24;
constexpr int alertButtonGap = 12;

bool isFlatPromptEditor (const juce::TextEditor& editor)
{
    return static_cast<bool> (editor.getProperties().getWithDefault (flatPromptEditorProperty, false));
}

juce::AlertWindow* enclosingAlert (juce::Component& component)
{
    return component.findParentComponentOfClass<juce::AlertWindow>();
}
} // namespace

JapaneseLookAndFeel::JapaneseLookAndFeel()
{
    setDefaultSansSerifTypefaceName (Theme::themeFontFamily);

    setColour (juce::TextButton::buttonColourId, P::backgroundControl);
    setColour (juce::TextButton::buttonOnColourId, P::backgroundSelected);
    setColour (juce::TextButton::textColourOffId, P::pureWhite);
    setColour (juce::TextButton::textColourOnId, P::pureWhite);
    setColour (juce::ComboBox::backgroundColourId, P::backgroundControl);
    setColour (juce::ComboBox::outlineColourId, P::outlineDefault);
    setColour (juce::ComboBox::textColourId, P::textPrimary);
    setColour (juce::PopupMenu::backgroundColourId, P::backgroundWidget);
    setColour (juce::PopupMenu::textColourId, P::pureWhite);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, P::backgroundSelected);
    setColour (juce::PopupMenu::highlightedTextColourId, P::pureWhite);
    setColour (juce::AlertWindow::backgroundColourId, P::backgroundWidget);
    setColour (juce::AlertWindow::textColourId, P::pureWhite);
    setColour (juce::AlertWindow::outlineColourId, P::trackLine);
    setColour (juce::ScrollBar::thumbColourId, P::textDisabled);
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x40bfbfc6));
    setColour (juce::TextEditor::highlightedTextColourId, P::pureWhite);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::CaretComponent::caretColourId, P::pureWhite);
}

//==============================================================================
JapaneseLookAndFeel::TitleBarButton::TitleBarButton (int buttonType)
    : juce::Button ("titlebar"), type (buttonType)
{
    setWantsKeyboardFocus (false);
}

void JapaneseLookAndFeel::TitleBarButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool isClose = type == juce::DocumentWindow::closeButton;

    if (highlighted || down)
    {
        if (isClose)
            g.setColour (juce::Colour (0xffe0402a).withAlpha (down ? 0.85f : 1.0f));
        else
            g.setColour (juce::Colours::white.withAlpha (down ? 0.05f : 0.085f));

        g.fillRect (getLocalBounds());
    }

    const auto c = getLocalBounds().toFloat().getCentre();
    juce::Path glyph;

    if (type == juce::DocumentWindow::minimiseButton)
    {
        glyph.startNewSubPath (c.x - 5.4f, c.y);
        glyph.lineTo (c.x + 5.4f, c.y);
    }
    else if (type == juce::DocumentWindow::maximiseButton)
    {
        auto* window = findParentComponentOfClass<juce::ResizableWindow>();

        if (window != nullptr && window->isFullScreen())
        {
            glyph.addRoundedRectangle (c.x - 5.4f, c.y - 2.4f, 8.8f, 8.8f, 1.5f);
            glyph.startNewSubPath (c.x - 3.4f, c.y - 4.4f);
            glyph.lineTo (c.x + 5.4f, c.y - 4.4f);
            glyph.lineTo (c.x + 5.4f, c.y + 2.4f);
        }
        else
        {
            glyph.addRoundedRectangle (c.x - 5.4f, c.y - 5.4f, 10.8f, 10.8f, 1.5f);
        }
    }
    else
    {
        glyph.startNewSubPath (c.x - 5.4f, c.y - 5.4f);
        glyph.lineTo (c.x + 5.4f, c.y + 5.4f);
        glyph.startNewSubPath (c.x + 5.4f, c.y - 5.4f);
        glyph.lineTo (c.x - 5.4f, c.y + 5.4f);
    }

    g.setColour (highlighted ? juce::Colours::white : P::textSoft);
    g.strokePath (glyph, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
namespace
{
// JUCE's layout breaks lines only at white space, so a word wider than the column (a file's full
// path in the overwrite question) would run past the window's edge. Such a word is broken after a
// path separator, or between two characters where it has none, so that it shows whole.
juce::String breakOverlongWords (const juce::String& text, const juce::Font& font, float width)
{
    juce::String result, word;
    const auto flush = [&]
    {
        if (font.getStringWidthFloat (word) <= width)
        {
            result << word;
            word.clear();
            return;
        }
        juce::String line;
        int breakAfter = 0; // characters of line up to its last separator
        for (auto p = word.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (line.isNotEmpty() && font.getStringWidthFloat (line + juce::String::charToString (c)) > width)
            {
                const int cut = breakAfter > 0 ? breakAfter : line.length();
                result << line.substring (0, cut) << "\n";
                line = line.substring (cut);
                breakAfter = 0;
            }
            line += juce::String::charToString (c);
            if (c == '/' || c == '\\')
                breakAfter = line.length();
        }
        result << line;
        word.clear();
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (juce::CharacterFunctions::isWhitespace (*p))
        {
            flush();
            result += juce::String::charToString (*p);
        }
        else
        {
            word += juce::String::charToString (*p);
        }
    }
    flush();
    return result;
}
} // namespace

juce::TextLayout JapaneseLookAndFeel::buildAlertLayout (const juce::String& title, const juce::String& message, float width)
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setLineSpacing (3.0f);
    text.append (title, getAlertWindowTitleFont(), P::pureWhite);
    const auto messageFont = getAlertWindowMessageFont();
    // Lines broken here as in the rest of the program (at spaces, after hyphens and beside CJK
    // characters): JUCE's layout would break a CJK sentence only at its spaces, leaving a number
    // before it alone on a line. A word wider than the column is broken within.
    const auto lines = Theme::wrapAtWords (message, messageFont, width - 1.0f);
    const auto shown = lines.isEmpty() ? breakOverlongWords (message, messageFont, width - 1.0f) : lines.joinIntoString ("\n");
    text.append ("\n\n" + shown, messageFont, P::textSoft);

    juce::TextLayout layout;
    layout.createLayout (text, width);
    return layout;
}

void JapaneseLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                         bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool mouseDown)
{
    const juce::Rectangle<float> bar ((float) x, (float) y, (float) width, (float) height);
    const float r1 = (float) juce::jmin (width, height) * 0.38f;

    g.setColour (P::backgroundDeepest.brighter (0.18f));
    g.fillRoundedRectangle (bar, r1);
    g.setColour (P::trackLine.withAlpha (0.72f));
    g.drawRoundedRectangle (bar.reduced (0.5f), r1, 1.0f);

    const float grow = (mouseOver || mouseDown) ? 1.0f : 0.0f;
    const auto thumb = vertical
        ? juce::Rectangle<float> ((float) x + 2.0f - grow, (float) thumbStart, juce::jmax (0.0f, (float) width - 4.0f + 2.0f * grow), (float) thumbSize)
        : juce::Rectangle<float> ((float) thumbStart, (float) y + 2.0f - grow, (float) thumbSize, juce::jmax (0.0f, (float) height - 4.0f + 2.0f * grow));
    const float r2 = (float) juce::jmin (width, height) * 0.36f;

    g.setColour (P::focusRing.withAlpha (mouseDown ? 1.0f : (mouseOver ? 0.88f : 0.7f)));
    g.fillRoundedRectangle (thumb, r2);
    g.setColour (juce::Colours::white.withAlpha (mouseOver ? 0.52f : 0.28f));
    g.drawRoundedRectangle (thumb.reduced (0.5f), r2, 1.0f);
}

void JapaneseLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                                bool highlighted, bool down)
{
    if (enclosingAlert (button) != nullptr)
    {
        const bool first = alertButtonIndex (button) == 0;
        const auto base = Theme::buttonStateColour (first ? P::textMuted : P::backgroundControl, highlighted, down, button.isEnabled());
        const auto r = button.getLocalBounds().toFloat().reduced (1.5f);

        g.setColour (base);
        g.fillRoundedRectangle (r, 6.0f);

        const bool focused = button.hasKeyboardFocus (true);
        g.setColour (focused ? P::pureWhite : P::outlineDefault);
        g.drawRoundedRectangle (r, 6.0f, focused ? 2.0f : 1.0f);
        return;
    }

    Theme::syncButtonCursor (button);

    const auto bounds = button.getLocalBounds().toFloat();

    if (bounds.getWidth() - 1.0f <= 2.0f || bounds.getHeight() - 1.0f <= 2.0f)
        return;

    auto r = bounds.reduced (0.5f);

    if (down)
        r = r.withY (r.getY() + 1.0f).withHeight (r.getHeight() - 1.0f);

    auto base = button.getToggleState() ? findColour (juce::TextButton::buttonOnColourId) : background;
    base = Theme::buttonStateColour (base, highlighted, down, button.isEnabled());

    Theme::drawHoverPressOutline (g, r, highlighted, down, P::focusRing, 5.0f);

    g.setGradientFill (juce::ColourGradient::vertical (base.brighter (0.045f), r.getY(), base.darker (0.13f), r.getBottom()));
    g.fillRoundedRectangle (r, 5.0f);

    g.setColour (juce::Colours::white.withAlpha (highlighted ? 0.1f : 0.055f));
    g.fillRect (r.getX() + 5.0f, r.getY() + 1.0f, juce::jmax (0.0f, r.getWidth() - 10.0f), 1.0f);

    g.setColour ((highlighted || button.getToggleState()) ? P::textMuted.withAlpha (0.4f) : juce::Colours::white.withAlpha (0.075f));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
}

juce::Font JapaneseLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return Theme::themeFont (juce::jlimit (12.0f, 15.0f, (float) buttonHeight * 0.38f), juce::Font::bold);
}

void JapaneseLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    if (enclosingAlert (button) == nullptr)
    {
        Theme::LookAndFeel::drawButtonText (g, button, highlighted, down);
        return;
    }

    auto colour = alertButtonIndex (button) == 0 ? P::backgroundDeepest : P::pureWhite;
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    g.setColour (colour);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (10, 2), juce::Justification::centred, 1, 0.0f);
}

void JapaneseLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const bool flat = isFlatPromptEditor (editor);
    const bool hovered = editor.isMouseOver (true);
    const bool focused = editor.hasKeyboardFocus (true);

    auto base = editor.findColour (juce::TextEditor::backgroundColourId);

    if (! flat)
    {
        if (hovered)
            base = base.brighter (0.1f);
        if (! editor.isEnabled())
            base = base.withMultipliedAlpha (0.44f);
    }

    g.setColour (base);
    g.fillRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f);

    if (! flat && (focused || hovered))
    {
        g.setColour (P::focusRing.withAlpha (focused ? 0.1f : 0.055f));
        g.fillRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, (float) width - 3.0f), juce::jmax (0.0f, (float) height - 3.0f), 4.0f);
    }
}

void JapaneseLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (isFlatPromptEditor (editor))
        return;

    const juce::Rectangle<float> r (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);

    if (editor.hasKeyboardFocus (true))
    {
        g.setColour (P::focusRing.withAlpha (0.58f));
        g.drawRoundedRectangle (r, 5.0f, 1.4f);
    }
    else if (editor.isMouseOver (true))
    {
        g.setColour (P::focusRing.withAlpha (0.34f));
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
    }
    else
    {
        g.setColour (P::outlineDefault);
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
    }
}

//==============================================================================
int JapaneseLookAndFeel::alertButtonIndex (const juce::Button& button)
{
    return static_cast<int> (button.getProperties().getWithDefault (alertButtonIndexProperty, -1));
}

juce::Array<int> JapaneseLookAndFeel::getWidthsForTextButtons (juce::AlertWindow& alert, const juce::Array<juce::TextButton*>& buttons)
{
    // The alert hands its buttons over in the order they were added: remember each one's index,
    // which the drawing and the layout below need and AlertWindow does not expose.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->getProperties().set (alertButtonIndexProperty, i);

    return Theme::LookAndFeel::getWidthsForTextButtons (alert, buttons);
}

juce::AlertWindow* JapaneseLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                          const juce::String& button1, const juce::String& button2,
                                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                                          int numButtons, juce::Component* associatedComponent)
{
    auto* alert = Theme::LookAndFeel::createAlertWindow (title, message, button1, button2, button3, iconType,
                                                        numButtons, associatedComponent);
    alert->getProperties().set (dialogMessageProperty, message);

    juce::Array<juce::TextButton*> buttons;

    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (alertButtonIndex (*button) >= 0)
                buttons.add (button);

    if (buttons.size() != numButtons)
    {
        // The alert measured its buttons with another look-and-feel: match them by caption instead.
        buttons.clear();
        const juce::String captions[] = { button1, button2, button3 };

        for (int i = 0; i < juce::jmin (numButtons, 3); ++i)
            for (auto* child : alert->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    if (button->getName() == captions[i] && ! buttons.contains (button))
                    {
                        button->getProperties().set (alertButtonIndexProperty, i);
                        buttons.add (button);
                        break;
                    }
    }

    std::sort (buttons.begin(), buttons.end(), [] (auto* a, auto* b) { return alertButtonIndex (*a) < alertButtonIndex (*b); });

    const auto buttonFont = getAlertWindowFont();
    const int buttonHeight = getAlertWindowButtonHeight();
    int buttonsWidth = 2 * alertMargin;

    for (auto* button : buttons)
    {
        const int width = juce::jmax ((int) std::ceil (buttonFont.getStringWidthFloat (button->getButtonText())) + 32, 96);
        button->setSize (width, buttonHeight);
        buttonsWidth += width + alertButtonGap;
    }

    const int titleWidth = juce::jlimit (420, 600, (int) std::ceil (getAlertWindowTitleFont().getStringWidthFloat (title)) + 56);
    const int width = juce::jmax (buttonsWidth, titleWidth);
    const auto layout = buildAlertLayout (title, message, (float) (width - 2 * alertMargin));
    const int height = (int) std::ceil (layout.getHeight()) + 110;

    alert->setSize (width, height);
    WindowPlacement::placeOverRequester (*alert, associatedComponent);

    // JUCE's invisible message label (read by screen readers) keeps the text area of JUCE's own,
    // larger layout: it would stick out of the resized window.
    for (auto* child : alert->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setBounds (alertMargin, alertMargin, width - 2 * alertMargin,
                              juce::jmin ((int) std::ceil (layout.getHeight()), height - 2 * alertMargin));

    int x = width - alertMargin;

    for (auto* button : buttons)
    {
        x -= button->getWidth();
        button->setTopLeftPosition (x, height - button->getHeight() - alertMargin);
        x -= alertButtonGap;
    }

    return alert;
}

void JapaneseLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                        juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour (P::backgroundWindow);
    g.fillRoundedRectangle (bounds.reduced (1.0f), 10.0f);
    g.setColour (P::outlineDefault);
    g.drawRoundedRectangle (bounds.reduced (1.5f), 10.0f, 1.0f);

    const auto width = (float) alert.getWidth();

    if (alert.getProperties().contains (dialogMessageProperty))
    {
        const auto message = alert.getProperties()[dialogMessageProperty].toString();
        const auto layout = buildAlertLayout (alert.getName(), message, width - 2.0f * alertMargin);
        layout.draw (g, { (float) alertMargin, (float) alertMargin, width - 2.0f * alertMargin, layout.getHeight() });
        return;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, { 20.0f, 24.0f, width - 40.0f, textLayout.getHeight() });
}

juce::Font JapaneseLookAndFeel::getAlertWindowTitleFont()   { return Theme::themeFont (19.0f, juce::Font::bold); }
juce::Font JapaneseLookAndFeel::getAlertWindowMessageFont() { return Theme::themeFont (15.0f); }
juce::Font JapaneseLookAndFeel::getAlertWindowFont()        { return Theme::themeFont (14.0f); }

//==============================================================================
void JapaneseLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (juce::Colour (0xff343439));
    g.drawRect (0, 0, width, height, 1);
}

void JapaneseLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                     int& idealWidth, int& idealHeight)
{
    Theme::LookAndFeel::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);

    if (isSeparator)
    {
        idealHeight = juce::jmax (idealHeight, 10);
        return;
    }

    // A menu that asks for a standard item height gets it; others fit the font.
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight
                                             : juce::jmax ((int) std::ceil (getPopupMenuFont().getHeight() + 14.0f), 34);
    idealWidth += 18;
}

void JapaneseLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                        juce::ComboBox& box)
{
    Theme::syncButtonCursor (box);

    const bool hovered = box.isMouseOver (true);
    const auto r = isButtonDown ? juce::Rectangle<float> (0.5f, 1.5f, (float) width - 1.0f, (float) height - 2.0f)
                                : juce::Rectangle<float> (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);

    Theme::drawHoverPressOutline (g, r, hovered, isButtonDown, P::focusRing, 5.0f);

    g.setColour (Theme::buttonStateColour (box.findColour (juce::ComboBox::backgroundColourId), hovered, isButtonDown, box.isEnabled()));
    g.fillRoundedRectangle (r, 5.0f);

    g.setColour ((hovered || box.hasKeyboardFocus (false)) ? P::focusRing.withAlpha (0.42f) : box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, hovered ? 1.25f : 1.0f);

    const float xc = r.getRight() - 16.0f, yc = r.getCentreY();
    juce::Path chevron;
    chevron.startNewSubPath (xc - 5.0f, yc - 2.0f);
    chevron.lineTo (xc, yc + 3.0f);
    chevron.lineTo (xc + 5.0f, yc - 2.0f);
    g.setColour ((hovered || isButtonDown) ? P::pureWhite : P::textPrimary);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font JapaneseLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Theme::themeFont (13.0f);
}

//==============================================================================
void JapaneseLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width, int height,
                                                      int, int, const juce::Image*, bool)
{
    g.setColour (juce::Colour (0xff0f0f10));
    g.fillRect (0, 0, width, height);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.fillRect (0, height - 1, width, 1);

    g.setColour (P::textSoft);
    g.setFont (Theme::themeFont (13.0f));
    Theme::drawWholeText (g, window.getName(), juce::Rectangle<int> (14, 0, width - 164, height), juce::Justification::centredLeft, 1);
}

juce::Button* JapaneseLookAndFeel::createDocumentWindowButton (int buttonType)
{
    return new TitleBarButton (buttonType);
}

void JapaneseLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                                         int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                                         juce::Button* closeButton, bool)
{
    int right = titleBarX + titleBarW;

    for (auto* button : { closeButton, maximiseButton, minimiseButton })
    {
        if (button == nullptr)
            continue;

        right -= titleBarButtonWidth;
        button->setBounds (right, titleBarY, titleBarButtonWidth, titleBarH);
    }
}
