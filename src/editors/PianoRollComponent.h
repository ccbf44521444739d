#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// Stand-in until its own issue lands: an empty panel with the members the main window calls.
class PianoRollComponent final : public juce::Component
{
public:
    explicit PianoRollComponent (MainComponent& owner);
    void paint (juce::Graphics&) override;

    void refreshFromProject() { repaint(); }
    void scrollToClipTick (int) {}
    void followPlayhead() {}
    void showQuantizePanel() {}
    // The step-input button follows the main window's switch.
    void refreshStepInputState() {}

private:
    [[maybe_unused]] MainComponent& owner;
};
