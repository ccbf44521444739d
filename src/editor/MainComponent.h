#pragma once

#include "account/AuthManager.h"
#include "app/ui/MainWindow.h"
#include "editor/ImportedAudioFile.h"
#include "export/ui/BackupBrowserComponent.h"
#include "export/dialog/ExportDialogComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <vector>

class HostedPlugin;

class AIPanelComponent;
class AiPanelResizeHandleComponent;
class AiWorkspaceComponent;
class AudioEngine;
class AudioTakeRecorder;
class EffectsWorkspaceComponent;
class ExternalAiHost;
class ExternalAiRequestRunner;
class HoverHintsRouter;
class InspectorComponent;
class InstrumentTemplateStore;
class LoadingOverlay;
class LowerPanelComponent;
class MidiEngine;
class MidiOutputScheduler;
class MidiTakeRecorder;
class MixerWorkspaceComponent;
class MusicProject;
class PianoRollComponent;
class PianoRollWindow;
class PluginHost;
class ProjectBackupManager;
class ProjectHomeComponent;
class ProjectManager;
class RecentInstrumentStore;
class ScoreViewComponent;
struct ScoreViewCallbacks;
class StatusBarComponent;
class TimelineComponent;
class ToolbarComponent;
class TransientToast;
class TransportState;
class VideoPlayer;
class VideoPreviewContent;
class VstCollectionStore;
struct ExternalAiOptions;
struct MusicInstrument;
struct ShortcutBindings;
struct StepInputState;
namespace Score { struct Document; }
namespace juce { class AudioProcessor; }

