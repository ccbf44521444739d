#pragma once

#include "panels/effects/CompWindow.h"
#include "panels/effects/EQWindow.h"
#include "panels/effects/ReverbDelayWindows.h"

#include <memory>

// The four effect editor windows of the inspector, one slot per kind. Opening a kind, for a
// track or the master, builds a new window and destroys the one held before; closing a window
// only hides it. Message thread only.
class EffectWindowSlots final
{
public:
    // addToDesktop false keeps the windows off the desktop (tests).
    explicit EffectWindowSlots (MainComponent& main, bool addToDesktop = true);
    ~EffectWindowSlots();

    // Track openers: nothing unless the main window's selected track is valid.
    void openTrackEqWindow();
    void openTrackCompressorWindow();
    void openTrackReverbWindow();
    void openTrackDelayWindow();
    // Master openers: index -1, titled "Master EQ" and "Master Comp".
    void openMasterEqWindow();
    void openMasterCompressorWindow();

    // Refreshes every window that exists and is visible from the model.
    void refreshVisibleWindows();
    // Closes (hides) every window opened for a track the song no longer holds: nothing it shows
    // could be written anywhere.
    void closeWindowsWithoutTheirTrack();

    std::unique_ptr<EQWindow> eqWindow;
    std::unique_ptr<CompWindow> compWindow;
    std::unique_ptr<ReverbWindow> reverbWindow;
    std::unique_ptr<DelayWindow> delayWindow;

private:
    int selectedTrackOrMinusOne() const;

    MainComponent& mainComponent;
    const bool onDesktop;
};
