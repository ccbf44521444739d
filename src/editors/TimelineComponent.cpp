#include "editors/TimelineComponent.h"

#include "panels/StandInPanel.h"

TimelineComponent::TimelineComponent (MainComponent& o) : owner (o) { setName ("TimelineComponent"); }

void TimelineComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "TimelineComponent"); }

