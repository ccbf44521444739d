#include "panels/effects/EffectWindowSlots.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"

namespace
{
template <typename Window>
void replaceEffectWindow (std::unique_ptr<Window>& slot, std::unique_ptr<Window> window, const juce::String& title = {})
{
    slot = std::move (window);
    if (title.isNotEmpty())
        slot->setName (title);
    slot->setVisible (true);
    if (slot->isOnDesktop())
        slot->toFront (true);
}
} // namespace

EffectWindowSlots::EffectWindowSlots (MainComponent& main, bool addToDesktop) : mainComponent (main), onDesktop (addToDesktop) {}

EffectWindowSlots::~EffectWindowSlots() = default;

int EffectWindowSlots::selectedTrackOrMinusOne() const
{
    const int index = mainComponent.getSelectedTrack();
    return juce::isPositiveAndBelow (index, (int) mainComponent.getProject().tracks.size()) ? index : -1;
}

void EffectWindowSlots::openTrackEqWindow()
{
    if (const int track = selectedTrackOrMinusOne(); track >= 0)
        replaceEffectWindow (eqWindow, std::make_unique<EQWindow> (mainComponent, track, onDesktop));
}

void EffectWindowSlots::openTrackCompressorWindow()
{
    if (const int track = selectedTrackOrMinusOne(); track >= 0)
        replaceEffectWindow (compWindow, std::make_unique<CompWindow> (mainComponent, track, onDesktop));
}

void EffectWindowSlots::openTrackReverbWindow()
{
    if (const int track = selectedTrackOrMinusOne(); track >= 0)
        replaceEffectWindow (reverbWindow, std::make_unique<ReverbWindow> (mainComponent, track, onDesktop));
}

void EffectWindowSlots::openTrackDelayWindow()
{
    if (const int track = selectedTrackOrMinusOne(); track >= 0)
        replaceEffectWindow (delayWindow, std::make_unique<DelayWindow> (mainComponent, track, onDesktop));
}

void EffectWindowSlots::openMasterEqWindow()
{
    replaceEffectWindow (eqWindow, std::make_unique<EQWindow> (mainComponent, -1, onDesktop), uiText ("Master EQ", "マスター EQ"));
}

void EffectWindowSlots::openMasterCompressorWindow()
{
    replaceEffectWindow (compWindow, std::make_unique<CompWindow> (mainComponent, -1, onDesktop), uiText ("Master Comp", "マスター コンプ"));
}

void EffectWindowSlots::refreshVisibleWindows()
{
    if (eqWindow != nullptr && eqWindow->isVisible())
        eqWindow->refreshContent();
    if (compWindow != nullptr && compWindow->isVisible())
        compWindow->refreshContent();
    if (reverbWindow != nullptr && reverbWindow->isVisible())
        reverbWindow->refreshContent();
    if (delayWindow != nullptr && delayWindow->isVisible())
        delayWindow->refreshContent();
}

void EffectWindowSlots::closeWindowsWithoutTheirTrack()
{
    const auto closeIfLost = [] (juce::DocumentWindow* window)
    {
        if (window == nullptr || ! window->isVisible())
            return;
        if (auto* content = dynamic_cast<EffectEditorContent*> (window->getContentComponent()); content != nullptr && content->lostItsTrack())
            window->setVisible (false);
    };
    closeIfLost (eqWindow.get());
    closeIfLost (compWindow.get());
    closeIfLost (reverbWindow.get());
    closeIfLost (delayWindow.get());
}