// The main window's content and the owner of everything the editor works on: the live song, its
// files and backups, the plug-in host, the audio and MIDI engines, the step-input state, the
// shortcut table, the account and every panel. One full-application instance lives as long as
// the main window; `MainComponent (false)` is the windowless editor of the tests (no timer, no
// audio device, no delayed start-up work, no crash-recovery file).
//
// Threads: everything here runs on the message thread, except the project read task, which
// gets its inputs by value and posts its result back. Implementation by concern:
// MainComponent.cpp (construction, settings, shutdown, layout), MainComponentChanges.cpp
// (change propagation and the asynchronous processor rebuild), MainComponentFiles.cpp (new,
// open, save, loading), MainComponentSelection.cpp (selection and step input),
// MainComponentStatus.cpp (status bar, toast, overlays, command-line actions).
class MainComponent final : public juce::Component,
                            public MainWindowContent,
                            private juce::Timer,
                            public juce::DragAndDropContainer,
                            public BackupBrowserComponent::Owner,
                            public ExportDialogComponent::Owner,
                            public BackupBrowserComponent::Listener,
                            public AuthManager::Listener,
                            public juce::KeyListener,
                            public juce::FocusChangeListener
{
public:
    explicit MainComponent (bool fullApp);
    ~MainComponent() override;

    // The running full-application editor (null when none); read by the crash-recovery writer.
    static MainComponent* getRunningEditor() noexcept;

    // The export parity self-test (selftest/ExportParitySmoke.cpp): the song of projectFile, opened
    // as a template in a windowless editor, exported in the isolated worker and compared with live
    // playback ("--export-parity-smoke"), or exported three times and once cancelled when the
    // command line holds "--export-isolation-smoke". Lines on standard output, files in
    // outputFolder; true when every check passed. Message thread.
    static bool runExportParitySmoke (const juce::File& projectFile, const juce::File& outputFolder);

    //=======================================================================    // Owned objects
    MusicProject& getProject() noexcept override { return *song; }
    // The note ends of the song's clips, kept between the change road's walks (message thread).
    NoteEndCache& getSongNoteEnds() noexcept { return songNoteEnds; }
    ProjectManager& getProjectManager() noexcept { return *projectManager; }
    ProjectBackupManager& getBackupManager() noexcept override { return *backups; }
    BackupBrowserComponent::Listener& getBackupBrowserListener() override { return *this; }
    // Restoring a backup arrives with the crash-recovery and restore work.
    // Replaces the song by a backup after writing a "before-restore" backup; false (and nothing
    // changed) when the backup cannot be read or the "before-restore" backup cannot be written.
    bool restoreBackup (const juce::File& backupFile) override;
    int getAutosaveMinutes() const override { return autosaveMinutes; }
    PluginHost& getPluginHost() noexcept override { return *pluginHost; }
    bool isPluginHostingEnabled() const override { return pluginHostingEnabled; }
    AudioEngine& getAudioEngine() noexcept override { return *audioEngine; }
    TransportState& getTransport() noexcept override { return *transport; }
    MidiEngine& getMidiEngine() noexcept { return *midiEngine; }
    MidiTakeRecorder& getMidiTakeRecorder() noexcept { return *midiTakeRecorder; }
    StepInputState& getStepInput() noexcept { return *stepInput; }
    ShortcutBindings& getShortcuts() noexcept { return *shortcuts; }
    AuthManager& getAuthManager() noexcept { return *account; }

    ToolbarComponent* getToolbar() const noexcept { return toolbar.get(); }
    InspectorComponent* getInspector() const noexcept { return inspector.get(); }
    StatusBarComponent* getStatusBar() const noexcept { return statusBar.get(); }
    TimelineComponent* getTimeline() const noexcept { return timeline.get(); }
    LowerPanelComponent* getLowerPanel() const noexcept { return lowerPanel.get(); }
    PianoRollComponent* getDockedPianoRoll() const noexcept { return dockedPianoRoll.get(); }
    PianoRollComponent* getWindowPianoRoll() const noexcept { return windowPianoRoll.get(); }
    AIPanelComponent* getAiPanel() const noexcept { return aiPanel.get(); }
    AiPanelResizeHandleComponent* getAiResizeHandle() const noexcept { return resizeHandle.get(); }
    TransientToast* getToast() const noexcept { return toast.get(); }
    LoadingOverlay& getLoadingOverlay() noexcept { return *loadingOverlay; }
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }
    HoverHintsRouter* getHoverHintsRouter() const noexcept { return hoverHints.get(); }
    juce::Component* getExportDialog() const noexcept;
    juce::Component* getBackupBrowser() const noexcept;

    //=======================================================================    // Layout and painting
    void paint (juce::Graphics&) override;
    void resized() override;
    void setInspectorCollapsed (bool collapsed);
    bool isInspectorCollapsed() const noexcept { return inspectorCollapsed; }
    void showLowerPanelPage (int page);
    // The lower panel's MIDI editor, scrolled to the offset inside the selected clip (a negative
    // offset only refreshes it), then focused asynchronously.
    void showClipInPianoRoll (int tickOffset);
    // Export commands, all handled by the export dialog.
    void showAudioExport();
    void showMidiExport();
    void quickAudioExport();
    void openExportFolder();
    void showVideoExportNotice();
    ExportDialogComponent& getExportDialogComponent() noexcept { return *exportDialog; }
    // The AI strip's width for a requested one (320..760 and the window's room).
    int limitAiPanelWidth (int requested) const;
    void resizeAiPanel (int requestedWidth);
    int getAiPanelWidth() const noexcept { return aiPanelWidth; }
    int getLowerPanelHeight() const noexcept { return lowerPanelHeight; }
    // The stored height only; the caller lays the window out again.
    void setLowerPanelHeight (int height) noexcept { lowerPanelHeight = height; }
    // Workspace views: 0 timeline, 1 mixer, 2 effects, 3 docked piano roll, 4 AI.
    void updateWorkspaceVisibility();
    int getShownWorkspace() const noexcept { return shownWorkspace; }

    //=======================================================================    // Change propagation
    void projectChanged (bool keepPluginEditor);
    void trackMixChanged();
    void trackEffectsChanged();
    // Built-in effect windows by slot id, through the inspector: "eq", "comp"/"compressor",
    // "reverb", "delay" for the selected track; "master_eq", "master_compressor".
    void openTrackEffectWindow (const juce::String& slotId);
    void openMasterEffectWindow (const juce::String& slotId);
    void refreshPlayheadViews();
    // The timeline's scrolling, asked for by its parts (they never write the offsets themselves).
    void scrollTimelineBy (int dx, int dy);
    void forwardWheelToTimeline (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel);
    juce::String computeProcessorSignature() const;
    void enablePluginHostingForProjectPlugins();
    void clampSelection();
    // Selects the clip at index on the selected track (-1 none) and remembers its id.
    void setSelectedClipIndex (int index);
    // The selected clip is found again by its id: first on the selected track, then on the others
    // (the selected track then follows); a clip that no longer exists leaves the selection.
    void followSelectedClip();
    void updateMidiInputTarget();
    void clearCompositionCredit();
    void setStatusText (const juce::String& text);
    void setStatusMessage (const juce::String& text) override { setStatusText (text); }
    const juce::String& getStatusText() const noexcept { return statusText; }
    void bindBackupsToProject();
    void bindBackupToCurrentFile() { bindBackupsToProject(); }
    void capturePluginStatesIntoProject() override;
    void pluginParametersChanged();
    // Shows the song tab's tracks (the song-tabs issue adds the rest).
    void setActiveTab (int tabIndex);
    bool isTrackInActiveTab (int trackIndex) const;
    void reportPluginFailure (int trackIndex, const juce::String& message);

    //=======================================================================    // Asynchronous processor rebuild
    using RebuildProgress = std::function<void (int index, int count, const juce::String& name)>;
    using StepFunction = std::function<bool()>;

    void rebuildProcessorsAsync (std::function<void()> onDone, bool keepPluginEditor);
    void scheduleRebuildStep (StepFunction step, std::function<void()> completion, juce::int64 generation);
    // Rebuild steps run back to back for this long before the message loop gets its turn.
    static constexpr double rebuildSliceMs = 8.0;
    void loadDeferredPluginsOfShownTab();
    bool isRebuildPending() const noexcept { return rebuildPending.load(); }
    // The engine's answer, or the test's replacement when set.
    bool shownTabHasDeferredPlugins();
    std::function<bool()> hasDeferredPluginsInShownTab;

    // Makes the step function of a rebuild; replaceable by scripted steps. Defaults to
    // AudioEngine::createTrackProcessorRebuild.
    std::function<StepFunction (MusicProject&, bool projectReplaced, const RebuildProgress&)> createRebuildSteps;

    std::atomic<bool> rebuildPending { false };
    std::vector<std::function<void()>> pendingRebuildCallbacks;
    bool keepPluginEditorAfterRebuild = true;
    juce::String pendingLoadError;
    juce::int64 editorReopenGeneration = 0;
    juce::int64 projectGeneration = 0;
    bool projectReplaced = false;
    // The song shown is what a file holds (an open): the rebuild's completion moves the saved
    // baseline to it. An apply or an import into a tab replaces processors but not the file.
    bool songReadFromFile = false;
    bool pluginHostingEnabled = true;
    juce::String lastProcessorSignature;
    NoteEndCache songNoteEnds;

    //=======================================================================    // Files
    void newProject();
    bool saveProject() override;
    void saveProjectAs();
    bool openProjectDialog();
    bool openProjectFile (const juce::File& file, bool openAsRecoveredCopy);
    // The open of a start-up or forwarded command line: while a rebuild runs (the first one
    // after construction, for instance) it waits for the rebuild instead of being refused.
    bool loadProjectAsync (const juce::File& file, int markAsModified);
    bool confirmUnsavedChanges();
    bool confirmReplaceProject() override { return confirmUnsavedChanges(); }
    bool hasUnsavedChanges() override;
    juce::File getProjectFile() const override;
    void writeCrashRecoveryFileNow() override;
    void restoreMainProjectAudioAfterPreview();
    bool isProjectLoadInProgress() const noexcept override { return projectLoadInProgress; }
    bool isSongOpenInProgress() const noexcept override { return songOpenInProgress; }
    bool isProcessorRebuildRunning() const noexcept override { return rebuildPending.load(); }

    struct ParsedResult;
    void applyLoadedProject (std::shared_ptr<ParsedResult> parsed, const juce::File& file, bool openAsRecoveredCopy, juce::int64 loadToken);
    void finishProjectLoad (const juce::String& error);
    // After an open: one alert naming the song's insert plug-ins that are not installed or whose
    // files are gone (their cards show them as not loaded); nothing when every one is there.
    void reportMissingInsertEffects();
    // The shown song's plug-ins (instruments and inserts) that the known list does not hold or
    // whose files are gone, as "<track>: <name>".
    juce::StringArray findUnfoundSongPlugins() const;
    // After the start's scan: a song that opened before it ended loads what it found, then names
    // what is still missing.
    void recheckSongPluginsAfterScan();

    // The one road for reading a file on a worker behind the loading overlay (a song's open, a MIDI
    // import). Shows the overlay with the text and sets projectLoadInProgress; read runs on the
    // worker, touches no window state and returns the step that applies its result on the message
    // thread; a read that throws reaches failed (with the exception's text, empty when unknown)
    // instead. Either step runs only while this object lives, and must end the read (clear
    // projectLoadInProgress). A quit meanwhile lets the worker go rather than waiting for it.
    using BackgroundStep = std::function<void (MainComponent&)>;
    using BackgroundFailure = std::function<void (MainComponent&, const juce::String& error)>;
    void startBackgroundRead (const juce::String& overlayText, std::function<BackgroundStep()> read, BackgroundFailure failed);
    // Work that waits for the running read or rebuild (a drop meanwhile): run on the message thread,
    // in order, once neither runs (at once when neither does). runStepsAfterRead is called where a
    // read ends; it waits for a rebuild by itself.
    void runAfterRead (BackgroundStep step);
    void runStepsAfterRead();

    // Test seams. The question about unsaved changes (1 save, 2 discard, 0 cancel), the alerts
    // (title, message), and the reader of the project read task (any thread).
    std::function<int()> askUnsavedChanges;
    std::function<void (const juce::String& title, const juce::String& message)> showAlert;
    std::function<std::shared_ptr<ParsedResult> (const juce::File&)> readProject;

    bool projectMarkedUnsaved = false;
    bool recoverySessionAvailable = false;
    juce::int64 lastRecoverySaveGeneration = 0;

    //=======================================================================    // Imports and the score window (MainComponentImport.cpp)
    void importMidiFile();
    // Reads and converts the file on a worker behind the loading overlay; the question, the edit
    // (one undo step) and the alerts follow on the message thread. Waits for a running rebuild;
    // ignored while another read runs.
    void importMidiFromFile (const juce::File& file);
    void finishMidiImport (const juce::File& file, std::shared_ptr<MusicProject> converted, const juce::String& summary,
                           const juce::String& error);
    // Chooses a file; reads it on a worker (readAudioFilesForImport), then adds its clip to the
    // selected track or a new one.
    void importAudioFile();
    // Audio files for an import or a drop, read on a worker behind the loading overlay: each file's
    // header checked and its samples decoded once at the device rate, for the engine's next load to
    // take. done gets each file's checked values (or its check error) on the message thread. False,
    // and nothing read, while another read runs.
    using ImportedAudioDone = std::function<void (MainComponent&, const std::vector<ImportedAudioFile>&)>;
    bool readAudioFilesForImport (const juce::Array<juce::File>& files, ImportedAudioDone done);
    // An imported file's clip (its alert when the check failed), as one undo step.
    void addImportedAudioClip (const ImportedAudioFile& checked);
    void importVideoFile();
    // The AI tools' import: never shows a dialog; English failure texts.
    juce::Result importMediaFile (const juce::File& file, const juce::String& kind, int trackIndex,
                                  int startTick, double durationMs, bool newTab);
    bool applyAiCandidate (const MusicProject& candidate, bool closePluginEditors);
    void importProjectIntoNewTab (const MusicProject& candidate, const juce::String& sourceName, bool closePluginEditors);
    ScoreViewComponent* showScoreWindow();
    // The seven callbacks that connect a score view to the song and the transport.
    ScoreViewCallbacks makeScoreViewCallbacks();
    void showScoreDocument (Score::Document&& document, const juce::String& title, bool importIntoSong);
    void openMusicXmlScore();
    void importScoreAsMidi (const Score::Document& document);
    juce::DocumentWindow* getScoreWindow() const noexcept { return scoreWindow.get(); }
    // Takes the score window (and the view it owns) out of the editor; null when there is none.
    std::unique_ptr<juce::DocumentWindow> takeScoreWindow();
    ScoreViewComponent* getScoreView() const noexcept { return scoreView; }

    // Test seams: the "Import MIDI" question (0 Cancel, 1 Replace All, 2 Add to New Tab) and the
    // import file choosers (title, start folder, patterns; an empty File cancels).
    std::function<int (const juce::String& message)> askMidiImportChoice;
    // The MIDI import's reader, called on the worker; parseMidiFileAt unless a test wraps it.
    std::function<bool (const juce::File&, MusicProject&, juce::String& summary, juce::String& error)> readMidiForImport;
    std::function<juce::File (const juce::String& title, const juce::File& startFolder, const juce::String& patterns)> chooseImportFile;
    // Test seams of the timeline's menus and text prompts: the chosen item id (0 dismissed), and
    // the answer to a prompt (false cancels; text comes in as the current text).
    std::function<int (const juce::PopupMenu& menu)> answerPopupMenu;
    std::function<bool (const juce::String& title, juce::String& text)> answerTextPrompt;
    // The instrument an instrument-browser drag carries; read when the drag is dropped.
    MusicInstrument& getDraggedInstrument() noexcept { return *dropInstrument; }

    //=======================================================================    // Selection, edit tools, step input
    void selectTrack (int index);
    void selectClip (int index);
    int getSelectedTrack() const noexcept { return selectedTrack; }
    int getSelectedClip() const noexcept { return selectedClip; }
    void setEditTool (int tool);
    int getEditTool() const noexcept { return editTool; }
    void setRangeSelection (int startTick, int endTick);
    void setStepInputEnabled (bool on);
    bool isStepInputEnabled() const noexcept { return stepInputEnabled; }
    bool handleStepInputKey (const juce::KeyPress& key);
    bool handleStepInputMidi (const juce::MidiMessage& message);
    void setRecordOverdub (bool on);
    void setAudioInputRecording (bool on);
    bool isAudioInputRecording() const noexcept { return recordAudioInput; }

    //=======================================================================    // Tracks and clips
    // Appends an empty MIDI clip (own undo step, selected, change reported); its index, or -1
    // for an invalid track.
    int addClipToTrack (int trackIndex, int startTick, int lengthTicks, const juce::String& name);
    // The same on the selected track; a "New Track" is added first when none is selected.
    int addClipToSelectedTrack (int startTick, int lengthTicks, const juce::String& name);
    void addNewTrack (const juce::String& name, const juce::String& role, const juce::String& preset);
    void addTrackWithInstrument (const MusicInstrument& instrument);
    // One "change instrument" undo step and a rebuild whose completion is finishInstrumentChange.
    void changeTrackInstrument (int trackIndex, const MusicInstrument& instrument);
    void applyBrowserInstrument (const MusicInstrument& instrument, bool openEditor);
    // The editor step of an instrument choice: opens the track's editor when no newer choice was
    // made (browserChoiceGeneration) and the track still plays the chosen plug-in.
    void openAssignedPluginEditor (const juce::String& trackId, const juce::String& pluginId, juce::uint64 generation, bool retryAfterLoad);
    // After a plug-in was chosen in the change-instrument dialog: selects the track, opens its
    // editor 600 ms later and records the instrument as recently used.
    void finishInstrumentDialogAssignment (int trackIndex);
    // Acts only while generation is still the newest change of the track.
    void finishInstrumentChange (const juce::String& trackId, const MusicInstrument& requested, juce::uint64 generation);
    // Stores plugins.hostingEnabled and mirrors it into the engine, closing the editors when off;
    // setPluginHostingEnabled then reports a project change.
    void setPluginHostingEnabled (bool enabled);
    void storePluginHostingEnabled (bool enabled);
    // The same switch for this run only: the setting is not written (self-tests).
    void setPluginHostingForRun (bool enabled);
    // The MIDI input's program change (message thread): the selected track's sound, no undo step.
    void handleMidiInputProgramChange (int channel, int program);
    // True when an editor shows, or a rebuild was started that will open it.
    bool openPluginEditorForTrack (int trackIndex, bool interactive, bool rebuildIfNeeded);
    // loaded (optional) tells whether the track's plug-in instance was found.
    bool tryOpenTrackPluginEditor (int trackIndex, bool reportProblems, bool* loaded = nullptr);
    void requestAddTrack();
    void openTrackInsertEffectEditor (int slot);
    // ownUndoStep false: the caller already began the edit's undo step (the assistant's tools).
    void removeTrackInsertEffect (int slot, bool ownUndoStep = true);
    void toggleTrackInsertBypass (int slot);
    void openMasterInsertEffectEditor (int slot);
    void removeMasterInsertEffect (int slot, bool ownUndoStep = true);
    void toggleMasterInsertBypass (int slot);
    bool addInsertEffect (juce::String& error, int trackIndex, bool master, const juce::String& pluginName);
    bool moveInsertEffect (juce::String& error, int trackIndex, bool master, int fromSlot, int toSlot);
    void repaintEffectsWorkspace();
    // Shows the card of an insert just added in every effects workspace that shows its chain.
    void revealInsertEffectCard (bool master, int trackIndex, int slot);

    juce::uint64 instrumentChangeGeneration = 0;
    juce::uint64 browserChoiceGeneration = 0;
    std::map<juce::String, juce::uint64> pendingInstrumentChanges;
    // Bank MSB and LSB last received per MIDI channel 1..16 (-1 unset); written by the MIDI
    // input's controller callback.
    std::shared_ptr<std::array<std::pair<int, int>, 16>> midiInputBanks;
    // Test seam: replaces PluginHost::showPluginEditor (processor, title) for track editors.
    std::function<bool (HostedPlugin&, const juce::String& title)> showTrackPluginEditor;

    int editTool = 0;
    int rangeSelectionStartTick = -1, rangeSelectionEndTick = -1;

    //=======================================================================    // Status and overlays
    // A short note near the top; success false marks a refusal or a failure, which never shows the
    // success tick.
    void showToast (const juce::String& text, bool success = true);
    // The message for a file that a user or a song names when it is no regular file (a named pipe,
    // a device, a folder): its path and what it is.
    static juce::String noRegularFileText (const juce::File& file);
    void showPluginManager();
    void togglePlayback() override;
    // togglePlayback for a key press; auto-repeat of the held key does nothing.
    void togglePlaybackFromKey (const juce::KeyPress& key);
    void checkForUpdates (bool silent);

    //=======================================================================    // Commands several front ends share.
    void stopPlayback();
    void setRecording (bool record);
    void setTrackVolume (int trackIndex, float volume);
    void toggleTrackSoloMute (int trackIndex, bool solo);
    bool showQuantizeDialog();
    bool quantizeSelectedClip (int gridTicks, int amount, bool quantizeLengths, int meterNumerator, int meterDenominator);
    void showAddTrackDialog();
    void showChangeInstrumentDialog (int trackIndex, bool newPluginTrack);
    void showSettingsDialog (int page, std::function<void()> onClose);
    // Settings window pieces (MainComponentSettings.cpp): the Audio tab; the live autosave
    // interval, clamped to 0..240 and stored; the AI panels, the shown one first.
    void showAudioSettings();
    void setAutosaveMinutes (int minutes);
    std::vector<AIPanelComponent*> getAiPanels() const;

    //=======================================================================    // Key bindings and the windows reached from the keys and menus (MainComponentShortcuts.cpp).
    // Reads the stored bindings over the defaults; writes all 13; replaces the live table.
    void loadShortcutBindings();
    void saveShortcutBindings();
    void setShortcutBindings (const ShortcutBindings& bindings);
    void showShortcutList();
    void showChangelog();
    void showMidiReferenceGenerator();
    // Reopens the audio device when the settings window closed it (none open).
    void reopenAudioDeviceIfClosed();

    //=======================================================================    // Transport, recording takes, note timing and live mix (MainComponentTransport.cpp,
    // MainComponentRecording.cpp, MainComponentNoteTiming.cpp, MainComponentMix.cpp).
    // Makes sure a track is selected and a MIDI clip of it lies under the playhead.
    bool prepareRecordingTarget();
    void startMidiTakeRecording();
    // Folds the MIDI and audio takes into the song while recording; true when it changed.
    bool finishRecordingTakes();
    // The file for a new audio take (not created).
    juce::File& makeAudioTakeFile (juce::File& out);
    // The live-record road of a MIDI input message (after step input).
    void recordLiveMidiMessage (const juce::MidiMessage& message);
    // The transport tick a live message belongs to: its age (0..250 ms) is taken off position.
    static int liveInputTick (int positionTicks, double stampMs, double nowMs, double tempoBpm, int ppq);

    // startTick < 0: no range; endTick <= startTick: no end. meter 0/0 leaves the time signature.
    bool quantizeClip (int trackIndex, int clipIndex, int gridTicks, int amount, bool quantizeLengths,
                       int meterNumerator, int meterDenominator, int startTick, int endTick);
    bool quantizeActiveTabClips (int gridTicks, int amount, bool quantizeLengths, int meterNumerator,
                                 int meterDenominator, int startTick, int endTick);
    bool quantizeActiveTab (int gridTicks, int amount, bool quantizeLengths, int meterNumerator,
                            int meterDenominator, int startTick, int endTick)
    {
        return quantizeActiveTabClips (gridTicks, amount, quantizeLengths, meterNumerator, meterDenominator, startTick, endTick);
    }
    bool moveClipNotes (int trackIndex, int clipIndex, int deltaTick, int startTick, int endTick);
    bool moveActiveTabNotes (int deltaTick, int startTick, int endTick);

    // Test seam: runs the built "Quantize" window instead of its modal loop; 1 Apply, 0 Cancel.
    std::function<int (juce::AlertWindow&)> runQuantizeDialog;
    // A stopped preview waits for the main timer's hand-back; play before it clears this.
    bool previewPendingRestore = false;

    //=======================================================================    // Listeners and keys
    void authStateChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged (juce::Component* focused) override;
    // Clears the keyboard modifiers the toolkit counts as held that the X server reports released;
    // while one stays held, looks again 50 ms later, up to checksLeft times in all.
    void forgetReleasedModifiers (int checksLeft);
    // The play-while-typing binding: true for that key, which then toggles playback unless it is
    // repeating, or the home screen shows while the transport is stopped. False while a modal
    // dialog is up.
    bool handlePlayWhileTypingKey (const juce::KeyPress& key);
    // The modal dialog that is up: the toolkit's current modal component (a dialog window, an
    // alert, a menu; the loading overlay only while a file is read), else the shown export or backup
    // panel; nullptr when none.
    // While one is up no key reaches the shortcuts or the transport.
    juce::Component* getModalDialog() const;
    // Escape over the export or backup panel closes it; true when it did.
    bool closeOverlayByEscape (const juce::KeyPress& key);
    // The undo and redo keys (the user's bindings, and Ctrl+Shift+Z for redo): true for them, which
    // then undo or redo one step of the song when there is one. The tool windows that edit the
    // song (effect and plug-in editors) hand their keys here, so undo works the same in them.
    bool handleUndoRedoKey (const juce::KeyPress& key);
    // Whether the AI panel sits in its own pop-out window.
    bool isAiPanelPoppedOut() const noexcept { return aiPanelDockWindow != nullptr; }

    // Settings read once at start (full application).
    void loadStartupSettings();

    //=======================================================================    // Start-up session, crash-recovery saves and backups (MainComponentSession.cpp,
    // MainComponentRecovery.cpp)
    // Copies the recovery file into "recovered-projects", then resumes or shows the home screen.
    void restoreStartupSession (const juce::File& recoveryFile);
    // Copies an existing recovery file into safety (once per run; also at starts that do not
    // offer the session). Sets recoveryFileSafe and returns the safe copy (or no file).
    juce::File secureRecoveryFile (const juce::File& recoveryFile);
    void showProjectHome();
    void hideProjectHome();
    bool isProjectHomeVisible() const;
    ProjectHomeComponent* getProjectHome() const noexcept { return home.get(); }
    void resumeStartupProject (const juce::File& file, bool openAsRecoveredCopy, juce::uint64 generation, int retries);
    void setAutoResume (bool enabled);
    // The crash-recovery step of the main tick.
    void autosaveCrashRecovery();
    // Hands the crash handler the song's text when it changed, at most once a second.
    void publishRecoverySnapshotIfDue();
    // Before a save calls into plug-ins: the recovery copy gets the edits it does not hold yet, so a
    // plug-in call that never returns loses none of them.
    void writeRecoveryCopyBeforePluginCalls() override;
    // The capture of plug-in states into the song; keptSavedState as AudioEngine's.
    void capturePluginStates (std::vector<int>* keptSavedState);
    // The save's answer when tracks kept their earlier plug-in state; those tracks' own fault
    // messages then reach the status line only.
    void tellTracksKeptSavedState (const std::vector<int>& tracks);
    // Tracks whose fault an answer of its own told (the save's, an editor's): their next fault
    // report sets the status line only.
    juce::Array<int> pluginFailuresToldAlready;
    void markProjectEdited();
    void showBackupBrowser();
    juce::File writeAiBackup (const juce::String& summary);
    // Test seams: the high-resolution millisecond clock and the mouse-button state.
    std::function<double()> highResolutionClock;
    std::function<bool()> isMouseButtonHeld;
    double currentTimeMs() const;
    // Plug-in failures of one rebuild gather into one "Instrument problem" alert, shown once no
    // failure has come for a moment (a song with hundreds of missing plug-ins opens one window).
    void showGatheredPluginFailures();
    juce::StringArray gatheredPluginFailures;
    int gatheredPluginFailureCount = 0;
    std::set<juce::String> alertedPluginFailures; // track id + "\n" + message, this run
    double lastPluginFailureMs = 0.0;
    bool pluginFailureAlertScheduled = false;

    juce::File startupRecoveryFile;
    juce::uint64 homeGeneration = 0;
    double lastRecoverySaveTimeMs = 0.0;
    juce::int64 lastPublishedSnapshotGeneration = -1;
    double lastSnapshotPublishMs = 0.0;
    bool recoveryFileChecked = false;
    juce::File securedRecoveryCopy;
    // Set at shutdown before the recovery file is deleted: a background write still running
    // then leaves the file alone.
    std::shared_ptr<std::atomic<bool>> recoveryWriteCancelled = std::make_shared<std::atomic<bool>> (false);
    // A background recovery write runs; shared with the writing thread.
    std::shared_ptr<std::atomic<bool>> recoverySaveBusy = std::make_shared<std::atomic<bool>> (false);

    bool fullApplication = false;
    bool crashRecoveryEnabled = false;
    bool recoveryFileSafe = true;
    // The recovery file at exit is deleted only when this run wrote it, or when the start-up
    // session copied an earlier run's file into safety first.
    bool recoveryFileWrittenThisRun = false;
    bool recoveryFileSecuredThisRun = false;
    int autosaveMinutes = 30;
    bool recordAudioInput = false;
    juce::int64 editGenerationAtLastEdit = 0;
    double lastEditTimeMs = 0.0;

    //=======================================================================    // Instrument dialogs and presets (editor/dialogs): the presets dialog, saving a track's
    // instrument as a preset and the add-to-collection menu. Invalid track indices do nothing.
    void showTemplateManagementDialog();
    void saveTrackInstrumentAsPreset (int trackIndex);
    void showAddToCollectionMenu (int trackIndex);
    // Tells the user that the collections file could not be written, and why (the change stays in memory).
    void reportCollectionsNotStored (const juce::String& reason);
    InstrumentTemplateStore& getInstrumentTemplates() noexcept { return *instrumentTemplates; }
    VstCollectionStore& getCollections() noexcept { return *collections; }
    RecentInstrumentStore& getRecentInstruments() noexcept { return *recentInstruments; }

    // Test seams, each replacing a window: the "Delete Preset" question (name -> true deletes),
    // the "Rename Preset" text window (current name, then the answer: result 1 OK or 0 and the
    // text), and the collection menu (names, then the chosen item id, 0 for none).
    std::function<bool (const juce::String& name)> askDeletePreset;
    std::function<void (const juce::String& name, std::function<void (int result, const juce::String& text)>)> askPresetName;
    std::function<void (const juce::StringArray& names, std::function<void (int itemId)>)> chooseCollection;

