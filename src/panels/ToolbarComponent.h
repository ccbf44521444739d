#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// Stand-in until its own issue lands: an empty panel with the members the main window calls.
class ToolbarComponent final : public juce::Component
{
public:
    explicit ToolbarComponent (MainComponent& owner);
    void paint (juce::Graphics&) override;

    // Play icon, clock, undo and redo state, tempo and metre fields.
    void refreshState() {}

private:
    [[maybe_unused]] MainComponent& owner;
};
