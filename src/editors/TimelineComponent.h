#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// Stand-in until its own issue lands: an empty panel with the members the main window calls.
class TimelineComponent final : public juce::Component
{
public:
    explicit TimelineComponent (MainComponent& owner);
    void paint (juce::Graphics&) override;

    void refreshFromProject() { repaint(); }
    void updatePlayhead() {}
    void scrollBy (int, int) {}
    void updateToolCursor() {}

private:
    [[maybe_unused]] MainComponent& owner;
};
