// MainComponent: live track volume, mute and solo. These act on the sound at once: they write the
// song, the running track processor and the audio thread's copy of the song, without a rebuild
// and without a full change notification. Message thread; the processor fields are atomics.
#include "editor/MainComponentParts.h"

#include <cmath>

void MainComponent::setTrackVolume (int trackIndex, float volume)
{
    if (trackIndex < 0 || trackIndex >= (int) song->tracks.size())
        return;

    const float value = std::isnan (volume) ? 0.0f : juce::jlimit (0.0f, 2.0f, volume);
    song->tracks[(size_t) trackIndex].volume = value;
    if (auto* processor = audioEngine->getTrackProcessor (trackIndex))
        processor->volume = value;
    audioEngine->setTrackVolumeLive (trackIndex, value);

    ++projectGeneration;
    if (crashRecoveryEnabled)
        lastEditTimeMs = juce::Time::getMillisecondCounterHiRes();
}

void MainComponent::toggleTrackSoloMute (int trackIndex, bool solo)
{
    if (trackIndex < 0 || trackIndex >= (int) song->tracks.size())
        return;

    restoreMainProjectAudioAfterPreview();
    // One "solo" or "mute" step holding every track's flag (solo is exclusive).
    song->toggleTrackMuteSolo (trackIndex, solo);

    for (int i = 0; i < (int) song->tracks.size(); ++i)
        if (auto* processor = audioEngine->getTrackProcessor (i))
        {
            const auto& track = std::as_const (song->tracks)[(size_t) i];
            processor->muted = track.muted;
            processor->soloed = track.solo;
        }

    ++projectGeneration;
    if (crashRecoveryEnabled)
        lastEditTimeMs = juce::Time::getMillisecondCounterHiRes();
    backups->ensureBaseline (*song);

    inspector->refreshFromSelection();
    timeline->repaint();
    mixer->repaint();
    statusBar->update();
}