private:
    // The release quality run drives the mixer workspace with its own mouse events.
    friend struct ReleaseQualityTenTrackAccess;

    void timerCallback() override;
    void finishConstruction (bool fullApp);
    void refreshViewsAfterChange();
    void runRebuildSetup (juce::String trackId, juce::String pluginId, juce::int64 reopenGeneration);
    void runRebuildStep (StepFunction step, std::function<void()> completion, juce::int64 generation);
    // The rebuild's step and completion between two steps, held by the timer that runs the next one.
    using WaitingRebuild = std::pair<StepFunction, std::function<void()>>;
    std::shared_ptr<WaitingRebuild> holdUntilNextStep (StepFunction step, std::function<void()> completion);
    void finishRebuild (const juce::String& trackId, const juce::String& pluginId, juce::int64 reopenGeneration);
    void reopenRememberedPluginEditor (const juce::String& trackId, const juce::String& pluginId, juce::int64 reopenGeneration);
    RebuildProgress makeRebuildProgress (bool withPrefix);
    void deleteRecoveryFileAtExit();
    void alert (const juce::String& title, const juce::String& message);
    void informationAlert (const juce::String& title, const juce::String& message);
    juce::File chooseFileToImport (const juce::String& title, const juce::File& startFolder, const juce::String& patterns);

    // The rebuild waiting for its next step, if any: its step owns plug-in instances (instruments
    // loaded ahead, processors built so far) that end with the editor, not with the timer.
    std::weak_ptr<WaitingRebuild> waitingRebuild;

    // The error of the rebuild whose callbacks are running, while they run.
    const juce::String* completingRebuildError = nullptr;

    juce::Component::SafePointer<juce::Component> keyListenerTarget;
    int keyRepeatGuard = 0;
    bool openAudioOnFirstShow = false;
    // The start's plug-in scan has not begun yet (it begins 1.5 s after the start).
    bool startupScanPending = false;
    // The plug-ins the shown song lacked at its open while the start's scan was due or running;
    // looked at again when it ends (a plug-in reinstalled while the program was closed).
    juce::StringArray pluginsUnfoundAtOpen;

    std::unique_ptr<MusicProject> song;
    std::unique_ptr<ProjectManager> projectManager;
    std::unique_ptr<ProjectBackupManager> backups;
    std::unique_ptr<PluginHost> pluginHost;
    std::unique_ptr<AudioEngine> audioEngine;
    std::unique_ptr<TransportState> transport;
    std::unique_ptr<AudioTakeRecorder> audioTakeRecorder;
    std::unique_ptr<MidiEngine> midiEngine;
    std::unique_ptr<MidiOutputScheduler> midiOutputScheduler;
    std::unique_ptr<MidiTakeRecorder> midiTakeRecorder;
    std::unique_ptr<StepInputState> stepInput;
    bool stepInputEnabled = false;
    std::unique_ptr<InstrumentTemplateStore> instrumentTemplates;
    std::unique_ptr<RecentInstrumentStore> recentInstruments;
    std::unique_ptr<VstCollectionStore> collections;
    std::unique_ptr<ShortcutBindings> shortcuts;
    std::unique_ptr<AuthManager> account;
    int selectedTrack = -1, selectedClip = -1;
    // The selected clip's id: edits that move its index (inserts, deletes, undo, AI edits) are
    // followed by it (followSelectedClip). Set with selectedClip through setSelectedClipIndex.
    juce::String selectedClipId;
    std::unique_ptr<MusicInstrument> dropInstrument;
    bool projectLoadInProgress = false;
    bool songOpenInProgress = false; // from openProjectFile to finishProjectLoad
    int shownWorkspace = 0;

    std::unique_ptr<ToolbarComponent> toolbar;
    std::unique_ptr<ProjectHomeComponent> home;
    std::unique_ptr<InspectorComponent> inspector;
    std::unique_ptr<StatusBarComponent> statusBar;
    std::unique_ptr<TimelineComponent> timeline;
    std::unique_ptr<LowerPanelComponent> lowerPanel;
    int lowerPanelHeight = 350;
    bool inspectorCollapsed = false;
    std::unique_ptr<MixerWorkspaceComponent> mixer;
    std::unique_ptr<EffectsWorkspaceComponent> effects;
    std::unique_ptr<AiWorkspaceComponent> aiWorkspace;
    std::unique_ptr<PianoRollComponent> dockedPianoRoll, windowPianoRoll;
    std::unique_ptr<PianoRollWindow> pianoRollWindow;
    bool midiEditorWindowPlaced = false; // its first showing centred it
    std::unique_ptr<AIPanelComponent> aiPanel;
    std::unique_ptr<AiPanelResizeHandleComponent> resizeHandle;
    int aiPanelWidth = 380;
    std::unique_ptr<BackupBrowserComponent> backupBrowser;
    std::unique_ptr<ExportDialogComponent> exportDialog;
    juce::String statusText;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<HoverHintsRouter> hoverHints;
    std::unique_ptr<TransientToast> toast;
    bool wasSignedIn = false;
    std::unique_ptr<juce::Component> modalScrim;
    std::unique_ptr<juce::Component> aiPanelDockWindow, editorPanelDockWindow;
    std::unique_ptr<LoadingOverlay> loadingOverlay;
    double projectLoadStartMs = 0.0;
    std::future<void> projectLoadTask;
    // Set when the window goes: a song's audio files still being read on the worker stop there.
    std::shared_ptr<std::atomic<bool>> backgroundReadStop = std::make_shared<std::atomic<bool>> (false);
    std::vector<BackgroundStep> stepsAfterRead;
    bool stepsAfterReadWaitForRebuild = false;
    // The engine's clip files at a rate other than the device's, converted on the reading worker
    // behind the overlay, one per step; each replaced entry (retired) is freed by the next step's
    // worker. Wanted: asked while another read ran (its end asks again). Unconverted: the
    // entries that did not fit in memory this round (they play converted as they go).
    void convertAudioClipsToDeviceRate (std::shared_ptr<void> retired = {});
    bool audioClipConversionWanted = false;
    std::vector<std::weak_ptr<void>> unconvertedAudioFiles;
    std::unique_ptr<juce::DocumentWindow> scoreWindow;
    ScoreViewComponent* scoreView = nullptr; // owned by scoreWindow
    std::unique_ptr<juce::FileChooser> musicXmlChooser;

