// MainComponent: New, Open, Save, Save As and the asynchronous loading of project files.
#include "editor/MainComponentParts.h"

#include "core/FileRefusalText.h"
#include "plugins/PluginLookup.h"
#include "core/SessionMarker.h"
#include "platform/HeapPages.h"

namespace
{
// Worker side of a background read: runs the read, touches no window state, posts its step (or
// its failure) to the window through a weak reference.
void runBackgroundRead (juce::WeakReference<MainComponent> window, std::function<MainComponent::BackgroundStep()> read,
                        MainComponent::BackgroundFailure failed)
{
    MainComponent::BackgroundStep apply;
    juce::String error;
    try
    {
        // A song's model is built out of many small blocks: huge pages fault far fewer times.
        const Platform::ThreadHeapHugePages hugePages;
        apply = read();
    }
    catch (const std::exception& e)
    {
        apply = nullptr;
        error = e.what();
    }
    catch (...)
    {
        apply = nullptr;
    }

    juce::MessageManager::callAsync ([window, apply = std::move (apply), failed = std::move (failed), error]
    {
        auto* self = window.get();
        if (self == nullptr)
            return;
        if (apply != nullptr)
            apply (*self);
        else
            failed (*self, error);
        self->runStepsAfterRead();
    });
}
} // namespace

void MainComponent::startBackgroundRead (const juce::String& overlayText, std::function<BackgroundStep()> read, BackgroundFailure failed)
{
    projectLoadInProgress = true;
    loadingOverlay->show (this);
    loadingOverlay->setText (overlayText);
    try
    {
        // Releasing the previous handle waits for its task, which has posted its result already.
        projectLoadTask = std::async (std::launch::async, runBackgroundRead, juce::WeakReference<MainComponent> (this),
                                      std::move (read), failed);
    }
    catch (const std::exception& e)
    {
        failed (*this, e.what());
    }
}

void MainComponent::runAfterRead (BackgroundStep step)
{
    if (step == nullptr)
        return;
    stepsAfterRead.push_back (std::move (step));
    runStepsAfterRead();
}

void MainComponent::runStepsAfterRead()
{
    // A read still running calls this again where it ends.
    if (projectLoadInProgress || (stepsAfterRead.empty() && ! audioClipConversionWanted))
        return;
    if (rebuildPending.load())
    {
        if (! std::exchange (stepsAfterReadWaitForRebuild, true))
            pendingRebuildCallbacks.push_back ([weak = juce::WeakReference<MainComponent> (this)]
            {
                if (auto* self = weak.get())
                {
                    self->stepsAfterReadWaitForRebuild = false;
                    self->runStepsAfterRead();
                }
            });
        return;
    }

    // A clip conversion asked for meanwhile, then the drops, in order; each may start a read.
    if (audioClipConversionWanted)
        convertAudioClipsToDeviceRate();
    while (! stepsAfterRead.empty() && ! projectLoadInProgress && ! rebuildPending.load())
    {
        auto step = std::move (stepsAfterRead.front());
        stepsAfterRead.erase (stepsAfterRead.begin());
        step (*this);
    }
    if (! projectLoadInProgress && rebuildPending.load())
        runStepsAfterRead();
}

void MainComponent::convertAudioClipsToDeviceRate (std::shared_ptr<void> retired)
{
    // A round starts only between reads; its own steps (retired set, or the overlay's read flag
    // cleared by the step before) go on from one to the next.
    if (retired == nullptr && (projectLoadInProgress || rebuildPending.load()))
    {
        audioClipConversionWanted = true;
        runStepsAfterRead(); // waits for a rebuild; a read's end asks again
        return;
    }
    if (retired == nullptr)
        unconvertedAudioFiles.clear();
    audioClipConversionWanted = false;

    AudioEngine::CachedAudioFileRef next;
    for (auto& candidate : audioEngine->getAudioFilesAtOtherRates())
    {
        const auto refused = std::any_of (unconvertedAudioFiles.begin(), unconvertedAudioFiles.end(),
                                          [&] (const std::weak_ptr<void>& e) { return e.lock() == candidate.second; });
        if (! refused)
        {
            next = std::move (candidate);
            break;
        }
    }
    if (next.second == nullptr && retired == nullptr)
        return;

    startBackgroundRead (uiText ("Converting audio clips to the device's sample rate", "オーディオクリップをデバイスのサンプルレートに変換中"),
                         [retired, next, rate = audioEngine->getSampleRate(), stop = backgroundReadStop]() mutable -> BackgroundStep
                         {
                             // The samples the last step replaced are freed here, off the message thread.
                             retired.reset();
                             if (next.second == nullptr)
                                 return [] (MainComponent& self)
                                 {
                                     self.projectLoadInProgress = false;
                                     if (! self.rebuildPending.load())
                                         self.loadingOverlay->hide();
                                 };
                             std::weak_ptr<AudioEngine::CachedAudioFile> expected = next.second;
                             auto converted = AudioEngine::convertAudioFile (next.first, *next.second, rate, *stop);
                             next.second.reset();
                             return [path = next.first, expected, converted] (MainComponent& self) mutable
                             {
                                 self.projectLoadInProgress = false;
                                 std::shared_ptr<void> replaced = self.audioEngine->replaceCachedAudioFile (path, expected, converted);
                                 if (converted == nullptr)
                                     self.unconvertedAudioFiles.push_back (expected);
                                 converted.reset();
                                 // The step after frees what was replaced; an empty one only ends the round.
                                 self.convertAudioClipsToDeviceRate (replaced != nullptr ? std::move (replaced)
                                                                                         : std::make_shared<int> (0));
                             };
                         },
                         [] (MainComponent& self, const juce::String&)
                         {
                             // What is not converted plays converted as it goes.
                             self.projectLoadInProgress = false;
                             if (! self.rebuildPending.load())
                                 self.loadingOverlay->hide();
                         });
}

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
    writeRecoveryCopyBeforePluginCalls();
    std::vector<int> keptSavedState;
    capturePluginStates (&keptSavedState);
    const bool saved = projectManager->save (*song);
    bindBackupsToProject();
    if (saved)
    {
        projectMarkedUnsaved = false;
        backups->resetBaseline (*song);
        toolbar->refreshState(); // a first save names the song
        tellTracksKeptSavedState (keptSavedState);
    }
    else if (projectManager->lastError.isNotEmpty())
    {
        alert (uiText ("Save Failed", "保存に失敗しました"), projectManager->lastError);
    }
    return saved;
}

