#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Theme
{
// colour.brighter(0.1) when highlighted, then darker(0.14) when down, then alpha x 0.44 when disabled.
juce::Colour buttonStateColour (juce::Colour colour, bool highlighted, bool down, bool enabled);

// Halo of a hovered or pressed control around `rect`; draws nothing when neither.
void drawHoverPressOutline (juce::Graphics& g, juce::Rectangle<float> rect, bool highlighted, bool down,
                            juce::Colour colour, float corner);

// The lines `text` takes in `font` within `width`, broken only at spaces, after hyphens and beside
// Chinese and Japanese characters (and at its own line breaks), never inside a Korean word nor
// between a number and its unit; empty when one word alone is wider than `width`.
juce::StringArray wrapAtWords (const juce::String& text, const juce::Font& font, float width);

// Draws `text` whole in `area` with the current font: on one line when it fits, else wrapped at
// words over at most `maxLines` lines that fit the height, else the same with the font made smaller
// (to three quarters of its size at the least); only a text that does not fit even then is squeezed
// and cut as Graphics::drawFittedText does.
void drawWholeText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                    juce::Justification justification, int maxLines);

// A label's text as JUCE's standard look-and-feel lays it out (font, border, justification, lines
// by height), drawn whole with drawWholeText.
void drawLabelWhole (juce::Graphics& g, juce::Label& label, juce::LookAndFeel& lookAndFeel);

// The least width of a combo box that shows its longest choice on one line in its look-and-feel's
// font (positionComboBoxText leaves 8 at the left and 26 for the arrow, the label's border 5 on
// each side).
int comboBoxWidthForChoices (juce::ComboBox& box);

// JUCE's file size text (File::descriptionOfSizeInBytes: "1 byte", "12 bytes", "1.5 KB", "3.0 MB",
// "2.0 GB") and file date text ("17 Dec '26 09:58") in the interface language; other texts unchanged.
juce::String localisedFileSize (const juce::String& description);
juce::String localisedFileTime (const juce::String& description);

// Enabled components with the normal cursor get the pointing hand; disabled ones lose it.
void syncButtonCursor (juce::Component& component);

// Thin rounded scroll bars: 4 px, 7 px while hovered or dragged.
class ThinScrollBarLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;

    // The instance Theme::LookAndFeel draws its scroll bars with; made on first use, kept until exit.
    static ThinScrollBarLookAndFeel& shared();
};

// Base look-and-feel of every window and panel: the dark colour scheme and theme palette.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour background,
                                   bool isOpen, bool isMouseOver) override;
    bool areLinesDrawnForTreeView (juce::TreeView&) override { return false; }

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override { return 38; }
    // Placed over the window of the component that asks (WindowPlacement), whatever look-and-feel
    // that component has.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType,
                                          int numButtons, juce::Component* associatedComponent) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float position, float minPosition,
                           float maxPosition, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;

    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawGroupComponentOutline (juce::Graphics&, int width, int height, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;
    void paintToolbarBackground (juce::Graphics&, int width, int height, juce::Toolbar&) override;
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;

    // The file list's size ("12 bytes", "1.5 MB") and date ("17 Dec '26 09:58") come from JUCE in
    // English, outside its translation; the row shows them in the interface language.
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSizeDescription,
                             const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                             int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    // JUCE's layout, with the filename box moved right until its label's text ("file:") fits.
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
} // namespace Theme

using Theme::buttonStateColour;
using Theme::drawHoverPressOutline;
using Theme::syncButtonCursor;