public:
    //=======================================================================    // Song tabs (message thread). Each starts by normalising the tabs; all but setActiveTab are
    // undo steps followed by projectChanged (true).
    void createProjectTab (const juce::String& name);
    void deleteSongTab (int tabIndex, bool deleteTracks, bool recordUndo);
    void closeOtherSongTabs (int tabIndex);
    void renameSongTab (int tabIndex, const juce::String& name);
    // The tab bar's spellings.
    void closeProjectTab (int tabIndex, bool deleteTracks, bool recordUndo) { deleteSongTab (tabIndex, deleteTracks, recordUndo); }
    void closeOtherProjectTabs (int tabIndex) { closeOtherSongTabs (tabIndex); }
    // The tab bar's self-check (runTabBarScrollCheck) on this editor's song; leaves the tabs as
    // they were.
    bool tabBarSelfCheck();

    // AI candidate previews (message thread). A preview plays a deep copy of the candidate in place
    // of the song (the transport then carries the preview's tempo and ppq); the song is untouched.
    // Called again with the same id it pauses, then resumes; another id replaces it.
    void previewGeneratedProject (const MusicProject& candidate, const juce::String& previewId);
    // True while a preview is active and previewId is empty or the previewed one.
    bool isPreviewActive (const juce::String& previewId = {}) const;
    const MusicProject* getPreviewProject() const noexcept { return previewSong.get(); }
    // Test seam: the synchronous processor rebuild of the preview and of its hand-back. Defaults to
    // AudioEngine::rebuildTrackProcessors without progress.
    std::function<void (MusicProject&, bool applyProjectStates)> rebuildProcessorsNow;
    int processorRebuildsNow = 0; // synchronous rebuilds started (preview, hand-back)

