// MainComponent: the 20 ms main tick and the account refresh schedule. Message thread only;
// the transport fields read here are the atomics the audio thread writes.
#include "editor/MainComponentParts.h"

#include "panels/windows/VideoPreviewContent.h"

void MainComponent::timerCallback()
{
    runMainTick();
}

void MainComponent::runMainTick()
{
    // 1. A stopped candidate preview gives the engine back to the song once its output is silent.
    if (previewPendingRestore && audioEngine->outputSilenced.load())
        restoreMainProjectAudioAfterPreview();

    // 2. The repeat guard ends when its key is up, also when the release went elsewhere.
    if (keyRepeatGuard != 0)
    {
        const bool held = isKeyHeld != nullptr ? isKeyHeld (keyRepeatGuard) : juce::KeyPress::isKeyCurrentlyDown (keyRepeatGuard);
        if (! held)
            keyRepeatGuard = 0;
    }

    // 3. The audio device opens when the window is first shown, not at construction.
    if (openAudioOnFirstShow && isShowing())
    {
        openAudioOnFirstShow = false;
        juce::Logger::writeToLog ("Window shown; opening the audio device");
        audioEngine->restoreAudioDevice();
        inspector->refreshFromSelection();
        statusBar->update();
    }

    if (! pluginsUnfoundAtOpen.isEmpty())
        recheckSongPluginsAfterScan();

    // 4. - 5.
    const auto now = wallClock != nullptr ? wallClock() : juce::Time::currentTimeMillis();
    refreshAccountIfDue (now);

    if (now >= nextUpdateCheckMs)
    {
        nextUpdateCheckMs = now + 3600000;
        if (! updateDemoMode)
        {
            checkForUpdates (true);
            if (refreshModelCatalog != nullptr)
                refreshModelCatalog();
            else
                account->refreshModelCatalogAsync ({});
        }
    }

    // 6.
    if (transport->playState.load() == 1)
    {
        refreshPlayheadViews();
        syncVideoPreview();
        stopAtEndOfShownTab();
    }

    // 7.
    updateModalScrim();

    // 8. - 10.
    const bool buttonHeld = isMouseButtonHeld != nullptr ? isMouseButtonHeld()
                                                         : juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
    const bool idle = audioEngine->isIdle() && transport->playState.load() != 1 && ! transport->recording.load()
                      && ! buttonHeld && currentTimeMs() - lastEditTimeMs >= 5000.0;

    autosaveCrashRecovery();
    publishRecoverySnapshotIfDue();
    runScheduledAutosave (idle);

    // 11.
    statusBar->update();
}

void MainComponent::stopAtEndOfShownTab()
{
    if (transport->recording.load() || transport->loopEnabled.load())
        return;

    const auto& project = std::as_const (*song);
    int end = 0;
    for (const int index : project.getActiveTabTrackIndices())
    {
        if (index < 0 || index >= (int) project.tracks.size())
            continue;
        for (const auto& clip : project.tracks[(size_t) index].clips)
            end = juce::jmax (end, clip.startTick + clip.lengthTick);
    }

    if (end < 1 || transport->positionTicks.load() <= end + project.ppq)
        return;

    transport->pause();
    transport->setPositionTicks (end);
    audioEngine->allNotesOffOnPause();
    if (videoPreviewWindow != nullptr && videoPreviewWindow->isVisible() && videoPreviewContent != nullptr
        && videoPreviewContent->loaded)
        videoPreviewContent->video.stop();
    toolbar->refreshState();
}

void MainComponent::updateModalScrim()
{
    const bool wanted = exportDialog->isVisible() || backupBrowser->isVisible();
    if (modalScrim->isVisible() == wanted)
        return;

    modalScrim->setVisible (wanted);
    if (! wanted)
        return;

    modalScrim->setBounds (getLocalBounds());
    modalScrim->toFront (false);
    if (exportDialog->isVisible())
        exportDialog->toFront (false);
    if (backupBrowser->isVisible())
        backupBrowser->toFront (false);
}

void MainComponent::refreshAccountIfDue (juce::int64 now)
{
    // Once a second; a clock that went back starts a check at once.
    if (now < nextAccountCheckMs && nextAccountCheckMs - now <= 1000)
        return;
    nextAccountCheckMs = now + 1000;

    const bool foreground = isForegroundProcess != nullptr ? isForegroundProcess() : juce::Process::isForegroundProcess();
    const auto token = accountToken != nullptr ? accountToken() : account->getToken();

    bool due = false;
    if (token.isNotEmpty())
    {
        focusRefreshPending = focusRefreshPending || (foreground && ! wasForeground);
        wasForeground = foreground;
        due = ! accountRefreshRunning
              && (! accountRefreshedOnce
                  || (now - lastAccountRefreshMs >= 5000 && (now - lastAccountRefreshMs >= 300000 || focusRefreshPending)));
        if (due)
        {
            accountRefreshedOnce = true;
            lastAccountRefreshMs = now;
            focusRefreshPending = false;
        }
    }
    else
    {
        accountRefreshedOnce = false;
        wasForeground = foreground;
        focusRefreshPending = false;
    }

    if (! due)
        return;

    accountRefreshRunning = true;
    auto done = [weak = juce::WeakReference<MainComponent> (this)]
    {
        if (auto* self = weak.get())
            self->accountRefreshRunning = false;
    };
    if (refreshAccount != nullptr)
        refreshAccount (std::move (done));
    else
        account->refreshAccountAsync ([done] (const AuthManager::AuthResult&) { done(); });
}
