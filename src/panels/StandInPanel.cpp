#include "panels/StandInPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

void paintStandIn (juce::Graphics& g, juce::Component& component, const char* member)
{
    const auto bounds = component.getLocalBounds();
    g.fillAll (juce::Colour (0xff151517));
    g.setColour (juce::Colours::white.withAlpha (0.055f));
    g.drawRect (bounds, 1);
    if (bounds.getWidth() < 40 || bounds.getHeight() < 16)
        return;
    g.setColour (juce::Colour (0xff6f6f76));
    g.setFont (juce::Font (12.0f));
    g.drawFittedText (juce::String (member) + ": not available in this build.", bounds.reduced (6), juce::Justification::centred, 3);
}
