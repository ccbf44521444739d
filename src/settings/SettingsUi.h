#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The shared pieces of the settings window's pages: the scrolling page frame, the combo box that
// passes the wheel on, the window's look-and-feel and the styling functions. Message thread.

// One tab's scrolling frame around a settings page, which it owns.
class ScrollableSettingsPage final : public juce::Component
{
public:
    using ShownCallback = std::function<void (juce::Component&)>;

    ScrollableSettingsPage (std::unique_ptr<juce::Component> page, int contentHeight, ShownCallback onShown = {});
    ~ScrollableSettingsPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    juce::Component& getContent() noexcept { return *content; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    bool isShownPending() const noexcept { return shownPending; }

    static constexpr int scrollBarThickness = 8;

private:
    void postShownIfNeeded();

    juce::Viewport viewport;
    std::unique_ptr<juce::Component> content; // declared after the viewport: outlives nothing it shows
    int contentHeight = 0;
    ShownCallback onShown;
    bool shownPending = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScrollableSettingsPage)
    JUCE_DECLARE_NON_COPYABLE (ScrollableSettingsPage)
};

// A combo box that never takes the mouse wheel: the wheel goes to its parent, so a page scrolls
// under the pointer instead of changing the selection.
class WheelIgnoringComboBox final : public juce::ComboBox
{
public:
    WheelIgnoringComboBox() : juce::ComboBox (juce::String()) {}
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
};

namespace SettingsUi
{
// The settings window's look-and-feel, inherited by every page through SettingsComponent.
class SettingsLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SettingsLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    // Placed over the window of the component that asks (WindowPlacement), whatever look-and-feel
    // that component has.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType,
                                          int numButtons, juce::Component* associatedComponent) override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
};

void stylePageTitle (juce::Label& label);
void styleSectionHeading (juce::Label& label);
void styleFieldLabel (juce::Label& label);
void styleBodyLabel (juce::Label& label);
void styleTextEditor (juce::TextEditor& editor, const juce::String& placeholder);
// A page's combo box (dark field, white text) and button (its colour, text colour when off and on).
void styleSettingsCombo (juce::ComboBox& box);
void styleSettingsButton (juce::TextButton& button, juce::Colour colour, juce::Colour text);

// The least width that shows a button's caption, a label's text or an empty field's placeholder
// whole on one line, as the component's look-and-feel draws it (the button at the given height).
int captionWidth (juce::TextButton& button, int height);
int textWidth (juce::Label& label);
int toggleWidth (juce::ToggleButton& toggle);
int placeholderWidth (juce::TextEditor& editor);

// A settings card: dark rounded panel, faint top line, outline and (unless transparent) an accent bar.
void paintCard (juce::Graphics& g, juce::Rectangle<int> bounds, juce::Colour accent);

// Velmora.settings opened for one read (defaults from the caller) or one write (200 ms save delay).
// Each call opens the file anew; nothing is kept between calls.
std::unique_ptr<juce::PropertiesFile> openSettingsForReading();
std::unique_ptr<juce::PropertiesFile> openSettingsForWriting();
// Sets the keys through fn, saves if needed and closes the file.
void writeSettings (const std::function<void (juce::PropertiesFile&)>& fn);
} // namespace SettingsUi
