// MainComponent: New, Open, Save, Save As and the asynchronous loading of project files.
#include "editor/MainComponentParts.h"
#include "platform/HeapPages.h"

namespace
{
// What the read task carries back to the message thread.
struct ReadResult
{
    juce::WeakReference<MainComponent> window;
    std::shared_ptr<MainComponent::ParsedResult> parsed; // null when reading threw
    juce::String error;
    juce::File file;
    bool openAsRecoveredCopy = false;
    juce::int64 token = 0;
};

// Worker side: reads and parses, touches no window state, posts the result.
void readProjectTask (juce::WeakReference<MainComponent> window,
                      std::function<std::shared_ptr<MainComponent::ParsedResult> (const juce::File&)> reader,
                      juce::File file, bool openAsRecoveredCopy, juce::int64 token)
{
    auto result = std::make_shared<ReadResult>();
    result->window = window;
    result->file = file;
    result->openAsRecoveredCopy = openAsRecoveredCopy;
    result->token = token;
    try
    {
        // The song's model is built here out of many small blocks: huge pages fault far fewer times.
        const Platform::ThreadHeapHugePages hugePages;
        result->parsed = reader (file);
        if (result->parsed == nullptr)
            result->error = "Unknown error while reading project";
    }
    catch (const std::exception& e)
    {
        result->parsed = nullptr;
        result->error = e.what();
    }
    catch (...)
    {
        result->parsed = nullptr;
        result->error = "Unknown error while reading project";
    }

    juce::MessageManager::callAsync ([result]
    {
        auto* self = result->window.get();
        if (self == nullptr)
            return;
        if (result->parsed == nullptr)
            self->finishProjectLoad (result->error);
        else
            self->applyLoadedProject (result->parsed, result->file, result->openAsRecoveredCopy, result->token);
    });
}
} // namespace

void MainComponent::alert (const juce::String& title, const juce::String& message)
{
    if (showAlert)
    {
        showAlert (title, message);
        return;
    }
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, {}, this);
}

juce::File MainComponent::getProjectFile() const { return projectManager->currentFile; }

bool MainComponent::hasUnsavedChanges()
{
    capturePluginStatesIntoProject();
    return projectMarkedUnsaved || backups->hasChangesSinceBackup (*song);
}


bool MainComponent::confirmUnsavedChanges()
{
    capturePluginStatesIntoProject();
    if (! projectMarkedUnsaved && ! backups->hasChangesSinceBackup (*song))
        return true;

    int choice = 0;
    if (askUnsavedChanges)
    {
        choice = askUnsavedChanges();
    }
    else
    {
        juce::Component* parent = getTopLevelComponent();
        choice = UnsavedChangesDialog::runModal (parent != nullptr ? *parent : *this, makeUnsavedChangesTexts (projectManager->currentFile));
    }

    if (choice == 1)
        return saveProject();
    return choice == 2;
}

void MainComponent::newProject()
{
    if (! confirmUnsavedChanges())
        return;

    projectMarkedUnsaved = false;
    hideProjectHome();
    projectManager->newProject (*song);
    song->normaliseTabs();
    recoverySessionAvailable = false;
    selectTrack (0);
    selectClip (0);

    projectChanged (true);
    setActiveTab (song->activeTabIndex);
    backups->resetBaseline (*song);
    clearCompositionCredit();
}

bool MainComponent::saveProject()
{
    capturePluginStatesIntoProject();
    const bool saved = projectManager->save (*song);
    bindBackupsToProject();
    if (saved)
    {
        projectMarkedUnsaved = false;
        backups->resetBaseline (*song);
        toolbar->refreshState(); // a first save names the song
    }
    else if (projectManager->lastError.isNotEmpty())
    {
        alert (uiText ("Save Failed", "保存に失敗しました"), projectManager->lastError);
    }
    return saved;
}

void MainComponent::saveProjectAs()
{
    capturePluginStatesIntoProject();
    if (projectManager->saveAs (*song))
    {
        projectMarkedUnsaved = false;
        bindBackupsToProject();
        backups->resetBaseline (*song);
        toolbar->refreshState(); // the title names the new file
    }
    else if (projectManager->lastError.isNotEmpty())
    {
        alert (uiText ("Save Failed", "保存に失敗しました"), projectManager->lastError);
    }
}

bool MainComponent::openProjectDialog()
{
    if (projectLoadInProgress || rebuildPending.load())
        return false;
    const auto file = projectManager->showOpenDialog();
    return file != juce::File() && openProjectFile (file, false);
}

bool MainComponent::loadProjectAsync (const juce::File& file, int markAsModified)
{
    if (rebuildPending.load() && ! projectLoadInProgress)
    {
        juce::WeakReference<MainComponent> weak (this);
        pendingRebuildCallbacks.push_back ([weak, file, markAsModified]
        {
            if (auto* self = weak.get())
                self->loadProjectAsync (file, markAsModified);
        });
        return true;
    }
    return openProjectFile (file, markAsModified != 0);
}

