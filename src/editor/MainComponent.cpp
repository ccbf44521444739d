// MainComponent: construction, start-up settings, shutdown, layout and painting.
#include "editor/MainComponent.h"
#include "model/ProjectUndoManager.h"

#include "editor/MainComponentParts.h"

#include "core/StoreWriteNotice.h"
#include "platform/RegularFileOpen.h"
#include "plugins/ui/PluginManagerWindow.h"

#include <algorithm>

namespace
{
MainComponent* runningEditor = nullptr;

// Dims the window under the export dialog and the backup browser; a click closes the browser.
class ModalScrimComponent final : public juce::Component
{
public:
    std::function<void()> onClick;

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black.withAlpha (0.45f)); }
    void mouseDown (const juce::MouseEvent&) override
    {
        if (onClick)
            onClick();
    }
};

int settingInt (juce::PropertiesFile& settings, const char* key, int fallback)
{
    return settings.containsKey (key) ? settings.getIntValue (key, fallback) : fallback;
}

bool settingBool (juce::PropertiesFile& settings, const char* key, bool fallback)
{
    return settings.containsKey (key) ? settings.getBoolValue (key, fallback) : fallback;
}
} // namespace

MainComponent* MainComponent::getRunningEditor() noexcept { return runningEditor; }

MainComponent::MainComponent (bool fullApp)
    : song (std::make_unique<MusicProject>()),
      projectManager (std::make_unique<ProjectManager>()),
      backups (std::make_unique<ProjectBackupManager>()),
      pluginHost (std::make_unique<PluginHost> (true)),
      audioEngine (std::make_unique<AudioEngine> (false)),
      transport (std::make_unique<TransportState>()),
      audioTakeRecorder (std::make_unique<AudioTakeRecorder>()),
      midiEngine (std::make_unique<MidiEngine>()),
      midiOutputScheduler (std::make_unique<MidiOutputScheduler>()),
      midiTakeRecorder (std::make_unique<MidiTakeRecorder>()),
      stepInput (std::make_unique<StepInputState>()),
      instrumentTemplates (std::make_unique<InstrumentTemplateStore> (InstrumentTemplateStore::loadOrCreateDefaults())),
      recentInstruments (std::make_unique<RecentInstrumentStore>()),
      collections (std::make_unique<VstCollectionStore>()),
      shortcuts (std::make_unique<ShortcutBindings>()),
      account (std::make_unique<AuthManager>()),
      dropInstrument (std::make_unique<MusicInstrument>()),
      loadingOverlay (std::make_unique<LoadingOverlay>())
{
    setName ("MainComponent");
    // Edits that take a plug-in out (or swap one in) and undo/redo copy what the plug-ins play now
    // into the song first; the song keeps this through loads that replace its history.
    song->undoManager->captureRunningStates = [weak = juce::WeakReference<MainComponent> (this)] (MusicProject& project)
    {
        if (auto* self = weak.get(); self != nullptr && &project == self->song.get())
            self->capturePluginStatesIntoProject();
    };
    createRebuildSteps = [this] (MusicProject& project, bool replaced, const RebuildProgress& progress)
    {
        return audioEngine->createTrackProcessorRebuild (project, replaced, progress);
    };
    readProject = [] (const juce::File& file)
    {
        auto parsed = ProjectManager::loadProjectFile (file);
        auto result = std::make_shared<ParsedResult>();
        if (parsed != nullptr)
            static_cast<ProjectManager::ParsedProject&> (*result) = std::move (*parsed);
        return result;
    };

    // 2. The running application starts from an empty song; the tests keep the template song.
    runningEditor = this;
    // A settings or chat-history write that fails tells the user once per road (the log has each).
    StoreWriteNotice::setListener ([this] (const juce::String& notice) { showToast (notice); });
    // Instrument templates that stand as no regular file were neither read nor replaced: the user hears which.
    if (const auto templates = InstrumentTemplateStore::defaultFile(); velmora::platform::isNoRegularFile (templates))
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this), templates]
        {
            if (safe != nullptr)
                safe->showToast (noRegularFileText (templates), false);
        });
    }
    // A presets file that could not be read was set aside whole and the defaults took its place: the user hears where it is.
    if (const auto kept = instrumentTemplates->setAsideFile; kept != juce::File())
    {
        juce::Logger::writeToLog ("[Templates] The user is told that the presets file was set aside as " + kept.getFullPathName());
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this), kept]
        {
            if (safe != nullptr)
                safe->alert (uiText ("Instrument Presets", "音源プリセット"),
                             uiText ("Your instrument presets file could not be read. Velmora started with the default presets and kept the old file here:",
                                     "音源プリセットのファイルを読み込めませんでした。既定のプリセットで起動し、元のファイルをここに残しました:")
                                 + "\n" + kept.getFullPathName());
        });
        instrumentTemplates->setAsideFile = juce::File();
    }
    fullApplication = fullApp;
    if (fullApp)
    {
        song->clear();
        openAudioOnFirstShow = true;
        crashRecoveryEnabled = ! juce::JUCEApplicationBase::getCommandLineParameters().contains ("--ui-shot");
    }

    // 3. Stored shortcut bindings; 4. the known plug-ins.
    {
        SettingsFile settings;
        if (settings.isValidFile())
            readShortcutBindings (*shortcuts, settings);
        // The stored backup limit holds from the start, not only once the settings window opened.
        backups->setMaxBackupsPerProject (settings.isValidFile() ? settingInt (settings, "backup.maxPerProject", ProjectBackupManager::defaultBackups)
                                                                 : ProjectBackupManager::defaultBackups);
    }
    pluginHost->loadPluginList();

    // 5. Transport from the song and the end behaviour setting (1 stop at the end, 2 return to 0).
    transport->setTempoBpm (song->tempoBpm);
    transport->setPpq (song->ppq);
    transport->endTick.store (juce::jmax (0, song->getArrangementLengthTicks()));
    {
        SettingsFile settings;
        const int endBehaviour = settings.isValidFile() ? settingInt (settings, "transport.endBehaviour", 2) : 2;
        transport->endBehaviour.store (juce::jlimit (1, 2, endBehaviour));
    }

    // 6. Collaborators of the engines.
    midiEngine->setDeviceManager (&audioEngine->getDeviceManager());
    midiOutputScheduler->setTransportClock (transport.get());
    audioEngine->midiOutputScheduler = midiOutputScheduler.get();
    audioEngine->setProject (*song);
    audioEngine->transport = transport.get();
    audioEngine->midiEngine = midiEngine.get();
    audioEngine->pluginHost = pluginHost.get();
    pluginHost->editorWindowKeys = [this] (const juce::KeyPress& key) { return handleUndoRedoKey (key); };
    pluginHost->editorWindowOwner = this;
    audioEngine->takeRecorder = audioTakeRecorder.get();
    audioEngine->pluginHostingEnabled = pluginHostingEnabled;

    // 7. Plug-in loading notice and failure report.
    audioEngine->pluginLoadNotice = [this] (const juce::String& name)
    {
        if (! isShowing())
            return;
        loadingOverlay->setShownAtMs (juce::Time::getMillisecondCounterHiRes() - LoadingOverlay::delayMs - LoadingOverlay::fadeMs);
        loadingOverlay->setText (uiText ("Loading instrument: ", "音源を読み込み中: ") + name);
    };
    audioEngine->onTrackProcessorMessage = [this] (const juce::String& trackId, int trackIndex, juce::String message)
    {
        // The tracks may have moved since the rebuild (a delete): the message goes to its own track.
        if (trackId.isNotEmpty())
        {
            const auto& tracks = std::as_const (*song).tracks;
            const auto found = std::find_if (tracks.begin(), tracks.end(), [&trackId] (const Track& t) { return t.id == trackId; });
            if (found == tracks.end())
            {
                juce::Logger::writeToLog ("[AudioEngine] a message of a track no longer in the song: " + message);
                return;
            }
            trackIndex = (int) std::distance (tracks.begin(), found);
        }
        reportPluginFailure (trackIndex, message);
    };
    // A device start at another rate: the clips' samples are converted on the reading worker.
    audioEngine->onAudioFilesNeedConversion = [this] { convertAudioClipsToDeviceRate(); };

    // 8. No track is selected yet.
    audioEngine->setMidiInputTarget (-1, 1);

    // 9. Bank selects per channel, shared by the controller and program-change callbacks.
    midiInputBanks = std::make_shared<std::array<std::pair<int, int>, 16>>();
    midiInputBanks->fill ({ -1, -1 });
    midiEngine->onController = [banks = midiInputBanks] (int channel, int controller, int value)
    {
        if (channel < 1 || channel > 16)
            return;
        if (controller == 0)
            (*banks)[(size_t) channel - 1].first = value;
        else if (controller == 32)
            (*banks)[(size_t) channel - 1].second = value;
    };
    // The engine posts a copy of the callback, which may run after this component is gone.
    midiEngine->onProgramChange = [weak = juce::WeakReference<MainComponent> (this)] (int channel, int program)
    {
        if (auto* self = weak.get())
            self->handleMidiInputProgramChange (channel, program);
    };

    // 10. Child panels and windows.
    toolbar = std::make_unique<ToolbarComponent> (*this);
    inspector = std::make_unique<InspectorComponent> (*this);
    inspector->onCollapsedChanged = [this] (bool collapsed) { setInspectorCollapsed (collapsed); };
    statusBar = std::make_unique<StatusBarComponent> (*this);
    timeline = std::make_unique<TimelineComponent> (*this);
    lowerPanel = std::make_unique<LowerPanelComponent> (*this);
    lowerPanel->onPopOut = [this] { toggleEditorPanelWindow(); };
    mixer = std::make_unique<MixerWorkspaceComponent> (*this);
    effects = std::make_unique<EffectsWorkspaceComponent> (*this);
    aiWorkspace = std::make_unique<AiWorkspaceComponent> (*this);
    dockedPianoRoll = std::make_unique<PianoRollComponent> (*this);
    windowPianoRoll = std::make_unique<PianoRollComponent> (*this);
    pianoRollWindow = std::make_unique<PianoRollWindow>();
    pianoRollWindow->setContentNonOwned (windowPianoRoll.get(), true);
    pianoRollWindow->setResizeLimits (760, 420, 2400, 1600);
    pianoRollWindow->setBounds (220, 120, 1220, 540);
    pianoRollWindow->setVisible (false);
    aiPanel = std::make_unique<AIPanelComponent> (*this);
    resizeHandle = std::make_unique<AiPanelResizeHandleComponent>();
    resizeHandle->getPanelWidth = [this] { return aiPanelWidth; };
    resizeHandle->onWidthChanged = [this] (int requested) { resizeAiPanel (requested); };
    backupBrowser = std::make_unique<BackupBrowserComponent> (*static_cast<BackupBrowserComponent::Owner*> (this));
    exportDialog = std::make_unique<ExportDialogComponent> (*this);

    // 11. Children, later ones above earlier ones; then the hidden overlays.
    for (auto* child : std::initializer_list<juce::Component*> { toolbar.get(), statusBar.get(), lowerPanel.get(), timeline.get(),
                                                                 inspector.get(), mixer.get(), effects.get(), dockedPianoRoll.get(),
                                                                 aiWorkspace.get(), aiPanel.get(), resizeHandle.get() })
        addAndMakeVisible (child);
    auto scrim = std::make_unique<ModalScrimComponent>();
    scrim->onClick = [this]
    {
        if (exportDialog->isVisible())
            return;
        if (backupBrowser->isVisible())
            backupBrowser->setVisible (false);
    };
    modalScrim = std::move (scrim);
    addChildComponent (*modalScrim);
    addAndMakeVisible (*backupBrowser);
    addAndMakeVisible (*exportDialog);
    backupBrowser->setVisible (false);
    exportDialog->setVisible (false);
    toast = std::make_unique<TransientToast>();
    addChildComponent (*toast);

    // 12. Account state.
    account->addListener (this);
    wasSignedIn = account->isSignedIn();

    // 13. The shown workspace.
    updateWorkspaceVisibility();

    finishConstruction (fullApp);
}

