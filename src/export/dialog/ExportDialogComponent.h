#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// Stand-in of the export dialog overlay: hidden until the export dialog issue fills it.
class ExportDialogComponent final : public juce::Component
{
public:
    explicit ExportDialogComponent (MainComponent& owner);
    void paint (juce::Graphics&) override;

private:
    MainComponent& owner;
};
