// MainComponent: crash-recovery saves, the crash handler's snapshot, and backups.
#include "editor/MainComponentParts.h"

#include "core/AppData.h"
#include "core/CrashRecovery.h"
#include "platform/CrashRecord.h"
#include "platform/QuitSignals.h"

namespace
{
// How much of a quit by signal the recovery copy's writing may take (the quit ends within 2 s).
constexpr int quitWritingBudgetMs = 1000;
} // namespace

double MainComponent::currentTimeMs() const
{
    return highResolutionClock != nullptr ? highResolutionClock() : juce::Time::getMillisecondCounterHiRes();
}

void MainComponent::markProjectEdited()
{
    ++projectGeneration;
    lastEditTimeMs = currentTimeMs();
}

void MainComponent::autosaveCrashRecovery()
{
    if (! crashRecoveryEnabled || ! fullApplication || lastRecoverySaveGeneration == projectGeneration)
        return;

    // An earlier run's unsaved work is copied into safety before anything writes over it; while
    // that failed the file is left alone.
    if (! recoveryFileChecked)
        secureRecoveryFile (CrashRecovery::findCrashRecoveryFile());
    if (! recoveryFileSafe)
        return;

    const auto now = currentTimeMs();
    if (! audioEngine->isIdle() || rebuildPending.load())
        return;

    const bool buttonHeld = isMouseButtonHeld != nullptr ? isMouseButtonHeld()
                                                         : juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
    if (transport->playState.load() == 1 || transport->recording.load() || buttonHeld)
        return;
    if (now - lastEditTimeMs < 5000.0)
        return;
    if (lastRecoverySaveTimeMs > 0.0 && now - lastRecoverySaveTimeMs < 30000.0)
        return;

    if (! pluginHost->isAnyEditorOpen())
        capturePluginStatesIntoProject();

    if (recoverySaveBusy->load())
        return;

    lastRecoverySaveTimeMs = now;
    recoverySaveBusy->store (true);
    recoveryFileWrittenThisRun = true;
    auto text = std::make_shared<const juce::String> (song->toJsonText());
    const auto generation = projectGeneration;
    auto busy = recoverySaveBusy;
    auto cancelled = recoveryWriteCancelled;
    juce::WeakReference<MainComponent> weak (this);

    juce::Thread::launch ([text, generation, busy, cancelled, weak]
    {
        bool written = false;
        try
        {
            written = CrashRecovery::writeRecoveryText (*text, cancelled.get());
        }
        catch (...)
        {
        }
        busy->store (false);

        if (written)
            juce::MessageManager::callAsync ([weak, generation]
            {
                if (auto* self = weak.get())
                    self->lastRecoverySaveGeneration = std::max (self->lastRecoverySaveGeneration, generation);
            });
    });
}

void MainComponent::publishRecoverySnapshotIfDue()
{
    if (! crashRecoveryEnabled || ! fullApplication || ! recoveryFileSafe || projectGeneration == lastPublishedSnapshotGeneration)
        return;
    // A half-loaded song is not what a crash should leave: the snapshot of the song before the
    // load stays, and the whole song is not written out every second while it loads.
    if (projectLoadInProgress)
        return;
    // A song just loaded and not edited since has nothing to recover.
    if (lastPublishedSnapshotGeneration < 0 && projectGeneration == lastRecoverySaveGeneration)
        return;

    const auto now = currentTimeMs();
    if (lastSnapshotPublishMs > 0.0 && now - lastSnapshotPublishMs < 1000.0)
        return;

    // A quit signal stops the writing of a large song, so that the loop reaches the quit.
    lastSnapshotPublishMs = now;
    const auto text = song->toJsonText ([] { return QuitSignals::quitRequested().load(); });
    if (text.isEmpty())
        return;
    lastPublishedSnapshotGeneration = projectGeneration;
    CrashRecovery::publishRecoverySnapshot (text);
}

void MainComponent::writeCrashRecoveryFileNow()
{
    if (! fullApplication)
        return;
    if (! recoveryFileChecked && juce::MessageManager::existsAndIsCurrentThread())
        secureRecoveryFile (CrashRecovery::findCrashRecoveryFile());
    if (! recoveryFileSafe)
        return;

    // During a quit by signal the copy must not outlast the quit's two seconds: writing a large
    // song gives up after quitWritingBudgetMs of the quit, and the snapshot last published for the
    // crash handler becomes the copy instead (as when the quit's watchdog ends the process).
    const bool quitting = QuitSignals::quitRequested().load();
    const auto stop = [quitting] { return quitting && QuitSignals::millisecondsSinceQuitRequest() > quitWritingBudgetMs; };
    if (CrashRecovery::writeRecoveryProject ([this, &stop] { return song->toJsonText (stop); }))
    {
        recoveryFileWrittenThisRun = true;
        lastRecoverySaveGeneration = projectGeneration;
    }
    else if (quitting && velmora::platform::writeEmergencySaveNow())
    {
        juce::Logger::writeToLog ("[Recovery] The song was too large to write within the quit; the recovery copy holds it as of "
                                  "the last published snapshot.");
    }
}

void MainComponent::writeRecoveryCopyBeforePluginCalls()
{
    if (! crashRecoveryEnabled || ! fullApplication || lastRecoverySaveGeneration == projectGeneration)
        return;
    // Nothing unsaved: an earlier run's copy stays as it is.
    if (! projectMarkedUnsaved && ! backups->hasChangesSinceBackup (*song))
        return;
    // A background write still running holds an older text: it must not land over this one.
    for (int step = 0; recoverySaveBusy->load() && step < 100; ++step)
        juce::Thread::sleep (20);
    writeCrashRecoveryFileNow();
}

//==============================================================================
void MainComponent::showBackupBrowser()
{
    if (exportDialog != nullptr && exportDialog->isVisible())
        exportDialog->setVisible (false);
    if (backupBrowser != nullptr)
        backupBrowser->show();
}

juce::File MainComponent::writeAiBackup (const juce::String& summary)
{
    bindBackupsToProject();
    return backups->writeAiBackup (*song, summary.isNotEmpty() ? summary : juce::String ("ai-apply"));
}

bool MainComponent::restoreBackup (const juce::File& backupFile)
{
    MusicProject loaded;
    juce::String error;
    if (! ProjectBackupManager::loadBackupFile (backupFile, loaded, &error))
    {
        juce::Logger::writeToLog ("Backup restore failed: " + error);
        return false;
    }

    restoreMainProjectAudioAfterPreview();
    capturePluginStatesIntoProject();
    bindBackupsToProject();
    // Without its way back the restore does not happen: song and undo history stay as they are.
    if (juce::String reason; ! backups->writeManualBackup (*song, "before-restore", &reason))
    {
        const auto text = uiText ("The current song could not be backed up before restoring: ",
                                  "復元の前に現在の曲をバックアップできませんでした: ")
                          + reason;
        juce::Logger::writeToLog (text);
        setStatusText (text);
        showToast (text);
        return false;
    }

    // The whole song goes, its undo history included: the "before-restore" backup is the way back.
    *song = std::move (loaded);
    const auto& file = projectManager->currentFile;
    song->setBackupProjectFile (file);
    song->setBackupProjectName (file.existsAsFile() ? file.getFileNameWithoutExtension() : juce::String ("Untitled"));

    selectTrack (-1);
    selectClip (-1);
    enablePluginHostingForProjectPlugins();
    songReadFromFile = true;
    projectChanged (true);
    backups->resetBaseline (*song);
    projectMarkedUnsaved = false;
    lastRecoverySaveGeneration = projectGeneration;
    return true;
}
