#include "editors/PianoRollComponent.h"

#include "panels/StandInPanel.h"

PianoRollComponent::PianoRollComponent (MainComponent& o) : owner (o) { setName ("PianoRollComponent"); }

void PianoRollComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "PianoRollComponent"); }