private:
    void rebuildProcessorsSynchronously (MusicProject& project, bool applyProjectStates);
    std::unique_ptr<MusicProject> previewSong;
    bool previewActive = false;
    juce::String previewId;

public:
    // Secondary windows, workspaces and pop-out panels (MainComponentWindows*.cpp).
    // Workspace views: 0 tracks, 1 mixer, 2 effects, 3 MIDI editor, 4 AI assistant.
    void showWorkspace (int view);
    void showWorkspaceWindow (int view);
    void toggleAiPanelWindow();
    void toggleEditorPanelWindow();
    void applyGenrePrompt (const juce::String& genre);
    // The AI workspace card's prompt for a genre text (letter case ignored).
    static juce::String genrePrompt (const juce::String& genre);
    // -1: the selected track.
    void showDrumSequencer (int trackIndex);
    void showResponsivePianoRoll();
    void showVideoPreview (const juce::String& path);
    // Positions and starts or stops the preview's video after the transport.
    void syncVideoPreview();
    // -1: no scrolling.
    void showMidiEditorWindow (int tickInClip);
    // The lower panel's third page ("--lower-ai-tab").
    void showLowerAiPage();
    // The live floating window of a workspace view (1 mixer, 2 effects), or null.
    juce::DocumentWindow* getWorkspaceWindow (int view) const;
    juce::DocumentWindow* getAiPanelWindow() const noexcept;
    juce::DocumentWindow* getEditorPanelWindow() const noexcept;
    juce::DocumentWindow* getDrumSequencerWindow() const noexcept;
    int getDrumSequencerTrack() const noexcept { return drumSequencerTrack; }
    juce::DocumentWindow* getResponsivePianoRollWindow() const noexcept;
    juce::DocumentWindow* getVideoPreviewWindow() const noexcept;
    VideoPreviewContent* getVideoPreviewContent() const noexcept { return videoPreviewContent; }
    // Test seam: the player of the next video preview; the platform's player when unset.
    std::function<std::unique_ptr<VideoPlayer>()> createVideoPreviewPlayer;