void MainComponent::finishConstruction (bool fullApp)
{
    // 14. Settings of the running application.
    if (fullApp)
        loadStartupSettings();

    // 15. MIDI input: step input first, then live recording.
    midiEngine->onSettingsChanged = [this] { inspector->refreshFromSelection(); };
    midiEngine->onMessage = [this] (const juce::MidiMessage& message)
    {
        if (handleStepInputMidi (message))
            return;
        recordLiveMidiMessage (message);
    };

    // 16. Keyboard focus.
    setWantsKeyboardFocus (true);
    if (fullApp)
    {
        juce::Component::SafePointer<MainComponent> safe (this);
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr)
                safe->grabKeyboardFocus();
        });
    }

    // 17. Hover hints through one tooltip window.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 450);
    hoverHints = std::make_unique<HoverHintsRouter> (*tooltipWindow, *this);

    // 18.
    setSize (1600, 994);

    // 19. Keys follow the focus.
    juce::Desktop::getInstance().addFocusChangeListener (this);
    globalFocusChanged (juce::Component::getCurrentlyFocusedComponent());

    // 20. - 22. Hourly update checks count from construction.
    updateDemoMode = fullApp && juce::JUCEApplicationBase::getCommandLineParameters().contains ("--update-demo");
    nextUpdateCheckMs = juce::Time::currentTimeMillis() + 3600000;
    startTimer (20);
    projectChanged (true);
    backups->resetBaseline (*song);
    lastRecoverySaveGeneration = projectGeneration;

    // An earlier run's recovery file is copied into safety before this run may write over it.
    if (fullApp)
        secureRecoveryFile (CrashRecovery::findCrashRecoveryFile());

    // 23.
    if (fullApp)
    {
        juce::WeakReference<MainComponent> weak (this);
        startupScanPending = true;
        juce::Timer::callAfterDelay (1500, [weak]
        {
            if (auto* self = weak.get())
            {
                self->pluginHost->startBackgroundScan (false);
                self->startupScanPending = false;
            }
        });
        if (! updateDemoMode)
            juce::Timer::callAfterDelay (8000, [weak]
            {
                if (auto* self = weak.get())
                    self->checkForUpdates (true);
            });
        recentInstruments->load();
        collections->load();
        inspector->refreshCollectionCombo(); // the browser was filled before the stores were read
        inspector->recentList.updateContent();
        account->refreshAccountAsync ({});
    }
    else
    {
        stopTimer();
    }
}

