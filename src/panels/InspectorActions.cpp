// InspectorComponent: what its controls do (mute, solo, delete, instrument, routing, effect cards)
// and the effect card button. Message thread only.

#include "panels/InspectorComponent.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"

InspectorComponent::EffectCardButton::EffectCardButton (const juce::String& name) : juce::TextButton (name)
{
    // The single click waits until a second press could no longer make a double click of it: the
    // interval counts from the first press, so a slow double click (a long hold of either press)
    // never lets the wait end between the second press and its release.
    onClick = [this]
    {
        const auto held = (int) (juce::Time::getMillisecondCounter() - lastPressMs);
        startTimer (juce::jmax (1, juce::MouseEvent::getDoubleClickTimeout() - held));
    };
}

void InspectorComponent::EffectCardButton::mouseDown (const juce::MouseEvent& event)
{
    if (event.getNumberOfClicks() >= 2)
        stopTimer(); // the first click of the pair never acts
    else
        lastPressMs = juce::Time::getMillisecondCounter();
    juce::TextButton::mouseDown (event);
}

void InspectorComponent::EffectCardButton::mouseDoubleClick (const juce::MouseEvent&)
{
    stopTimer();
    if (onDoubleClick)
        onDoubleClick();
}

void InspectorComponent::EffectCardButton::timerCallback()
{
    stopTimer();
    if (onSingleClick)
        onSingleClick();
}

bool InspectorComponent::hasSelectedTrack() const
{
    const auto index = owner.getSelectedTrack();
    return index >= 0 && index < (int) std::as_const (owner.getProject()).tracks.size();
}

void InspectorComponent::installActions()
{
    for (auto* routing : { &midiInputButton, &audioOutputButton })
        routing->onClick = [this]
        {
            owner.showSettingsDialog (0, [safe = juce::Component::SafePointer<InspectorComponent> (this)]
            {
                if (safe != nullptr)
                    safe->refreshFromSelection();
            });
        };

    changeInstrumentButton.onClick = [this]
    {
        if (hasSelectedTrack())
            owner.showChangeInstrumentDialog (owner.getSelectedTrack(), false);
    };
    instrumentEditorButton.onClick = [this] { openInstrumentEditorOrChooser(); };
    muteButton.onClick = [this] { toggleMuteOrSolo (false); };
    soloButton.onClick = [this] { toggleMuteOrSolo (true); };
    deleteTrackButton.onClick = [this] { deleteSelectedTrack(); };

    EffectCardButton* cards[] = { &eqCard, &compCard, &reverbCard, &delayCard };
    for (int kind = 0; kind < 4; ++kind)
        cards[kind]->onSingleClick = [this, kind] { toggleBuiltInEffect (kind); };
    eqCard.onDoubleClick = [this] { if (hasSelectedTrack()) openTrackEqWindow(); };
    compCard.onDoubleClick = [this] { if (hasSelectedTrack()) openTrackCompressorWindow(); };
    reverbCard.onDoubleClick = [this] { if (hasSelectedTrack()) openTrackReverbWindow(); };
    delayCard.onDoubleClick = [this] { if (hasSelectedTrack()) openTrackDelayWindow(); };

    addEffectButton.onClick = [this] { showTrackInsertEffectMenu(); };
    fxChainToggle.onClick = [this]
    {
        fxChainVisible = ! fxChainVisible;
        fxChainToggle.setButtonText (uiText ("+  Add Effect", "+  エフェクトを追加"));
        resized();
        repaint();
    };
}

void InspectorComponent::openInstrumentEditorOrChooser()
{
    if (! hasSelectedTrack())
        return;
    const auto index = owner.getSelectedTrack();
    const auto& instrument = std::as_const (owner.getProject()).tracks[(size_t) index].instrument;
    if (instrument.pluginId.isNotEmpty() && (instrument.kind == "vst" || instrument.kind == "vst3"))
        owner.openPluginEditorForTrack (index, true, true);
    else
        owner.showChangeInstrumentDialog (index, false);
}

void InspectorComponent::toggleMuteOrSolo (bool solo)
{
    if (! hasSelectedTrack())
        return;
    auto& song = owner.getProject();
    const auto index = (size_t) owner.getSelectedTrack();
    song.beginDefaultUndoableEdit();
    if (solo)
    {
        // Exclusive: the selected track ends up the only soloed one, or none when it was soloed.
        const auto wasSoloed = song.tracks[index].solo;
        for (auto& track : song.tracks)
            track.solo = false;
        song.tracks[index].solo = ! wasSoloed;
    }
    else
    {
        song.tracks[index].muted = ! song.tracks[index].muted;
    }
    owner.projectChanged (true);
    refreshFromSelection();
}

void InspectorComponent::deleteSelectedTrack()
{
    if (! hasSelectedTrack())
        return;
    auto& song = owner.getProject();
    song.beginPluginReplacingEdit ("edit");
    if (! song.removeTrack (owner.getSelectedTrack()))
        return;
    const auto count = (int) std::as_const (song).tracks.size();
    if (owner.getSelectedTrack() >= count)
        owner.selectTrack (std::max (0, count - 1));
    owner.projectChanged (true);
    refreshFromSelection();
}
