#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// The 24-pixel bar at the foot of the main window: audio device, MIDI state, the main window's
// status text, track and clip counts, and the program version. Message thread only.
class StatusBarComponent final : public juce::Component
{
public:
    explicit StatusBarComponent (MainComponent& owner);

    void paint (juce::Graphics&) override;
    void resized() override;
    // Refreshes texts and colours from the main window.
    void update();

    juce::Label audioLabel, midiLabel, messageLabel, countsLabel, versionLabel;

private:
    MainComponent& owner;
};
