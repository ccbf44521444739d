#include "panels/MixerWorkspaceComponent.h"

#include "panels/StandInPanel.h"

MixerWorkspaceComponent::MixerWorkspaceComponent (MainComponent& o) : owner (o) { setName ("MixerWorkspaceComponent"); }

void MixerWorkspaceComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "MixerWorkspaceComponent"); }

