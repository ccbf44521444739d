#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
class MainComponent;

// Stand-in until its own issue lands: an empty panel with the members the main window calls.
class InspectorComponent final : public juce::Component
{
public:
    explicit InspectorComponent (MainComponent& owner);
    void paint (juce::Graphics&) override;

    std::function<void (bool collapsed)> onCollapsedChanged;

    void setCollapsed (bool shouldBeCollapsed);
    bool isCollapsed() const noexcept { return collapsed; }
    void refreshFromSelection() { repaint(); }

private:
    bool collapsed = false;
public:
private:
    [[maybe_unused]] MainComponent& owner;
};
