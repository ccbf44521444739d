// MainComponent: commands whose own change has not landed yet. Each says so where a user
// reaches it; the landing change moves the member into its own file.
#include "editor/MainComponentParts.h"

void MainComponent::stopPlayback() { reportNotAvailable ("stopPlayback"); }

void MainComponent::setRecording (bool) { reportNotAvailable ("setRecording"); }

void MainComponent::setTrackVolume (int, float) { reportNotAvailable ("setTrackVolume"); }

void MainComponent::toggleTrackSoloMute (int, bool) { reportNotAvailable ("toggleTrackSoloMute"); }

bool MainComponent::showQuantizeDialog() { reportNotAvailable ("showQuantizeDialog"); return false; }

bool MainComponent::quantizeSelectedClip (int, int, bool, int, int) { reportNotAvailable ("quantizeSelectedClip"); return false; }

void MainComponent::showSettingsDialog (int, std::function<void()>) { reportNotAvailable ("showSettingsDialog"); }
