// MainComponent: play, pause, stop and record, and the shown-tab test the edit commands share.
// Message thread. The transport fields and the engine's mute flags are atomics the audio thread
// reads; nothing here waits for it.
#include "editor/MainComponentParts.h"

void MainComponent::togglePlayback()
{
    // A stopped preview that waits for its hand-back plays on instead.
    if (previewPendingRestore)
    {
        previewPendingRestore = false;
        audioEngine->outputMuted.exchange (false);
    }

    if (transport->recording.load())
    {
        // Ends the take and keeps playing from where it is.
        finishRecordingTakes();
        transport->setRecording (false);
        midiTakeRecorder->reset();
        audioTakeRecorder->abortTake();
        toolbar->refreshState();
        return;
    }

    const bool wasPlaying = transport->playState.load() == 1;
    transport->togglePlayPause();
    if (wasPlaying)
        audioEngine->allNotesOffOnPause();
    syncVideoPreview();

    toolbar->refreshState();
}

void MainComponent::togglePlaybackFromKey (const juce::KeyPress& key)
{
    if (key.getKeyCode() == keyRepeatGuard)
        return;
    keyRepeatGuard = key.getKeyCode();
    togglePlayback();
}

void MainComponent::stopPlayback()
{
    if (transport->recording.load())
    {
        finishRecordingTakes();
        transport->setRecording (false);
        midiTakeRecorder->reset();
        audioTakeRecorder->abortTake();
        if (transport->playState.load() == 1)
        {
            transport->pause();
            audioEngine->allNotesOffOnPause();
        }
        toolbar->refreshState();
    }

    transport->stop();
    audioEngine->allNotesOffOnStop();

    if (isPreviewActive())
    {
        // The main timer hands the song back once the output is silent; a stopped device is
        // silent already.
        previewPendingRestore = true;
        audioEngine->outputMuted.exchange (true);
        audioEngine->outputSilenced.exchange (! audioEngine->isDeviceRunning());
    }

    toolbar->refreshState();
    timeline->refreshFromProject();
    windowPianoRoll->refreshFromProject();
    syncVideoPreview();
}

void MainComponent::setRecording (bool record)
{
    if (record == transport->recording.load())
        return;

    if (! record)
    {
        finishRecordingTakes();
        transport->setRecording (false);
        midiTakeRecorder->reset();
        // A take finished above is no longer active: this only drops an unfinished one.
        audioTakeRecorder->abortTake();
        if (transport->playState.load() == 1)
        {
            transport->pause();
            audioEngine->allNotesOffOnPause();
        }
        toolbar->refreshState();
        return;
    }

    if (isPreviewActive())
    {
        transport->stop();
        audioEngine->allNotesOffOnStop();
        restoreMainProjectAudioAfterPreview();
    }

    if (! prepareRecordingTarget())
    {
        toolbar->refreshState();
        return;
    }

    if (recordAudioInput)
    {
        juce::File file;
        makeAudioTakeFile (file);
        const double rate = audioEngine->isDeviceRunning() ? audioEngine->getSampleRate() : 0.0;
        juce::String error;
        if (! audioTakeRecorder->startTake (selectedTrack, transport->positionTicks.load(), file, rate,
                                            audioEngine->getDeviceLatencySamples(), &error))
        {
            juce::Logger::writeToLog ("Audio recording could not start: " + error);
            alert (uiText ("Recording Failed", "録音できませんでした"), error);
            toolbar->refreshState();
            return;
        }
    }

    song->beginUndoableEdit ("Record");
    startMidiTakeRecording();
    transport->setRecording (true);
    if (transport->playState.load() != 1)
        transport->play();
    syncVideoPreview();
    toolbar->refreshState();
}

bool MainComponent::isTrackInActiveTab (int trackIndex) const
{
    if (trackIndex < 0 || trackIndex >= (int) song->tracks.size())
        return false;
    if (song->tabs.empty())
        return true;
    const auto indices = song->getActiveTabTrackIndices();
    return std::find (indices.begin(), indices.end(), trackIndex) != indices.end();
}
