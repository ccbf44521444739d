#pragma once

#include "ui/ThemeLookAndFeel.h"

#include <memory>

// The AI panel's buttons choose their drawing through component properties read at paint time:
// "aiButtonStyle" ("tab", "tabAction", "strip", "primary", any other non-empty text for the
// secondary look), "aiIconGlyph" (bool), "aiAttachmentIcon" (bool: text "+" draws a plus icon),
// "aiTextAlign" ("left": left-aligned, shortened with "..."). Stateless; one shared instance.
class AIPanelLookAndFeel final : public Theme::LookAndFeel
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
};

// The process-wide instance, created on first use (message thread) and kept until exit.
AIPanelLookAndFeel& aiPanelLookAndFeel();

// A text button that also draws an optional icon, 16 x 16, centred over its text painting.
class AIAccessButton final : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    void setIcon (std::unique_ptr<juce::Drawable> newIcon);
    const juce::Drawable* getIcon() const noexcept { return icon.get(); }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    std::unique_ptr<juce::Drawable> icon;
};

// Text shortened from its end with "..." until it fits width in the font; empty when even "..."
// does not fit or the width is 0.
juce::String ellipsizeToWidth (const juce::String& text, const juce::Font& font, float width);
