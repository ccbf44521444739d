#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Covers the main window while a project is read or the engine rebuilt: takes every click at
// once, stays transparent for 250 ms, then fades in a veil with the progress text and dots.
// Message thread only.
class LoadingOverlay final : public juce::Component,
                             private juce::Timer
{
public:
    LoadingOverlay();

    // Covers the owner (above its other children) and enters the modal state without focus.
    void show (juce::Component* owner);
    // Stores the text and paints it before returning (called from inside rebuild steps).
    void setText (const juce::String& text);
    void hide();

    const juce::String& getText() const noexcept { return text; }
    // Moves the shown time back, so that the veil is drawn at full strength at once.
    void setShownAtMs (double ms) noexcept { shownAtMs = ms; }

    void paint (juce::Graphics&) override;

    static constexpr double delayMs = 250.0, fadeMs = 150.0;

private:
    void timerCallback() override;

    int tick = 0;
    double shownAtMs = 0.0;
    juce::String text;
};