void MainComponent::loadStartupSettings()
{
    {
        SettingsFile settings;
        if (! settings.isValidFile())
            return;

        auto& rec = *midiTakeRecorder;
        rec.quantizeEnabled = settingBool (settings, "midi.recordQuantizeEnabled", rec.quantizeEnabled);
        rec.quantizeTick = juce::jlimit (1, 1920, settingInt (settings, "midi.recordQuantizeTick", rec.quantizeTick));
        rec.minDurationTick = juce::jlimit (1, 1920, settingInt (settings, "midi.recordMinDurationTick", rec.minDurationTick));
        rec.overdub = settingBool (settings, "midi.recordOverdub", false);
        // The record options are one group: written back together.
        settings.setValue ("midi.recordQuantizeEnabled", rec.quantizeEnabled);
        settings.setValue ("midi.recordQuantizeTick", rec.quantizeTick);
        settings.setValue ("midi.recordMinDurationTick", rec.minDurationTick);
        settings.setValue ("midi.recordOverdub", rec.overdub);

        recordAudioInput = settingBool (settings, "record.audioInput", false);

        // The unified autosave replaced the separate backup interval: one migration at first start.
        if (! settingBool (settings, "project.unifiedAutosave", false))
        {
            settings.setValue ("project.autosaveMinutes", 30);
            settings.setValue ("project.unifiedAutosave", true);
            settings.removeValue ("backup.autoIntervalSec");
        }
        autosaveMinutes = juce::jlimit (0, 240, settingInt (settings, "project.autosaveMinutes", 30));
        pluginHostingEnabled = settingBool (settings, "plugins.hostingEnabled", true);
        audioEngine->pluginHostingEnabled = pluginHostingEnabled;
        savePropertiesIfNeeded (settings);
    }

    // Key override, octave shift, transpose, input filters, the input mode and the General MIDI output.
    applyStoredMidiSettings (*midiEngine);
}

