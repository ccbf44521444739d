#include "export/ui/BackupBrowserComponent.h"
#include "export/ui/ExportDialogComponent.h"

#include "panels/StandInPanel.h"

BackupBrowserComponent::BackupBrowserComponent() { setName ("BackupBrowserComponent"); }

void BackupBrowserComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "BackupBrowserComponent"); }

ExportDialogComponent::ExportDialogComponent (MainComponent& o) : owner (o) { setName ("ExportDialogComponent"); }

void ExportDialogComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "ExportDialogComponent"); }
