#pragma once

#include "ui/ThemeLookAndFeel.h"

// Draws the toolbar's buttons and snap choice. Per button, the string properties choose:
// "toolbarStyle" ("transport", "menu", "compact", else default) the font and background,
// "transportIcon" a vector icon in place of the text, "toolbarGlyph" ("gear", "export", "score")
// a 13 x 13 glyph before the text. No state of its own; message thread.
class ToolbarLookAndFeel final : public Theme::LookAndFeel
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    // Each returns true when it drew the button's foreground.
    bool drawTransportIcon (juce::Graphics&, juce::Button&);
    bool drawToolbarGlyph (juce::Graphics&, juce::TextButton&);

    // The least width that shows a button's caption whole (with its glyph), or a combo box's
    // longest choice whole, at the given height.
    int captionWidth (juce::TextButton&, int height);
    int choiceWidth (juce::ComboBox&);

    // The font height of a style for a button height.
    static float fontHeightFor (const juce::String& style, int buttonHeight);
};

// The one shared instance, alive until the program ends.
ToolbarLookAndFeel& getToolbarLookAndFeel();