MainComponent::~MainComponent()
{
    // 1.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    if (auto* target = keyListenerTarget.getComponent())
        target->removeKeyListener (this);
    account->removeListener (this);
    if (runningEditor == this)
    {
        runningEditor = nullptr;
        StoreWriteNotice::setListener ({});
    }
    stopTimer();

    // 2. The clean-exit signal of crash recovery.
    deleteRecoveryFileAtExit();

    // 3. No late audio, editor or MIDI callback reaches this object.
    audioEngine->getDeviceManager().removeAudioCallback (audioEngine.get());
    pluginHost->closeAllEditors();
    closePluginManager (*pluginHost);
    // A rebuild cut short by the quit: the timer holding its next step is never deleted once the
    // message loop has stopped, so its plug-in instances would outlive their libraries, whose
    // threads then run unloaded code. Dropped here, its steps' work ends while the engine exists.
    if (auto waiting = waitingRebuild.lock())
        *waiting = {};
    midiEngine->onMessage = nullptr;
    midiEngine->onController = nullptr;
    midiEngine->onProgramChange = nullptr;
    midiEngine->closeInputs();
    // A read still running is let go rather than waited for (a quit during the load of a big
    // song ends at once): it only reads and parses, and posts to this object through a weak reference.
    backgroundReadStop->store (true);
    if (projectLoadTask.valid() && projectLoadTask.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        new std::future<void> (std::move (projectLoadTask)); // never destroyed: destroying it would wait

    if (loadingOverlay->isCurrentlyModal (false))
        loadingOverlay->exitModalState (0);
    hoverHints.reset();
    masterReference.clear();
}

void MainComponent::deleteRecoveryFileAtExit()
{
    CrashRecovery::clearRecoverySnapshot();
    if (! crashRecoveryEnabled || CrashRecovery::isRecoveryFileKeptAtExit())
        return;
    // A background write still running must not bring the file back after it is deleted.
    recoveryWriteCancelled->store (true);
    for (int i = 0; i < 100 && recoverySaveBusy->load(); ++i)
        juce::Thread::sleep (20);
    // A file left by an earlier crash holds someone's unsaved work: it goes only when this run
    // wrote over it, or secured it elsewhere first.
    if (recoveryFileSafe && (recoveryFileWrittenThisRun || recoveryFileSecuredThisRun))
        CrashRecovery::recoveryFile().deleteFile();
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e0e10));
}

