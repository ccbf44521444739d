#include "ai/panel/AIPanelComponent.h"

#include "panels/StandInPanel.h"

AIPanelComponent::AIPanelComponent (MainComponent& o) : owner (o) { setName ("AIPanelComponent"); }

void AIPanelComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "AIPanelComponent"); }

