#include "export/dialog/ExportDialogComponent.h"

#include "panels/StandInPanel.h"

ExportDialogComponent::ExportDialogComponent (MainComponent& o) : owner (o) { setName ("ExportDialogComponent"); }

void ExportDialogComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "ExportDialogComponent"); }