int MainComponent::limitAiPanelWidth (int requested) const
{
    const int limit = juce::jlimit (320, 760, getWidth() - (inspectorCollapsed ? 0 : 220) - 390);
    return requested < 320 ? 320 : juce::jmin (requested, limit);
}

void MainComponent::resizeAiPanel (int requestedWidth)
{
    if (aiPanelDockWindow != nullptr)
        return;
    aiPanelWidth = limitAiPanelWidth (requestedWidth);
    resized();
    repaint();
}

void MainComponent::resized()
{
    auto area = getLocalBounds();
    const int width = getWidth();

    if (home != nullptr)
        home->setBounds (getLocalBounds());

    if (toast != nullptr && toast->isVisible())
    {
        const int toastWidth = juce::jlimit (220, 560, width - 96);
        toast->setBounds ((width - toastWidth) / 2, 72, toastWidth, 58);
    }

    toolbar->setBounds (area.removeFromTop (juce::jmin (58, area.getHeight())));
    statusBar->setBounds (area.removeFromBottom (juce::jmin (24, area.getHeight())));

    const bool aiDocked = aiPanelDockWindow == nullptr;
    resizeHandle->setVisible (aiDocked);
    if (aiDocked)
    {
        aiPanelWidth = limitAiPanelWidth (aiPanelWidth);
        auto strip = area.removeFromRight (juce::jmin (area.getWidth(), aiPanelWidth));
        resizeHandle->setBounds (strip.removeFromLeft (juce::jmin (strip.getWidth(), 8)));
        aiPanel->setBounds (strip);
        resizeHandle->toFront (false);
    }

    inspector->setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), inspectorCollapsed ? 30 : 250)));

    if (editorPanelDockWindow == nullptr)
    {
        lowerPanelHeight = lowerPanelHeight < 260 ? 260 : juce::jmin (lowerPanelHeight, juce::jmax (area.getHeight() - 150, 260));
        lowerPanel->setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), lowerPanelHeight)));
    }

    for (auto* view : std::initializer_list<juce::Component*> { timeline.get(), mixer.get(), effects.get(), dockedPianoRoll.get(), aiWorkspace.get() })
        view->setBounds (area);
    updateWorkspaceVisibility();

    exportDialog->setBounds ((width - 620) / 2, (getHeight() - 600) / 2, 620, 600);
    const int browserWidth = juce::jlimit (640, 980, width - 80), browserHeight = juce::jlimit (420, 620, getHeight() - 80);
    backupBrowser->setBounds ((width - browserWidth) / 2, (getHeight() - browserHeight) / 2, browserWidth, browserHeight);
    modalScrim->setBounds (getLocalBounds());

    if (home != nullptr && home->isVisible())
        home->toFront (false);
}

