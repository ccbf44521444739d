#include "editors/ArrangementComponent.h"

#include "editor/MainComponent.h"

// Stand-in until the track header rows bring the track menu.
void ArrangementComponent::showTrackMenu (int)
{
    owner.reportNotAvailable ("showTrackMenu");
}
