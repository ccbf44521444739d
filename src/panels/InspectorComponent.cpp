#include "panels/InspectorComponent.h"

#include "panels/StandInPanel.h"

InspectorComponent::InspectorComponent (MainComponent& o) : owner (o) { setName ("InspectorComponent"); }

void InspectorComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "InspectorComponent"); }

void InspectorComponent::setCollapsed (bool shouldBeCollapsed)
{
    if (collapsed == shouldBeCollapsed)
        return;
    collapsed = shouldBeCollapsed;
    if (! collapsed)
        refreshFromSelection();
    repaint();
}
