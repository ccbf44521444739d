#include "editors/ToolButtonBackground.h"

#include <juce_graphics/juce_graphics.h>

void drawToolButtonBackground (juce::Graphics& g, juce::Rectangle<float> body, bool chosen, bool hovered)
{
    if (chosen)
    {
        g.setColour (juce::Colour (0xff96969b).withAlpha (0.25f));
        g.fillRoundedRectangle (body, 4.0f);
        g.setColour (juce::Colour (0xff96969b).withAlpha (0.7f));
        g.drawRoundedRectangle (body, 4.0f, 1.5f);
        return;
    }
    g.setColour (juce::Colour (0xffb8b8c0).withAlpha (hovered ? 0.15f : 0.08f));
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (juce::Colour (0xffb8b8c0).withAlpha (hovered ? 0.35f : 0.2f));
    g.drawRoundedRectangle (body, 4.0f, 1.0f);
}
