#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The vertical keyboard beside the note grid: one key per pitch row, aligned with the grid
// through pianoRollKeyHeight and the scroll offset the container copies in. No mouse behaviour.
class PianoKeyboardComponent final : public juce::Component
{
public:
    PianoKeyboardComponent();
    void paint (juce::Graphics&) override;

    int lowestPitch = 0;   // pitch of the bottom key
    int keyCount = 128;
    int scrollY = 0;       // kept equal to the grid's by the container

    static bool isBlackKey (int pitch) noexcept;
};
