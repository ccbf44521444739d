#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The floating "MIDI Editor" window around the main window's second piano roll (content not
// owned). Its close button only hides it.
class PianoRollWindow final : public juce::DocumentWindow
{
public:
    PianoRollWindow (const juce::String& title, juce::Colour background);
    void closeButtonPressed() override { setVisible (false); }
};