void MainComponent::saveProjectAs()
{
    writeRecoveryCopyBeforePluginCalls();
    std::vector<int> keptSavedState;
    capturePluginStates (&keptSavedState);
    if (projectManager->saveAs (*song))
    {
        projectMarkedUnsaved = false;
        bindBackupsToProject();
        backups->resetBaseline (*song);
        toolbar->refreshState(); // the title names the new file
        tellTracksKeptSavedState (keptSavedState);
    }
    else if (projectManager->lastError.isNotEmpty())
    {
        alert (uiText ("Save Failed", "保存に失敗しました"), projectManager->lastError);
    }
}

void MainComponent::tellTracksKeptSavedState (const std::vector<int>& tracks)
{
    juce::StringArray names;
    const auto& shown = std::as_const (*song);
    for (const int t : tracks)
    {
        if (! juce::isPositiveAndBelow (t, (int) shown.tracks.size()))
            continue;
        names.add (uiText ("Track ", "トラック ") + juce::String (t + 1) + ": " + shown.tracks[(size_t) t].name);
        pluginFailuresToldAlready.addIfNotAlreadyThere (t);
    }
    if (names.isEmpty())
        return;
    // A fault of this save posted its track's message before this: once that is handled, later
    // faults of those tracks are told as usual.
    juce::WeakReference<MainComponent> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* self = weak.get())
            self->pluginFailuresToldAlready.clear();
    });
    juce::Logger::writeToLog ("Save: kept the earlier plug-in state of " + names.joinIntoString ("; "));
    alert (uiText ("Song Saved", "曲を保存しました"),
           uiText ("The song was saved, but these tracks kept their earlier plug-in settings: their plug-in crashed and is muted, "
                   "so its current settings could not be read.",
                   "曲を保存しましたが、次のトラックはプラグインが異常終了してミュートされ、現在の設定を読み出せないため、以前の設定のまま保存されました。")
               + "\n" + names.joinIntoString ("\n"));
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
    markSongOpening (file);
    songOpenInProgress = true;

    const auto token = projectGeneration;
    startBackgroundRead (uiText ("Reading project", "プロジェクトを読み込み中"),
                         [reader = readProject, file, openAsRecoveredCopy, token, rate = audioEngine->getSampleRate(),
                          stop = backgroundReadStop]() -> BackgroundStep
                         {
                             std::shared_ptr<ParsedResult> parsed = reader (file);
                             if (parsed == nullptr)
                                 return {};
                             // The clips' audio is read here too, behind the overlay, so that the
                             // apply on the message thread finds it decoded at the device rate.
                             auto audio = std::make_shared<AudioEngine::DecodedAudioFiles> (
                                 parsed->error.isEmpty() ? AudioEngine::decodeAudioClipFiles (parsed->project, rate, *stop)
                                                         : AudioEngine::DecodedAudioFiles {});
                             // Moved on, so that the song read is released where the apply releases it.
                             return [parsed, audio, file, openAsRecoveredCopy, token] (MainComponent& self) mutable
                             {
                                 self.audioEngine->adoptDecodedAudioFiles (std::move (*audio));
                                 audio.reset();
                                 self.applyLoadedProject (std::move (parsed), file, openAsRecoveredCopy, token);
                                 // An open that failed took none of them.
                                 self.audioEngine->adoptDecodedAudioFiles ({});
                             };
                         },
                         [] (MainComponent& self, const juce::String& error)
                         {
                             self.finishProjectLoad (error.isNotEmpty() ? error : juce::String ("Unknown error while reading project"));
                         });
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
        songReadFromFile = true;
        projectChanged (true);
        // The opened song is shown from the selected track's first notes, also where its track
        // ids and the selection match the view already shown (the same file opened again).
        for (auto* roll : { &lowerPanel->getPianoRoll(), dockedPianoRoll.get(), windowPianoRoll.get() })
            roll->revealClipTick (-1);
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
    clearSongOpening();
    songOpenInProgress = false;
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
        // The log above keeps the English; the user reads it in the interface language.
        const auto shown = shownFileReadFailure (failure);
        if (isProjectHomeVisible())
        {
            home->statusText = shown;
            home->repaint();
        }
        else if (error.isEmpty())
        {
            // Only a failed rebuild has replaced the song shown; a refused or failed read left it
            // as it was, and it stays in view.
            showProjectHome();
        }
        alert (uiText ("Project Open Failed", "プロジェクトを開けませんでした"), shown);
        runStepsAfterRead();
        return;
    }
    lastRecoverySaveGeneration = projectGeneration;
    // The start's scan may list plug-ins installed while the program was closed: a song opened
    // before it ends is looked at again then, instead of calling them missing now.
    pluginsUnfoundAtOpen.clear();
    if (startupScanPending || pluginHost->isScanning())
        pluginsUnfoundAtOpen = findUnfoundSongPlugins();
    if (pluginsUnfoundAtOpen.isEmpty())
        reportMissingInsertEffects();
    runStepsAfterRead();
}

