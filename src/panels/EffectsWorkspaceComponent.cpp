#include "panels/EffectsWorkspaceComponent.h"

#include "panels/StandInPanel.h"

EffectsWorkspaceComponent::EffectsWorkspaceComponent (MainComponent& o) : owner (o) { setName ("EffectsWorkspaceComponent"); }

void EffectsWorkspaceComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "EffectsWorkspaceComponent"); }

