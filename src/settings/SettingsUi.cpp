#include "settings/SettingsUi.h"

#include "core/SettingsFile.h"
#include "settings/AccountSettingsPage.h"
#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"
#include "ui/WindowPlacement.h"

#include <cmath>

namespace
{
const juce::Colour windowBackground { 0xff0e0e10 };
const juce::Colour panelBackground { 0xff151517 };
const juce::Colour divider { 0xff2b2b2f };
const juce::Colour accentGrey { 0xff96969b };
const juce::Colour white { 0xffffffff };
const juce::Colour normalText { 0xfff2f2f3 };
const juce::Colour fieldBackground { 0xff1b1b1e };

bool isVerticalBar (const juce::TabBarButton& button)
{
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    return orientation == juce::TabbedButtonBar::TabsAtLeft || orientation == juce::TabbedButtonBar::TabsAtRight;
}

bool mouseOverOrChild (juce::Component& component)
{
    return component.isMouseOver (true);
}

bool focusInOrChild (juce::Component& component)
{
    return component.hasKeyboardFocus (true);
}
} // namespace

//==============================================================================
ScrollableSettingsPage::ScrollableSettingsPage (std::unique_ptr<juce::Component> page, int height, ShownCallback shown)
    : content (std::move (page)), contentHeight (height), onShown (std::move (shown))
{
    jassert (content != nullptr);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.setViewedComponent (content.get(), false);
    addAndMakeVisible (viewport);
}

ScrollableSettingsPage::~ScrollableSettingsPage()
{
    viewport.setViewedComponent (nullptr, false);
}

void ScrollableSettingsPage::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (windowBackground);
    g.setColour (panelBackground);
    g.fillRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, 8.0f);
    g.setColour (divider);
    g.drawRoundedRectangle (2.5f, 2.5f, w - 5.0f, h - 5.0f, 8.0f, 1.0f);
}

void ScrollableSettingsPage::resized()
{
    viewport.setBounds (getLocalBounds());
    const int available = getWidth() - viewport.getScrollBarThickness();
    const int width = available < 2 ? 1 : available;
    // The account page's two views differ in height; it says what it needs at this width.
    const auto* account = dynamic_cast<const AccountSettingsPage*> (content.get());
    const int height = account != nullptr ? account->getPreferredHeight (width) : contentHeight;
    content->setBounds (0, 0, width, juce::jmax (height, getHeight()));
}

void ScrollableSettingsPage::visibilityChanged() { postShownIfNeeded(); }

void ScrollableSettingsPage::parentHierarchyChanged() { postShownIfNeeded(); }

void ScrollableSettingsPage::postShownIfNeeded()
{
    // The account page refreshes its sign-in each time its tab comes to the screen.
    if (! isVisible() || shownPending || (onShown == nullptr && dynamic_cast<AccountSettingsPage*> (content.get()) == nullptr))
        return;

    shownPending = true;
    juce::WeakReference<ScrollableSettingsPage> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        auto* frame = weak.get();
        if (frame == nullptr)
            return;
        frame->shownPending = false;
        if (! frame->isShowing())
            return;
        if (frame->onShown != nullptr)
            frame->onShown (*frame->content);
        else if (auto* account = dynamic_cast<AccountSettingsPage*> (frame->content.get()))
            account->refreshIfSignedIn();
    });
}

//==============================================================================
void WheelIgnoringComboBox::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (auto* parent = getParentComponent())
        parent->mouseWheelMove (event.getEventRelativeTo (parent), wheel);
}

