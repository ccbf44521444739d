#pragma once

#include "ui/ThemeLookAndFeel.h"

// Draws the inspector's buttons by their "inspectorStyle" property ("trackState",
// "instrumentValue", "routing", "effectCard", "compactCta", "instrumentCta", "primary", "icon",
// "toggle"; anything else is plain) and its linear sliders. Message thread only.
class InspectorLookAndFeel : public Theme::LookAndFeel
{
public:
    ~InspectorLookAndFeel() override = default;

    // One instance for the whole program, created on first use.
    static InspectorLookAndFeel& getShared();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background, bool highlighted,
                               bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
};

// Tags a button with a style, its background and text colours (the on text 0.08 brighter).
void applyInspectorStyle (juce::Button& button, const juce::String& style, juce::Colour background, juce::Colour text);
