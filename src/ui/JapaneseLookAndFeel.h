#pragma once

#include "ui/ThemeLookAndFeel.h"

// The process-wide default look-and-feel (for every interface language, despite the name): alert
// windows, the application's own title bar, and its own buttons, fields, combo boxes and scroll bars.
class JapaneseLookAndFeel : public Theme::LookAndFeel
{
public:
    JapaneseLookAndFeel();

    // Button of the custom title bar; type is the DocumentWindow button type (1, 2 or 4).
    class TitleBarButton final : public juce::Button
    {
    public:
        explicit TitleBarButton (int buttonType);

        int getButtonType() const noexcept { return type; }
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        const int type;
    };

    // Title in the title font and white, a blank line, then the message in the message font.
    juce::TextLayout buildAlertLayout (const juce::String& title, const juce::String& message, float width);

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    juce::Array<int> getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int width, int height,
                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;

    // Index of a button in its alert window (0 = first added), or -1 for other buttons.
    static int alertButtonIndex (const juce::Button& button);

    static constexpr int titleBarHeight = 40;
    static constexpr int titleBarButtonWidth = 58;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JapaneseLookAndFeel)
};
