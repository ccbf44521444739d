// MainComponent: AI candidate previews. The engine plays a deep copy of the candidate in place
// of the song until restoreMainProjectAudioAfterPreview hands it back. Message thread only; the
// synchronous rebuilds block it while plug-ins are instantiated.
#include "editor/MainComponentParts.h"

bool MainComponent::isPreviewActive (const juce::String& id) const
{
    return previewActive && (id.isEmpty() || id == previewId);
}

void MainComponent::rebuildProcessorsSynchronously (MusicProject& project, bool applyProjectStates)
{
    ++processorRebuildsNow;
    if (rebuildProcessorsNow)
        rebuildProcessorsNow (project, applyProjectStates);
    else
        audioEngine->rebuildTrackProcessors (project, applyProjectStates);
}

void MainComponent::previewGeneratedProject (const MusicProject& candidate, const juce::String& id)
{
    if (candidate.tracks.empty())
        return;

    if (audioEngine->getProcessorWorkInProgress() > 0 || audioEngine->getLiveRebuildCount() > 0 || rebuildPending.load())
    {
        showToast (uiText ("Instruments are still loading. Try the preview again in a moment.",
                           "音源を読み込んでいます。少し待ってからもう一度プレビューしてください。"));
        return;
    }

    if (! previewActive || previewId != id)
    {
        capturePluginStatesIntoProject();
        stopPlayback();

        previewSong = std::make_unique<MusicProject> (candidate);
        previewPendingRestore = false;
        audioEngine->outputMuted.store (false);
        previewSong->normaliseTabs();
        previewSong->activeTabIndex = juce::jlimit (0, juce::jmax (0, (int) previewSong->tabs.size() - 1), previewSong->activeTabIndex);

        previewId = id;
        previewActive = true;

        try
        {
            audioEngine->allNotesOffOnStop();
            audioEngine->loadAudioClipFiles (*previewSong);
            rebuildProcessorsSynchronously (*previewSong, false);
            audioEngine->setActiveTrackIndices (previewSong->getActiveTabTrackIndices());
        }
        catch (const std::exception& e)
        {
            previewActive = false;
            previewId.clear();
            juce::Logger::writeToLog ("previewGeneratedProject failed: " + juce::String (e.what()));
            try
            {
                rebuildProcessorsSynchronously (*song, false);
                audioEngine->setActiveTrackIndices (song->getActiveTabTrackIndices());
            }
            catch (const std::exception& again)
            {
                juce::Logger::writeToLog ("previewGeneratedProject: the song's processors could not be rebuilt: " + juce::String (again.what()));
            }
            return;
        }

        transport->setTempoBpm (previewSong->tempoBpm);
        transport->setPpq (previewSong->ppq);
        transport->setPositionTicks (0);
        transport->play();
        toolbar->refreshState();
        return;
    }

    if (transport->playState.load() == 1)
    {
        transport->pause();
        audioEngine->allNotesOffOnPause();
        toolbar->refreshState();
        return;
    }

    previewPendingRestore = false;
    audioEngine->outputMuted.store (false);
    transport->play();
    toolbar->refreshState();
}
