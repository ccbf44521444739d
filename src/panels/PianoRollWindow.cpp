#include "panels/PianoRollWindow.h"

PianoRollWindow::PianoRollWindow (const juce::String& title, juce::Colour background)
    : juce::DocumentWindow (title, background, juce::DocumentWindow::allButtons, false)
{
}
