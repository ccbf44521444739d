#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// Stand-in until its own issue lands: an empty panel with the members the main window calls.
class MixerWorkspaceComponent final : public juce::Component
{
public:
    explicit MixerWorkspaceComponent (MainComponent& owner);
    void paint (juce::Graphics&) override;

private:
    [[maybe_unused]] MainComponent& owner;
};
