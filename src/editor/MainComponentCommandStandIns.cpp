// MainComponent: commands whose own change has not landed yet. Each says so where a user
// reaches it; the landing change moves the member into its own file.
#include "editor/MainComponentParts.h"

void MainComponent::showAddTrackDialog() { reportNotAvailable ("showAddTrackDialog"); }

void MainComponent::showChangeInstrumentDialog (int, bool) { reportNotAvailable ("showChangeInstrumentDialog"); }