private:
    // Deletes the floating workspace windows still alive when the editor goes.
    struct WorkspaceWindows
    {
        ~WorkspaceWindows()
        {
            for (auto& entry : windows)
                delete entry.second.getComponent();
        }
        std::map<int, juce::Component::SafePointer<juce::DocumentWindow>> windows;
    };
    WorkspaceWindows workspaceWindows;
    std::unique_ptr<juce::DocumentWindow> drumSequencerWindow, responsivePianoRollWindow, videoPreviewWindow;
    int drumSequencerTrack = -1;
    VideoPreviewContent* videoPreviewContent = nullptr; // owned by videoPreviewWindow
    juce::String videoPreviewPath;

public:
    //=======================================================================    // The 20 ms main tick and the scheduled autosave (MainComponentTimer*.cpp), the keys
    // (MainComponentKeys*.cpp) and the update commands (MainComponentUpdates.cpp).
    // One tick of the main timer; the windowless editor's tests call it directly.
    void runMainTick();
    void refreshAccountIfDue (juce::int64 nowMs);
    // Pauses at the end of the shown tab's MIDI (one quarter after it) unless looping or recording.
    void stopAtEndOfShownTab();
    void updateModalScrim();
    void runScheduledAutosave (bool idle);
    struct UnifiedAutosaveJob;
    // Worker-thread body of the scheduled autosave; posts finishUnifiedAutosave.
    static void runUnifiedAutosave (UnifiedAutosaveJob job);
    void finishUnifiedAutosave (bool projectSaved, bool historySaved, const juce::File& file);

    bool keyStateChanged (bool isKeyDown) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;
    // The key code a binding compares with: letters in upper case, as the bindings store them.
    static int bindingKeyCode (const juce::KeyPress& key);

    // The record of an offered release (UpdateManager::UpdateInfo, MainComponentParts.h).
    struct AvailableUpdate;
    void installAvailableUpdate();
    void showDemoUpdate();
    void showUpdateDemo() { showDemoUpdate(); }
    void onUpdateCheckFinished (bool ok, bool available, const AvailableUpdate& info, bool silent);
    void onUpdateInstallProgress (double fraction, const juce::String& stage);
    const AvailableUpdate* getAvailableUpdate() const noexcept { return availableUpdate.get(); }

    // Test seams: the wall clock (ms), the foreground state, whether a key is held, and the
    // account service's token, refresh (done is called when it reported) and catalogue refresh.
    std::function<juce::int64()> wallClock;
    std::function<bool()> isForegroundProcess;
    std::function<bool (int keyCode)> isKeyHeld;
    std::function<juce::String()> accountToken;
    std::function<void (std::function<void()> done)> refreshAccount;
    std::function<void()> refreshModelCatalog;

    bool updateDemoMode = false; // "--update-demo" on the command line
    juce::int64 nextUpdateCheckMs = 0;
    juce::int64 nextAccountCheckMs = 0, lastAccountRefreshMs = 0;
    bool accountRefreshedOnce = false, wasForeground = false, focusRefreshPending = false, accountRefreshRunning = false;
    double lastAutosaveMs = 0.0;
    std::atomic<bool> autosaveInProgress { false };
    bool updateCheckInProgress = false, updateInstallInProgress = false;
    std::unique_ptr<AvailableUpdate> availableUpdate;

    juce::DocumentWindow* getMidiReferenceGeneratorWindow() const noexcept { return midiReferenceGeneratorWindow.get(); }