//==============================================================================
namespace SettingsUi
{
SettingsLookAndFeel::SettingsLookAndFeel()
{
    Theme::applyThemePalette (*this);
    setDefaultSansSerifTypefaceName (Theme::themeFontFamily);

    setColour (juce::Label::textColourId, normalText);
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff27272b));
    setColour (juce::TextButton::textColourOffId, white);
    setColour (juce::ComboBox::backgroundColourId, fieldBackground);
    setColour (juce::ComboBox::outlineColourId, divider);
    setColour (juce::ComboBox::textColourId, white);
    setColour (juce::PopupMenu::backgroundColourId, panelBackground);
    setColour (juce::PopupMenu::textColourId, white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff232326));
    setColour (juce::PopupMenu::highlightedTextColourId, white);
    setColour (juce::TabbedButtonBar::tabTextColourId, normalText);
    setColour (juce::TabbedButtonBar::frontTextColourId, white);
    setColour (juce::TabbedButtonBar::tabOutlineColourId, divider);
    setColour (juce::TabbedButtonBar::frontOutlineColourId, accentGrey);
    setColour (juce::ScrollBar::thumbColourId, accentGrey);
    setColour (juce::GroupComponent::textColourId, normalText);
    setColour (juce::GroupComponent::outlineColourId, divider);
}

juce::Typeface::Ptr SettingsLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (auto typeface = Theme::typefaceForUiLanguage (font))
        return typeface;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font SettingsLookAndFeel::getLabelFont (juce::Label& label)
{
    // A label given a font of its own (a theme font, or a named face such as the Latin interface
    // font) keeps it; one still on JUCE's default font gets the body font.
    const auto font = label.getFont();
    return font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName() ? themeFont (18.0f) : font;
}
juce::Font SettingsLookAndFeel::getComboBoxFont (juce::ComboBox&) { return themeFont (18.0f); }
juce::Font SettingsLookAndFeel::getPopupMenuFont() { return themeFont (18.0f); }

juce::Font SettingsLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return themeFont (juce::jlimit (16.0f, 18.0f, (float) buttonHeight * 0.42f), juce::Font::bold);
}

void SettingsLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                     int& idealWidth, int& idealHeight)
{
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    if (isSeparator)
    {
        idealHeight = juce::jmax (idealHeight, 10);
        return;
    }
    idealHeight = juce::jmax (36, (int) std::ceil (getPopupMenuFont().getHeight() + 14.0f));
    idealWidth += 18;
}

juce::AlertWindow* SettingsLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                                          const juce::String& button2, const juce::String& button3,
                                                          juce::MessageBoxIconType iconType, int numButtons,
                                                          juce::Component* associatedComponent)
{
    auto* alert = juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                          associatedComponent);
    WindowPlacement::placeOverRequester (*alert, associatedComponent);
    return alert;
}

int SettingsLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int)
{
    if (isVerticalBar (button))
        return 52;
    return juce::roundToInt (themeFont (18.0f, juce::Font::bold).getStringWidthFloat (button.getButtonText()) + 48.0f);
}

void SettingsLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                         bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                         bool isMouseOver, bool isMouseDown)
{
    const auto smaller = (float) juce::jmin (width, height);
    g.setColour (windowBackground.brighter (0.2f));
    g.fillRoundedRectangle ((float) x, (float) y, (float) width, (float) height, smaller * 0.38f);

    if (thumbSize <= 0)
        return;
    juce::Rectangle<float> thumb = isScrollbarVertical
                                       ? juce::Rectangle<float> ((float) x + 2.0f, (float) thumbStartPosition, (float) width - 4.0f, (float) thumbSize)
                                       : juce::Rectangle<float> ((float) thumbStartPosition, (float) y + 2.0f, (float) thumbSize, (float) height - 4.0f);
    g.setColour (accentGrey.withAlpha (isMouseDown ? 0.95f : (isMouseOver ? 0.82f : 0.68f)));
    g.fillRoundedRectangle (thumb, smaller * 0.36f);
}

void SettingsLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                                bool highlighted, bool down)
{
    auto r = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax ((float) button.getWidth() - 1.0f, 0.0f),
                                     juce::jmax ((float) button.getHeight() - 1.0f, 0.0f));
    if (r.getWidth() <= 2.0f || r.getHeight() <= 2.0f)
        return;
    if (down)
        r = r.translated (0.0f, 1.0f).withTrimmedBottom (1.0f);

    const auto fill = Theme::buttonStateColour (colour, highlighted, down, button.isEnabled());
    Theme::drawHoverPressOutline (g, r, highlighted, down, accentGrey, 6.0f);
    g.setColour (fill);
    g.fillRoundedRectangle (r, 6.0f);

    const auto outline = r.translated (0.5f, 0.5f).withSizeKeepingCentre (r.getWidth() - 1.0f, r.getHeight() - 1.0f);
    if (highlighted)
    {
        g.setColour (accentGrey.withAlpha (0.55f));
        g.drawRoundedRectangle (outline, 6.0f, 1.25f);
    }
    else
    {
        g.setColour (divider);
        g.drawRoundedRectangle (outline, 6.0f, 1.0f);
    }
}

void SettingsLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    Theme::drawLabelWhole (g, label, *this);
}

// JUCE's standard caption placement, drawn whole.
void SettingsLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    if (textWidth > 0)
        Theme::drawWholeText (g, button.getButtonText(), { leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2 },
                              juce::Justification::centred, 2);
}

void SettingsLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const int w = button.getWidth(), h = button.getHeight();
    const int column = juce::jmin (w, 26);
    const float boxX = (float) (column - 20) / 2.0f, boxY = (float) (h - 20) / 2.0f;
    const float k = button.isEnabled() ? 1.0f : 0.45f;

    auto boxFill = fieldBackground;
    if (highlighted)
        boxFill = boxFill.brighter (0.1f);
    if (down)
        boxFill = boxFill.darker (0.14f);
    if (! button.isEnabled())
        boxFill = boxFill.withMultipliedAlpha (0.44f);
    g.setColour (boxFill.withMultipliedAlpha (k));
    g.fillRoundedRectangle (boxX, boxY, 20.0f, 20.0f, 4.0f);

    g.setColour ((highlighted ? accentGrey : divider).withMultipliedAlpha (k));
    g.drawRoundedRectangle (boxX + 0.5f, boxY + 0.5f, 19.0f, 19.0f, 4.0f, 1.1f);

    if (button.getToggleState())
    {
        juce::Path tick;
        tick.startNewSubPath (boxX + 4.0f, boxY + 10.0f);
        tick.lineTo (boxX + 9.0f, boxY + 15.0f);
        tick.lineTo (boxX + 16.0f, boxY + 5.0f);
        g.setColour (juce::Colour (0xffc9c9cd).withMultipliedAlpha (k));
        g.strokePath (tick, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour ((button.getToggleState() ? white : normalText).withMultipliedAlpha (k));
    g.setFont (themeFont (18.0f));
    Theme::drawWholeText (g, button.getButtonText(), juce::Rectangle<int> (column + 8, 0, juce::jmax (0, w - column - 8), h),
                          juce::Justification::centredLeft, 1);
}

void SettingsLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    auto colour = editor.findColour (juce::TextEditor::backgroundColourId);
    const bool over = mouseOverOrChild (editor);
    if (over)
        colour = colour.brighter (0.1f);
    if (! editor.isEnabled())
        colour = colour.withMultipliedAlpha (0.44f);
    g.setColour (colour);
    g.fillRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 6.0f);

    const auto inner = juce::Rectangle<float> (1.5f, 1.5f, juce::jmax ((float) width - 3.0f, 0.0f), juce::jmax ((float) height - 3.0f, 0.0f));
    if (focusInOrChild (editor))
    {
        g.setColour (accentGrey.withAlpha (0.12f));
        g.fillRoundedRectangle (inner, 5.0f);
    }
    else if (over)
    {
        g.setColour (accentGrey.withAlpha (0.06f));
        g.fillRoundedRectangle (inner, 5.0f);
    }
}

void SettingsLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto r = juce::Rectangle<float> (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
    if (focusInOrChild (editor))
    {
        g.setColour (accentGrey.withAlpha (0.72f));
        g.drawRoundedRectangle (r, 6.0f, 1.5f);
    }
    else if (mouseOverOrChild (editor))
    {
        g.setColour (accentGrey.withAlpha (0.4f));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }
    else
    {
        g.setColour (divider);
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }
}

void SettingsLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                        juce::ComboBox& box)
{
    const bool over = mouseOverOrChild (box);
    auto colour = box.findColour (juce::ComboBox::backgroundColourId);
    if (over)
        colour = colour.brighter (0.1f);
    if (isButtonDown)
        colour = colour.darker (0.14f);
    if (! box.isEnabled())
        colour = colour.withMultipliedAlpha (0.44f);

    auto r = isButtonDown ? juce::Rectangle<float> (0.5f, 1.5f, (float) width - 1.0f, juce::jmax ((float) height - 2.0f, 0.0f))
                          : juce::Rectangle<float> (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
    Theme::drawHoverPressOutline (g, r, over, isButtonDown, accentGrey, 6.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (r, 6.0f);

    const auto outline = r.translated (0.5f, 0.5f).withSizeKeepingCentre (r.getWidth() - 1.0f, r.getHeight() - 1.0f);
    if (over)
    {
        g.setColour (accentGrey.withAlpha (0.55f));
        g.drawRoundedRectangle (outline, 6.0f, 1.25f);
    }
    else if (box.hasKeyboardFocus (false))
    {
        g.setColour (accentGrey.withAlpha (0.55f));
        g.drawRoundedRectangle (outline, 6.0f, 1.0f);
    }
    else
    {
        g.setColour (box.findColour (juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (outline, 6.0f, 1.0f);
    }

    const float tipX = r.getRight() - 18.0f, cy = r.getCentreY();
    juce::Path arrow;
    arrow.startNewSubPath (tipX - 5.0f, cy - 2.0f);
    arrow.lineTo (tipX, cy + 3.0f);
    arrow.lineTo (tipX + 5.0f, cy - 2.0f);
    g.setColour (over || isButtonDown ? white : normalText);
    g.strokePath (arrow, juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void SettingsLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const bool vertical = isVerticalBar (button);
    const bool front = button.isFrontTab();
    auto area = button.getActiveArea().toFloat();
    area = area.withY (area.getY() + 2.0f).withHeight (juce::jmax (0.0f, area.getHeight() - 4.0f));
    if (! vertical)
        area = area.withX (area.getX() + 1.0f).withWidth (juce::jmax (0.0f, area.getWidth() - 2.0f));
    if (isMouseDown)
        area = area.translated (0.0f, 1.0f);

    juce::Colour fill = front ? juce::Colour (0xff232326) : (vertical ? juce::Colour (0x00000000) : juce::Colour (0xff171719));
    if (! front && isMouseOver)
        fill = juce::Colour (0xff171719).brighter (vertical ? 0.1f : 0.08f);
    if (isMouseDown)
        fill = fill.darker (0.1f);
    const float corner = vertical ? 2.0f : 6.0f;
    if (! fill.isTransparent())
    {
        g.setColour (fill);
        g.fillRoundedRectangle (area, corner);
    }

    auto textColour = normalText;
    const auto outline = area.translated (0.5f, 0.5f).withSizeKeepingCentre (area.getWidth() - 1.0f, area.getHeight() - 1.0f);
    if (front)
    {
        g.setColour (vertical ? juce::Colour (0xffa87c46).withAlpha (0.08f) : accentGrey.withAlpha (0.16f));
        g.fillRoundedRectangle (area.reduced (1.0f), corner - 1.0f);
        if (vertical)
        {
            g.setColour (juce::Colour (0xfff3c489));
            g.fillRoundedRectangle (area.getX(), area.getY() + 1.0f, 4.0f, area.getHeight() - 2.0f, 1.0f);
            textColour = juce::Colour (0xfff3c489);
        }
        else
        {
            g.setColour (accentGrey.withAlpha (0.72f));
            g.drawRoundedRectangle (outline, corner, 1.4f);
            textColour = white;
        }
    }
    else if (! vertical)
    {
        g.setColour (divider);
        g.drawRoundedRectangle (outline, corner, 1.0f);
    }

    g.setColour (textColour);
    g.setFont (front ? themeFont (18.0f, juce::Font::bold) : themeFont (17.0f));
    if (vertical)
        Theme::drawWholeText (g, button.getButtonText(), area.withTrimmedLeft (18.0f).toNearestInt(),
                              juce::Justification::centredLeft, 1);
    else
        Theme::drawWholeText (g, button.getButtonText(), area.toNearestInt(), juce::Justification::centred, 1);
}

//==============================================================================
void stylePageTitle (juce::Label& label)
{
    label.setFont (themeFont (26.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, white);
}

void styleSectionHeading (juce::Label& label)
{
    label.setFont (themeFont (20.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, white);
}

void styleFieldLabel (juce::Label& label)
{
    label.setFont (themeFont (18.0f));
    label.setColour (juce::Label::textColourId, normalText);
}

void styleBodyLabel (juce::Label& label)
{
    label.setFont (themeFont (17.0f));
    label.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
}

void styleSettingsCombo (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1b1b1e));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff2b2b2f));
}

void styleSettingsButton (juce::TextButton& button, juce::Colour colour, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, colour);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
}

void styleTextEditor (juce::TextEditor& editor, const juce::String& placeholder)
{
    editor.setFont (themeFont (18.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, fieldBackground);
    editor.setColour (juce::TextEditor::textColourId, white);
    editor.setColour (juce::TextEditor::outlineColourId, divider);
    if (placeholder.isNotEmpty())
        editor.setTextToShowWhenEmpty (placeholder, juce::Colour (0xffdbdbdf));
    if (! editor.isMultiLine())
    {
        editor.setJustification (juce::Justification::centredLeft);
        editor.setIndents (10, 0);
    }
}

int captionWidth (juce::TextButton& button, int height)
{
    const auto font = button.getLookAndFeel().getTextButtonFont (button, height);
    // JUCE's caption indents: at most 0.6 of the font height on each side.
    return (int) std::ceil (font.getStringWidthFloat (button.getButtonText())) + 2 * juce::roundToInt (font.getHeight() * 0.6f) + 4;
}

int textWidth (juce::Label& label)
{
    auto& lookAndFeel = label.getLookAndFeel();
    const auto border = lookAndFeel.getLabelBorderSize (label);
    return (int) std::ceil (lookAndFeel.getLabelFont (label).getStringWidthFloat (label.getText())) + border.getLeftAndRight() + 2;
}

int toggleWidth (juce::ToggleButton& toggle)
{
    // SettingsLookAndFeel::drawToggleButton: a 26 column for the box, the text 8 after it.
    return (int) std::ceil (themeFont (18.0f).getStringWidthFloat (toggle.getButtonText())) + 26 + 8 + 2;
}

int placeholderWidth (juce::TextEditor& editor)
{
    return (int) std::ceil (editor.getFont().getStringWidthFloat (editor.getTextToShowWhenEmpty()))
           + 2 * editor.getLeftIndent() + editor.getBorder().getLeftAndRight() + 4;
}

void paintCard (juce::Graphics& g, juce::Rectangle<int> bounds, juce::Colour accent)
{
    const auto x = (float) bounds.getX(), y = (float) bounds.getY();
    const auto w = (float) bounds.getWidth(), h = (float) bounds.getHeight();
    const juce::Rectangle<float> card (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f);

    g.setColour (juce::Colour (0xff1a1a1c));
    g.fillRoundedRectangle (card, 7.0f);
    g.setColour (white.withAlpha (0.045f));
    g.drawLine (x + 8.0f, y + 1.0f, x + w - 8.0f, y + 1.0f);
    g.setColour (divider);
    g.drawRoundedRectangle (card, 7.0f, 1.0f);

    if (! accent.isTransparent())
    {
        g.setColour (accent.withAlpha (0.9f));
        g.fillRoundedRectangle (x + 2.0f, y + 7.5f, 3.0f, h - 15.0f, 1.5f);
    }
}

//==============================================================================
std::unique_ptr<juce::PropertiesFile> openSettingsForReading()
{
    return std::make_unique<SettingsFile> (createSettingsFileOptions());
}

std::unique_ptr<juce::PropertiesFile> openSettingsForWriting()
{
    auto options = createSettingsFileOptions();
    options.millisecondsBeforeSaving = 200;
    return std::make_unique<SettingsFile> (options);
}

void writeSettings (const std::function<void (juce::PropertiesFile&)>& fn)
{
    auto settings = openSettingsForWriting();
    fn (*settings);
    savePropertiesIfNeeded (*settings);
}
} // namespace SettingsUi
