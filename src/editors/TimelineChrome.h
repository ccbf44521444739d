#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// Stand-ins for the timeline's song tab bar, tool strip and ruler until their own issue lands:
// each holds its band of the timeline and says that it is not available in this build.

class TimelineTabBarComponent final : public juce::Component
{
public:
    explicit TimelineTabBarComponent (MainComponent& owner);
    void paint (juce::Graphics&) override;
    void refresh() { repaint(); }

private:
    [[maybe_unused]] MainComponent& owner;
};

class ToolStripComponent final : public juce::Component
{
public:
    explicit ToolStripComponent (MainComponent& owner);
    void paint (juce::Graphics&) override;

private:
    [[maybe_unused]] MainComponent& owner;
};

class RulerComponent final : public juce::Component
{
public:
    explicit RulerComponent (MainComponent& owner);
    void paint (juce::Graphics&) override;

    // Written by the timeline; the ruler never writes it back.
    int scrollX = 0;

private:
    [[maybe_unused]] MainComponent& owner;
};