juce::StringArray MainComponent::findUnfoundSongPlugins() const
{
    juce::StringArray unfound;
    const auto note = [this, &unfound] (const juce::String& owner, const juce::String& pluginId, const juce::String& name,
                                        bool instrument)
    {
        juce::PluginDescription description;
        if (findKnownPlugin (*pluginHost, pluginId, description) && description.isInstrument == instrument
            && PluginHost::findMissingPluginFile (description).isEmpty())
            return;
        unfound.addIfNotAlreadyThere (owner + ": " + (name.isNotEmpty() ? name : pluginId));
    };
    const auto& shown = std::as_const (*song);
    for (const auto& track : shown.tracks)
    {
        if (track.instrument.kind == "vst3" && track.instrument.pluginId.isNotEmpty())
            note (track.name, track.instrument.pluginId, track.instrument.preset, true);
        for (const auto& slot : track.fxChain)
            note (track.name, slot.pluginId, slot.pluginName, false);
    }
    for (const auto& slot : shown.masterFxChain)
        note (uiText ("Master", "マスター"), slot.pluginId, slot.pluginName, false);
    return unfound;
}

void MainComponent::recheckSongPluginsAfterScan()
{
    if (pluginsUnfoundAtOpen.isEmpty() || startupScanPending || pluginHost->isScanning() || projectLoadInProgress
        || rebuildPending.load())
        return;
    // The scan's thread may have ended before the host took in its last findings.
    pluginHost->timerCallback();
    const auto before = std::exchange (pluginsUnfoundAtOpen, {});
    const auto now = findUnfoundSongPlugins();
    bool found = false;
    for (const auto& name : before)
        found = found || ! now.contains (name);
    if (! found)
    {
        reportMissingInsertEffects();
        return;
    }
    juce::Logger::writeToLog ("Plug-in scan: loading what the song lacked at its open: " + before.joinIntoString ("; "));
    lastProcessorSignature.clear();
    juce::WeakReference<MainComponent> weak (this);
    rebuildProcessorsAsync ([weak]
    {
        if (auto* self = weak.get())
            self->reportMissingInsertEffects();
    }, true);
}

void MainComponent::reportMissingInsertEffects()
{
    juce::StringArray missing;
    const auto note = [this, &missing] (const juce::String& owner, const FxSlot& slot)
    {
        juce::PluginDescription description;
        if (findKnownPlugin (*pluginHost, slot.pluginId, description) && ! description.isInstrument
            && PluginHost::findMissingPluginFile (description).isEmpty())
            return;
        const auto name = slot.pluginName.isNotEmpty() ? slot.pluginName : slot.pluginId;
        missing.addIfNotAlreadyThere (owner + ": " + name);
    };
    const auto& shown = std::as_const (*song);
    for (const auto& track : shown.tracks)
        for (const auto& slot : track.fxChain)
            note (track.name, slot);
    for (const auto& slot : shown.masterFxChain)
        note (uiText ("Master", "マスター"), slot);
    if (missing.isEmpty())
        return;
    juce::Logger::writeToLog ("Project load: insert plug-ins not found: " + missing.joinIntoString ("; "));
    alert (uiText ("Effect Plug-ins Missing", "エフェクトプラグインが見つかりません"),
           uiText ("These effect plug-ins of the song are not installed or their files are missing, so they are not loaded:",
                   "この曲の次のエフェクトプラグインはインストールされていないか、ファイルが見つからないため、読み込まれていません:")
               + "\n" + missing.joinIntoString ("\n"));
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
