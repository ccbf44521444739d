#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The welcome pane's card area: one rectangle per welcome card, in the content's coordinates and
// in the order of its suggestions. The cards' drawing and suggestions arrive with the welcome
// cards; the hit test is here. Message thread.
class AssistantWelcomeContent : public juce::Component
{
public:
    std::vector<juce::Rectangle<int>> cardBounds;

    // Index of the first card containing p (left and top edges inside, right and bottom edges
    // outside), -1 when none does.
    int cardIndexAt (juce::Point<int> p) const;
};