bool MainComponent::openProjectFile (const juce::File& file, bool openAsRecoveredCopy)
{
    if (projectLoadInProgress || rebuildPending.load() || ! confirmUnsavedChanges())
        return false;

    restoreMainProjectAudioAfterPreview();
    projectLoadInProgress = true;
    projectLoadStartMs = juce::Time::getMillisecondCounterHiRes();

    loadingOverlay->show (this);
    loadingOverlay->setText (uiText ("Reading project", "プロジェクトを読み込み中"));

    try
    {
        // Releasing the previous handle waits for its task, which has posted its result already.
        projectLoadTask = std::async (std::launch::async, readProjectTask, juce::WeakReference<MainComponent> (this), readProject,
                                      file, openAsRecoveredCopy, projectGeneration);
    }
    catch (const std::exception& e)
    {
        finishProjectLoad (e.what());
    }
    return true;
}

void MainComponent::applyLoadedProject (std::shared_ptr<ParsedResult> parsed, const juce::File& file, bool openAsRecoveredCopy,
                                        juce::int64 loadToken)
{
    if (loadToken != projectGeneration)
    {
        finishProjectLoad (uiText ("The project changed while loading. Please open the file again.",
                                   "読み込み中にプロジェクトが変更されました。もう一度開いてください。"));
        return;
    }

    try
    {
        if (! projectManager->applyParsedProject (*song, *parsed, file, openAsRecoveredCopy))
        {
            finishProjectLoad (projectManager->lastError);
            return;
        }
        parsed.reset();

        projectMarkedUnsaved = openAsRecoveredCopy;
        recoverySessionAvailable = false;
        hideProjectHome();
        // Resumed by itself or picked on the home screen: either way the user learns what this is.
        if (openAsRecoveredCopy)
            showToast (uiText ("The unsaved song of the last session was recovered.",
                               "前回のセッションの未保存の曲を復元しました。"));
        enablePluginHostingForProjectPlugins();
        projectChanged (true);
        clearCompositionCredit();

        if (rebuildPending.load())
        {
            juce::WeakReference<MainComponent> weak (this);
            pendingRebuildCallbacks.push_back ([weak]
            {
                if (auto* self = weak.get())
                    self->finishProjectLoad ({});
            });
        }
        else
        {
            finishProjectLoad ({});
        }
    }
    catch (const std::exception& e)
    {
        finishProjectLoad (e.what());
    }
    catch (...)
    {
        finishProjectLoad (uiText ("An unknown error occurred while opening the project.", "プロジェクトを開く際に不明なエラーが発生しました。"));
    }
}

void MainComponent::finishProjectLoad (const juce::String& error)
{
    const auto& rebuildError = completingRebuildError != nullptr ? *completingRebuildError : pendingLoadError;
    const auto failure = error.isNotEmpty() ? error : rebuildError;
    projectLoadInProgress = false;
    // A load that failed before its rebuild leaves its error where a failed rebuild leaves its own,
    // so that waiting code sees either; the next rebuild clears it.
    if (error.isNotEmpty())
        pendingLoadError = error;

    if (! rebuildPending.load())
        loadingOverlay->hide();

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - projectLoadStartMs;
    juce::Logger::writeToLog ("Project load total ms: " + juce::String (elapsed, 3)
                              + (failure.isEmpty() ? juce::String (" (applied)") : " (failed: " + failure + ")"));

    if (failure.isNotEmpty())
    {
        if (isProjectHomeVisible())
        {
            home->statusText = failure;
            home->repaint();
        }
        else
        {
            showProjectHome();
        }
        alert (uiText ("Project Open Failed", "プロジェクトを開けませんでした"), failure);
        return;
    }
    lastRecoverySaveGeneration = projectGeneration;
}

void MainComponent::restoreMainProjectAudioAfterPreview()
{
    previewPendingRestore = false;
    if (! previewActive)
        return;

    // Plug-ins still being built or released: the main timer asks again once the output is silent.
    if (audioEngine->getProcessorWorkInProgress() > 0 || audioEngine->getLiveRebuildCount() > 0)
    {
        previewPendingRestore = true;
        return;
    }

    previewActive = false;
    previewId.clear();
    previewSong = std::make_unique<MusicProject>();
    transport->setTempoBpm (song->tempoBpm);
    transport->setPpq (song->ppq);

    try
    {
        audioEngine->allNotesOffOnStop();
        audioEngine->loadAudioClipFiles (*song);
        rebuildProcessorsSynchronously (*song, true);
        audioEngine->setActiveTrackIndices (song->getActiveTabTrackIndices());
        lastProcessorSignature = computeProcessorSignature();
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("restoreMainProjectAudioAfterPreview failed: " + juce::String (e.what()));
    }
    catch (...)
    {
        juce::Logger::writeToLog ("restoreMainProjectAudioAfterPreview failed with unknown error.");
    }
    audioEngine->outputMuted.store (false);
}