void MainComponent::updateWorkspaceVisibility()
{
    timeline->setVisible (shownWorkspace == 0);
    mixer->setVisible (shownWorkspace == 1);
    effects->setVisible (shownWorkspace == 2);
    dockedPianoRoll->setVisible (shownWorkspace == 3);
    aiWorkspace->setVisible (shownWorkspace == 4);
    inspector->setVisible (true);
    lowerPanel->setVisible (true);
}

void MainComponent::setInspectorCollapsed (bool collapsed)
{
    inspectorCollapsed = collapsed;
    inspector->setCollapsed (collapsed);
    resized();
    repaint();
}

void MainComponent::showLowerPanelPage (int page)
{
    if (lowerPanel != nullptr)
        lowerPanel->showPage (page);
}

void MainComponent::showClipInPianoRoll (int tickOffset)
{
    if (lowerPanel == nullptr)
        return;
    lowerPanel->showPage (0);
    auto& roll = lowerPanel->getPianoRoll();
    roll.revealClipTick (tickOffset);
    juce::Component::SafePointer<juce::Component> safe (&roll);
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr && safe->isShowing())
            safe->grabKeyboardFocus();
    });
}

juce::Component* MainComponent::getExportDialog() const noexcept { return exportDialog.get(); }
juce::Component* MainComponent::getBackupBrowser() const noexcept { return backupBrowser.get(); }


//==============================================================================
void MainComponent::authStateChanged()
{
    const bool signedIn = account->isSignedIn();
    if (signedIn && ! wasSignedIn)
    {
        const auto state = account->getAccountState();
        auto who = state.name.isNotEmpty() ? state.name : state.email;
        showToast (who.isNotEmpty() ? uiText ("Signed in as ", "サインイン: ") + who : uiText ("Signed in.", "サインインしました。"));
    }
    wasSignedIn = signedIn;
}

void MainComponent::showAudioExport() { exportDialog->openForAudio(); }
void MainComponent::showMidiExport() { exportDialog->openForMidi(); }
void MainComponent::quickAudioExport() { exportDialog->startQuickExport(); }
void MainComponent::openExportFolder() { exportDialog->openExportFolder(); }
void MainComponent::showVideoExportNotice() { exportDialog->showVideoExportNotice(); }
