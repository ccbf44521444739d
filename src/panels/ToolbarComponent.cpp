#include "panels/ToolbarComponent.h"

#include "panels/StandInPanel.h"

ToolbarComponent::ToolbarComponent (MainComponent& o) : owner (o) { setName ("ToolbarComponent"); }

void ToolbarComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "ToolbarComponent"); }

