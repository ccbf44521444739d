#include "panels/AiWorkspaceComponent.h"

#include "panels/StandInPanel.h"

AiWorkspaceComponent::AiWorkspaceComponent (MainComponent& o) : owner (o) { setName ("AiWorkspaceComponent"); }

void AiWorkspaceComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "AiWorkspaceComponent"); }