private:
    std::unique_ptr<juce::DocumentWindow> midiReferenceGeneratorWindow;

public:
    //=======================================================================    // The AI workspace view, the registry of AI panels (one shown, the others running on in the
    // background) and command-line AI requests (MainComponentAiSessions.cpp). Message thread.
    static constexpr int maxAiPanels = 1000;
    AiWorkspaceComponent* getAiWorkspace() const noexcept { return aiWorkspace.get(); }
    // Null for an empty id; else the first background panel showing it, else the shown panel.
    AIPanelComponent* findAiPanelForSession (const juce::String& sessionId) const;
    // 0 idle or unknown, 1 a request runs, 2 finished in the background and not seen yet.
    int getAiSessionState (const juce::String& sessionId) const;
    int countBusyAiPanels() const;
    // Shows a background panel in place of the shown one; then prunes idle panels (posted).
    void activateAiPanel (AIPanelComponent* panel);
    // Null (and the session-limit message) while maxAiPanels panels remain after pruning.
    AIPanelComponent* createAiPanel (const juce::String& sessionId, const juce::String& initialPrompt);
    // Only activation clears a mark; false changes no mark.
    void setAiPanelNeedsAttention (AIPanelComponent* panel, bool needsAttention);
    bool aiPanelNeedsAttention (const AIPanelComponent* panel) const;
    // Deletes the background panels that neither run a request nor hold unseen results.
    void pruneIdleAiPanels();
    const std::vector<std::unique_ptr<AIPanelComponent>>& getBackgroundAiPanels() const noexcept { return backgroundAiPanels; }
    // Starts the request on the one runner, or answers "busy" in its result file while one runs.
    void runExternalAiRequest (const ExternalAiOptions& request);
    ExternalAiRequestRunner* getExternalAiRunner() const noexcept { return externalAiRunner.get(); }
    // Writes a normalised copy of the song (plug-in states captured), creating missing folders;
    // the song's own file and saved state stay as they are.
    bool saveProjectCopyTo (const juce::File& file);
    // Test seam: makes the panels createAiPanel adds; a panel bound to this window when unset.
    std::function<std::unique_ptr<AIPanelComponent>()> makeAiPanel;

private:
    class ExternalAiHostAdapter;
    std::vector<std::unique_ptr<AIPanelComponent>> backgroundAiPanels;
    std::vector<AIPanelComponent*> aiPanelsWithUnseenResults; // background panels, in marking order
    std::unique_ptr<ExternalAiHost> externalAiHost;
    std::unique_ptr<ExternalAiRequestRunner> externalAiRunner;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
