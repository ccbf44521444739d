#pragma once

#include "account/AuthManager.h"
#include "ai/panel/AIPanelLookAndFeel.h"
#include "ai/panel/conversation/AIConversationText.h"
#include "ai/panel/PromptTemplates.h"
#include "ai/service/AiRequestRecords.h"
#include "ai/service/ConversationRecords.h"
#include "ai/tools/PendingInstrumentLoad.h"
#include "ai/service/sessions/ChatSessionStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class MainComponent;
class MusicProject;
struct AiCredentials;
struct ProjectTab;
class ChatSessionStore;
class InstrumentBrowserComponent;
class AssistantWelcomePane;
class HistoryListModel;
class TrackTabListModel;
class ChatSessionListModel;
class AIModelPicker;
struct AIModelPickerEntry;
struct AgentPromptContext;
struct SoundChoice;
struct MusicCandidate;
struct ProjectTab;
struct QuorCommandJob;
struct QuorCommandCallbacks;
struct QuorComposeJob;
struct DawControlSmokeHooks;

// One accepted file of a request: text (and MIDI summaries) or media bytes with a MIME type.
using AiAttachment = ChatAttachment;

// The AI assistant side panel: header tabs, transcript, composer, session list, history, song
// tabs, instruments, templates and panel settings. The main window owns one or more (one per
// chat session with a running request); the shown one is docked or in its pop-out window.
//
// Message thread only, except that a request's worker reads the atomic behind requestCancelFlag.
// Every deferred callback holds a weak reference and looks the panel up through
// panelFromWeakReference; a deleted panel makes it a no-op.
//
// Implementation by concern: AIPanelComponent.cpp (construction, lifetime, public operations),
// AIPanelLayout.cpp (layout, painting, composer relayout), AIPanelKeys.cpp (prompt editor, keys,
// send/stop click, deferred callbacks), AIPanelPromptEditorSetup.cpp, AIPanelPromptHeight.cpp,
// AIPanelStyling.cpp and AIPanelSettings.cpp.
class AIPanelComponent final : public juce::Component,
                               public juce::KeyListener,
                               private juce::Timer,
                               private AuthManager::Listener
{
public:
    //==============================================================================
    // The composer's text editor: Return sends, Shift/Ctrl/Alt+Return breaks the line.
    class PromptEditor final : public juce::TextEditor
    {
    public:
        PromptEditor() = default;
        ~PromptEditor() override;

        bool keyPressed (const juce::KeyPress& key) override;
        void focusGained (juce::Component::FocusChangeType cause) override;
        void focusLost (juce::Component::FocusChangeType cause) override;
        // The placeholder wraps at words over the field's lines rather than being cut to one line.
        void paintOverChildren (juce::Graphics&) override;

        juce::Colour placeholderColour { 0xffcfcfd5 };
        std::function<void()> onSubmit;
        std::function<bool (const juce::KeyPress&)> onKeyPress;
        std::function<void()> onNewLine;
        std::function<void()> onFocusChange;
    };

    // Overlays of the conversation view. Each keeps a reference to its panel.
    // The candidate cards, laid over the transcript in its coordinates (CandidateOverlay.cpp): the
    // 125 ms timer follows scrolling and hides the overlay when no card can be seen.
    class CandidateOverlay final : public juce::Component, public juce::Timer
    {
    public:
        explicit CandidateOverlay (AIPanelComponent& p) : panel (p) {}
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        bool hitTest (int x, int y) override;
        void paint (juce::Graphics& g) override;
        void timerCallback() override;
        AIPanelComponent& panel;
        juce::Rectangle<int> lastFirstCard;
    };

    // A candidate card and its two buttons, in transcript coordinates; all empty when unplaced.
    struct CandidateCardLayout
    {
        juce::Rectangle<int> card, playButton, applyButton;
    };

    class TranscriptUnderlay final : public juce::Component, public juce::Timer
    {
    public:
        explicit TranscriptUnderlay (AIPanelComponent& p) : panel (p) {}
        void paint (juce::Graphics& g) override;
        void timerCallback() override;
        AIPanelComponent& panel;
        juce::Rectangle<int> lastCaretRect;
    };

    class ProcessingIndicator final : public juce::Component
    {
    public:
        explicit ProcessingIndicator (AIPanelComponent& p) : panel (p) {}
        void paint (juce::Graphics& g) override;
        AIPanelComponent& panel;
    };

    //==============================================================================
    explicit AIPanelComponent (MainComponent& owner);
    ~AIPanelComponent() override;

    // Panels alive in the process (message thread).
    static int getLiveAiPanelCount() noexcept { return liveAiPanelCount; }

    // The DAW-control self-test on the editor's panel, its report and pictures in outputFolder; true
    // when every check passed (src/selftest/DawControlSmoke.cpp). The hooks are its tests' seams.
    static bool runDAWControlSmoke (MainComponent& main, juce::File outputFolder);
    static bool runDAWControlSmoke (MainComponent& main, juce::File outputFolder, const DawControlSmokeHooks& hooks);

    // Public operations of the main window, the AI workspace and the tools.
    void setPromptText (const juce::String& text);
    void submitExternalPrompt (const juce::String& text);
    void selectComposeMode();
    void selectAutoMode();
    void showChatPage();
    void showHistoryPage();
    void showInstrumentsPage();
    void showModelMenu();
    bool usesLocalOrQuorModel() const;
    void setActivePage (int page);
    int getActivePage() const noexcept { return activePage; }
    bool isConversationShown() const noexcept { return conversationShown; }

    //==============================================================================
    // juce::Component
    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void parentHierarchyChanged() override;
    // juce::KeyListener: the prompt editor's Ctrl+V of files and images.
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    //==============================================================================
    // Injectable seams (tests); each defaults to the real thing.
    std::function<juce::uint32()> millisecondClock;   // wraps; juce::Time::getMillisecondCounter
    std::function<juce::int64()> wallClockMs;         // juce::Time::currentTimeMillis
    std::function<bool (const juce::URL&)> launchBrowser; // URL::launchInDefaultBrowser
    std::function<bool()> poppedOutQuery;             // whether the main window holds the pop-out window
    std::function<bool()> signedInQuery;              // AuthManager::isSignedIn
    // Answers of asynchronous alerts (button index) and file choosers (the chosen files) for the
    // operations that open them; empty to show the real ones.
    std::function<int (const juce::String& title, const juce::String& message)> alertAnswer;
    std::function<juce::Array<juce::File> (const juce::String& title)> fileChooserAnswer;

    //==============================================================================
    // Operations of the other panel work. Those whose behaviour is not in this build say so
    // where a user reaches them.
    void relayoutComposer();
    void updatePromptEditorHeight();
    int computePromptEditorHeight() const;
    void updateAgentAccessButton();
    int getEffectiveAgentAccess() const;
    void setAgentAccess (int level); // AIPanelAgentAccess.cpp
    void showAgentAccessMenu();
    void layoutModelControls (juce::Rectangle<int> row);
    void layoutAttachmentStrip (juce::Rectangle<int>& body);
    void layoutProcessingIndicator();
    void refreshChatHeader();
    void refreshSessionList();
    void openChatSession (const juce::String& sessionId);
    void openNewChatSession();
    void showCleanUpMenu();
    void updateParallelSessionsBadge();
    void submitPrompt (const juce::String& prompt, bool newRequest);
    // What a request tells the model (AIPanelRequestContext.cpp): the prompt context of the
    // current settings and selection, the agent system prompt built from it, the user
    // instructions (response language and custom prompt), and the pending attachments read and
    // emptied into a request's list (one warning message per refused file).
    AgentPromptContext makeAgentPromptContext() const;
    juce::String buildAgentSystemPrompt() const;
    juce::String buildUserInstructions() const;
    std::vector<AiAttachment> collectAttachments();
    // The start of loading the history: the AI data folders are bounded only where a history
    // file exists.
    void cleanUpAiDataIfHistoryExists();
    juce::String lastSubmittedPrompt; // the latest submitted prompt, continuations included
    void updateSendButton();
    void updateModeButton();
    void showModeMenu();
    void updateModelButton();
    void refreshEffortButton();
    void showEffortMenu();
    void showAttachMenu();
    void handleStreamStatus (const juce::String& status);
    void appendMessage (const juce::String& role, const juce::String& text);
    // Messages shown with the role "error" since the panel was made: a request that ended in one
    // failed, although its generation ended too.
    int errorMessagesShown = 0;
    void loadSettings();
    void saveSettings();
    void refreshSettingsPage();
    void savePanelSettings();
    void loadHistory();
    void refreshHistoryList();
    void updateHistoryControls();
    void useHistoryPrompt();
    void reimportOrReapplyHistoryEntry();
    void revertHistoryEntry();
    void refreshTrackTabPage();
    void selectTrackTab (int index);
    void playTrackTab (int index);
    void loadTemplates();
    void startQuorCommand();
    void selectModel (const juce::String& id);
    juce::StringArray supportedEffortLevels() const;
    void continueQuorCommandPlan();
    // Every sound a request may assign to a track (AIPanelSuggestions.cpp); the list form appends
    // with addSoundChoice.
    std::vector<SoundChoice> collectSoundChoices();
    void collectSoundChoices (std::vector<SoundChoice>& out);

    //==============================================================================
    // Members, in declared order. Public: the main window, the tools and the tests reach them.
    MainComponent& owner;
    int activePage = 0;
    juce::Rectangle<int> sessionStripBounds;
    juce::TextButton chatTab { "Chat" }, templatesTab { "Templates" }, historyTab { "History" }, instrumentsTab { "Sounds" };
    juce::TextButton popOutButton;
    std::unique_ptr<InstrumentBrowserComponent> instrumentBrowser;
    juce::TextEditor transcriptEditor;
    std::unique_ptr<AssistantWelcomePane> welcomePane;
    std::unique_ptr<HistoryListModel> historyListModel;
    juce::ListBox historyList { "HistoryList" };
    juce::TextEditor historyDetailEditor;
    juce::TextButton usePromptButton { "Use Prompt" }, reapplyButton { "Reapply" }, revertButton { "Revert" };
    std::unique_ptr<TrackTabListModel> trackTabListModel;
    juce::TextEditor tabSearchEditor;
    juce::ListBox trackTabList { "TrackTabList" };
    juce::TextButton addTabButton { "Add Tab" };
    juce::Label responseLanguageLabel;
    juce::ComboBox responseLanguageBox;
    juce::Label noteFormatLabel;
    juce::ComboBox noteFormatBox;
    juce::Label applyModeLabel;
    juce::ComboBox applyModeBox;
    juce::Label chatFontLabel;
    juce::Slider chatFontSlider;
    juce::Label promptFontLabel;
    juce::Slider promptFontSlider;
    juce::Label customPromptLabel;
    juce::TextEditor customPromptEditor;
    juce::Label settingsStatusLabel;
    juce::TextButton saveSettingsButton { "Save" }, fullSettingsButton { "Full Settings" };
    PromptEditor promptEditor;
    juce::TextButton sendButton { juce::String (juce::CharPointer_UTF8 ("\xe2\x9e\xa4")) };
    juce::TextButton modeButton { "Auto" };
    juce::ComboBox modeBox;
    ChatSessionStore& sessionStore;
    juce::String activeSessionId;
    bool conversationShown = false;
    std::unique_ptr<ChatSessionListModel> sessionListModel;
    juce::Label assistantTitleLabel, sessionTitleLabel, noSessionsLabel;
    juce::TextEditor sessionSearchEditor;
    juce::ComboBox sessionRangeBox;
    juce::ListBox sessionList { "ChatSessionList" };
    juce::TextButton newSessionButton { "+ New Session" }, cleanUpButton { "Clean Up" }, backToSessionsButton { "< Sessions" };
    juce::Label parallelSessionsBadge;
    int sessionSearchGeneration = 0;
    bool suppressSessionRecording = false;
    std::vector<juce::File> pendingAttachments;
    std::vector<AiAttachment> requestAttachments;
    juce::TextButton attachButton, attachmentStripButton;
    std::unique_ptr<juce::FileChooser> attachmentChooser;
    // Request and agent-run state (the sending, results and tool work).
    juce::StringArray signedInClis;
    juce::StringArray agentStepResults;
    bool agentStepActive = false;
    // Gathers shown messages into agentStepResults as a running batch does, without its other
    // effects (a caller that runs single tools and reads their results).
    bool gatherToolMessages = false;
    bool agentJobPending = false;
    bool composePending = false;
    bool agentFinalStep = false;
    std::function<void()> deferredToolStep;
    std::function<void()> afterAgentRunCallback;
    int agentStepCount = 0;
    int requestMode = 0;
    juce::String requestSongTabId;
    int configuredAgentAccess = 1;
    int requestAgentAccess = 1;
    juce::TextButton modelButton { "Codex App Agent" }, effortButton;
    AIAccessButton accessButton;
    juce::String modelId { "auto" }, reasoningEffort { "low" };
    juce::Array<juce::var> templateList;
    juce::Viewport templatesViewport;
    std::unique_ptr<juce::Component> templatesContent;
    juce::OwnedArray<juce::TextButton> templateButtons;
    juce::OwnedArray<juce::Label> templateHeaders;
    juce::TextButton showScoreButton;
    juce::StringArray pendingInstrumentChoices;
    bool instrumentChoicePending = false;
    juce::TextButton loginButton { "Log In" };
    juce::Label cliSignInNotice;
    juce::TextButton cliSignInButton;
    juce::String pendingSignInModelId;
    juce::Array<juce::var> historyEntries;
    juce::Array<int> historyRowIndices;
    // The "id" of the entry the History list shows selected: entries recorded by any panel go in
    // front, so the list keeps this entry selected, not its row.
    juce::String selectedHistoryId;
    juce::String applySafetyMode { "confirm_destructive" }, customPrompt, responseLanguage;
    float chatFontSize = 16.0f, promptFontSize = 16.0f;
    // Streamed-turn state.
    bool streamingTurnOpen = false;
    bool streamDirty = false;
    int streamSectionStart = -1;
    int midiCsvTicksPerQuarter = 480;
    juce::String streamAnswerText, streamReasoningText;
    std::atomic<bool> generating { false };
    juce::uint32 lastSendClickMs = 0;
    juce::String lastRenderedText;
    bool busyNoticeShown = false;
    std::atomic<bool> stopping { false };
    std::atomic<int> requestSerial { 0 };
    std::shared_ptr<std::atomic<bool>> requestCancelFlag;
    int historyHeaderY = 0;
    int promptEditorHeight = 64;
    std::vector<MusicCandidate> candidates;
    CandidateOverlay candidateOverlay { *this };
    std::vector<juce::Range<int>> userHighlightRanges;
    TranscriptUnderlay transcriptUnderlay { *this };
    ProcessingIndicator processingIndicator { *this };

    // The access button's icon cache (the icon text and colour it was made from).
    juce::String accessIconText;
    juce::Colour accessIconColour;

    // Times the session list was rebuilt; read by tests of the search debounce.
    int sessionListRebuilds = 0;

    //==============================================================================
    // Attachments (AIPanelAttachments.cpp): the chooser of the attach menu's first item, and the
    // menu's answer for tests (the chosen item id, 0 when dismissed); empty to show the real menu.
    void chooseAttachments();
    std::function<int (const juce::PopupMenu& menu)> attachMenuAnswer;

    //==============================================================================
    // Conversation: transcript text and turns, streamed turn, progress steps and card
    // (AIPanelConversation.cpp, AIPanelConversationStream.cpp).
    int transcriptRevision = 0;
    juce::String streamBaseText, streamedAnswer, streamedReasoning, streamStatusText;
    double streamStartMs = 0;
    bool streamComposing = false;
    std::vector<ProgressStep> progressSteps;
    MidiCsvCounters midiCsv;
    double lastOutputMs = 0;
    // Millisecond counter of the streamed turn and its steps; juce::Time::getMillisecondCounterHiRes.
    std::function<double()> highResolutionClock;

    void setTranscriptText (const juce::String& text, bool trim);
    // Shown turns broken anew at the transcript's width when it changed since they were broken.
    void rewrapTranscriptForWidth();
    int transcriptWrapWidth = 0;
    void rebuildTranscript();
    std::vector<ChatTurn> conversationTurnsForRequest (const juce::String& prompt) const;
    void setStreamingStatus (const juce::String& stageText);
    void setStreamingStatusDetail (const juce::String& detail);
    void beginStreamingTurn (bool composing);
    void appendStreamedAnswer (const juce::String& text);
    void appendStreamedReasoning (const juce::String& text);
    void renderStreamingTurn();
    void finishStreamingTurn();
    // A provider's status text for the open turn, through the stage table (handleStreamStatus).
    void showRequestStatus (const juce::String& statusText) { handleStreamStatus (statusText); }
    // Rows of the progress card: the last four steps at most.
    int visibleActivityRows() const;
    void startActivityTimer();
    void consumeMidiCsvChunk (const juce::String& text);
    juce::String composeProgressText() const;
    int processingIndicatorHeight() const;
    int processingIndicatorLineCount() const;
    double hiResNowMs() const;
    // Calls `method` with `text` on the message thread unless the request went stale meanwhile
    // (panel deleted, newer request, generation ended or stopping). Any thread.
    static void postTextToMessageThread (const juce::WeakReference<juce::Component>& panel, int serial,
                                         void (AIPanelComponent::*method) (const juce::String&), const juce::String& text);

    //==============================================================================
    // Model ids, credential routes, settings and modes (AIPanelModels.cpp, AIPanelSettings.cpp,
    // AIPanelModeMenu.cpp).
    bool confirmDestructive = true;   // false when the apply-safety mode is "direct"
    // The model id a request is sent with (Quor, Auto's middle candidate, the provider's name).
    juce::String resolveModelId() const;
    // The mode menu's answer for tests (the chosen item id, 0 when dismissed); empty to show it.
    std::function<int (const juce::PopupMenu& menu)> modeMenuAnswer;
    juce::PopupMenu buildModeMenu() const;
    // The answer of a destructive-action confirmation: 1 ("Apply") runs the action, anything else
    // says it was cancelled. Nothing once the panel is gone.
    static void handleDestructiveConfirmation (const juce::WeakReference<juce::Component>& panel, int result,
                                               const std::function<void()>& action);

    //==============================================================================
    // Model and effort menus (AIPanelModelMenu.cpp, AIModelPicker.cpp).
    void showModelDialog() { showModelMenu(); }
    void handleModelChoice (const juce::String& choice);
    void showCustomModelIdDialog (const juce::String& route, const juce::String& title, const juce::String& command,
                                  const juce::String& examples);
    // The custom model id dialog's answer (1 OK); nothing once the panel is gone.
    static void applyCustomModelId (int result, const juce::WeakReference<juce::Component>& panel, juce::AlertWindow& window,
                                    const juce::String& route);
    // The model menu's rows before sorting, and the id the picker marks as chosen.
    std::vector<AIModelPickerEntry> buildModelMenuEntries() const;
    juce::String modelMenuSelectedId() const;
    // Picker height for a model button at these screen bounds: room above it on its display,
    // 280..480; 480 without a display.
    static int modelPickerHeightFor (juce::Rectangle<int> buttonScreenBounds);
    // Test seams: the built picker instead of the real menu; the effort menu's answer (item id,
    // 0 dismissed); the custom id dialog's answer (button result) after the test saw the window.
    std::function<void (std::unique_ptr<AIModelPicker> picker)> modelMenuAnswer;
    std::function<int (const juce::PopupMenu& menu)> effortMenuAnswer;
    std::function<int (juce::AlertWindow& window)> customModelDialogAnswer;

    //==============================================================================
    // A model's tool calls (AIPanelTools*.cpp), message thread only. One batch runs the calls of a
    // reply in order under the access and mode policy; calls behind a running step (composition,
    // engine rebuild, asynchronous tool, queued loads) wait as deferredToolStep. agentStepResults
    // are the batch's result lines, agentStepActive marks a running batch, agentJobPending a
    // running asynchronous step, composePending a composition not yet applied and agentFinalStep
    // a Quor tool run.
    void executeToolCalls (const std::vector<AiToolCall>& calls, const juce::String& prompt, const juce::String& modelId);
    // The stored continuation's body: nothing once the panel is gone, the serial changed or a
    // stop completed.
    static void resumeDeferredToolCalls (const juce::WeakReference<juce::Component>& panel, std::vector<AiToolCall> calls,
                                         const juce::String& prompt, const juce::String& modelId, int serial);
    bool checkActiveSongUnchanged();
    void continueAgentLoop();
    // Ends an asynchronous tool step: runs the waiting calls, or continues the agent loop.
    void continueAfterTool();
    bool completeStopRequest();
    void resetGenerationFlags();
    bool flushPendingInstrumentLoads();

    int resolveTrackReference (const juce::String& reference) const;
    bool checkToolTrackArgument (const juce::var& arguments, const juce::String& toolName, juce::DynamicObject*& object,
                                 int& trackIndex, bool forDelete);
    bool requiresDestructiveConfirmation() const;
    // Runs the action now in "direct" mode, else after Apply in an asynchronous box; at most once.
    void confirmDestructiveAction (const juce::String& title, const juce::String& message, std::function<void()> action);
    // An asynchronous box with confirmText and Cancel: onClose gets 1 for confirmText, 0 otherwise.
    void askWithCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                        const juce::String& confirmText, std::function<void (int)> onClose);
    int findSuggestedTrackSelection (const std::vector<AISuggestion>& suggestions) const;

    void runSetVolumeTool (const juce::var& arguments);
    void runRenameTrackTool (const juce::var& arguments);
    // get_vst_parameters (isSet false) and set_vst_parameters (AIPanelPluginTools.cpp).
    void runVstParameterTool (const juce::var& arguments, bool isSet);

    // Song, note timing and track effect tools (AIPanelSongTools.cpp). delete_track asks first
    // (confirmDestructiveAction); its deletion finds the track again by its id (by the argument
    // text only for a track without one), since the song may have changed while the box was open;
    // serial is the request step whose call the box answers.
    void runDeleteTrackTool (const juce::var& arguments);
    void deleteTrackAfterConfirmation (const juce::String& trackId, const juce::String& reference, int serial);
    void runSetTempoTool (const juce::var& arguments);
    void runSetTimeSignatureTool (const juce::var& arguments);
    void runSetKeyTool (const juce::var& arguments);
    void runQuantizeNotesTool (const juce::var& arguments);
    void runMoveNotesTool (const juce::var& arguments);
    void runSetTrackEqTool (const juce::var& arguments);
    void runSetTrackCompressorTool (const juce::var& arguments);

    // Controller, score, export, transport, undo and save tools (AIPanelOutputTools.cpp). The
    // export and score tools only open dialogs and say so; nothing reports a file as written.
    void runEditControllerTool (const juce::var& arguments);
    void runExportTool (const juce::var& arguments, bool audio);
    void runCreateScoreTool (const juce::var& arguments);
    // show_score, export_score and open_score, told which by name.
    void runScoreWindowTool (const juce::String& toolName, const juce::var& arguments);
    void runTransportTool (const juce::var& arguments);
    void runUndoRedoTool (const juce::var& arguments);
    void runSaveProjectTool();

    juce::StringArray agentStepSummaries;
    juce::String agentOriginalRequest;
    bool resumingToolBatch = false;
    bool stopAfterTool = false;
    std::vector<PendingInstrumentLoad> pendingInstrumentLoads;
    // The step that depends on a sound assignment: run once, when the load check found every
    // queued instrument loaded with its requested sound; dropped unrun when a load failed or the
    // request ended.
    std::function<void()> soundAssignmentContinuation;
    bool assignmentUndoOpened = false;
    // The latest AI backup this panel wrote, bound or not; history entries never read it.
    juce::File lastAiBackupFile;
    // Test seam: handles a call in place of its handler when it returns true (scripted tools).
    std::function<bool (const AiToolCall& call, const juce::String& prompt)> scriptedToolHandler;

    // DAW-operation tool calls (AIPanelDawTools.cpp): validated against the table, then the
    // song-state report with the live fields, the editor, import, recording and file-workflow
    // tools, and every other operation as one backed-up undo step on a working copy.
    void executeDawOperationTool (const juce::String& toolName, const juce::var& args);
    void runGetDawStateTool (const juce::var& args);
    void runConfigureEditorTool (const juce::var& args);
    void runImportMediaTool (const juce::var& args);
    void runConfigureRecordingTool (const juce::var& args);
    void runProjectFileTool (const juce::var& args);
    void applyDawOperation (const juce::String& toolName, const juce::var& args);
    // Test seam: answers the access menu with an item id (0 dismissed) instead of showing it.
    std::function<int (const juce::PopupMenu& menu)> accessMenuAnswer;

    //==============================================================================
    // Instrument and plug-in sound tools (AIPanelInstrumentTools.cpp, AIPanelPluginSoundTools.cpp),
    // message thread only. VST3 instruments chosen by a tool are queued in pendingInstrumentLoads
    // and loaded by one rebuild after the batch (flushPendingInstrumentLoads), whose completion
    // is reportPendingInstrumentLoads.
    void runSetInstrumentTool (const juce::var& arguments);
    void runChangeVstTool (const juce::var& arguments);
    void runComposeWithTemplatesTool (const juce::var& arguments, const juce::String& userMessage);
    // Gives the track a favourite's or a saved preset's instrument; previous is refreshed from the
    // track during a Quor tool run.
    void applyInstrumentToTrack (int trackIndex, const MusicInstrument& instrument, MusicInstrument& previous);
    void reportPendingInstrumentLoads (std::vector<PendingInstrumentLoad> loads);
    void runGetVstSoundsTool (const juce::var& arguments);
    void runOpenVstEditorTool (const juce::var& arguments);
    void runManageVstFxTool (const juce::var& arguments);
    void runRescanPluginsTool();
    // get_plugin_status at once; the other workspace tools (Full access, an editing mode) on a
    // worker whose completion reports and continues the run (AIPanelWorkspaceTools.cpp).
    void runWorkspaceTool (const juce::String& tool, const juce::var& arguments);

    //==============================================================================
    // Sending a prompt (AIPanelSend.cpp, AIPanelSendGate.cpp, AIPanelRequestWorker.cpp), message
    // thread only: the send road and its gate, the request worker's callbacks and result handlers,
    // and Stop. A request's worker runs detached on copies and reaches the panel only through
    // posted handlers that check the weak reference and the serial.
    void sendPromptFromEditor();
    bool checkReadyToSend (const juce::String& prompt, AiCredentials& credentials);
    bool checkCliSignedIn (const juce::String& modelId);
    void showCliSignInRequired (const juce::String& modelId, const juce::String& promptToRestore);
    void noteCliRunOutcome (const juce::String& modelId, const juce::String& error, const juce::String& prompt);
    // The work-folder question of the local agents; Allow trusts the folder and sends the prompt.
    void showWorkspaceTrustDialog (const juce::String& prompt);
    static void handleWorkspaceTrustAnswer (const juce::WeakReference<juce::Component>& panel, int result,
                                            const juce::String& prompt);
    void requestStop();
    AiRequestCallbacks makeRequestCallbacks (int serial, const std::shared_ptr<std::atomic<bool>>& cancelFlag);
    // Detached request workers still running in the process (any thread), and the wait for them
    // to end at quit; true when none is left.
    static int getLiveRequestWorkerCount() noexcept;
    static bool waitForRequestWorkers (int timeoutMs);

    // Operations of the compose-tool and routing work used on the send road (the session and
    // history members are declared with the sessions below).
    std::unique_ptr<MusicProject> prepareComposeSource (bool useExistingSong);
    void runComposeTool (const juce::var& arguments, const juce::String& userMessage);
    bool routeComposeResult (int mode, bool forceEditInPlace, const juce::String& prompt, const juce::String& classifierText,
                             const juce::String& modelId, const AIComposeResult& result, juce::var& applySummary,
                             const ProjectTab& originTab, bool preferNewSong);

    // Seams (tests). The further panel of a parallel hand-off (session id, prompt), null when none
    // was made; empty to ask the main window. requestWorkerHook runs first on each request's
    // worker thread; a throw there is handled as the worker's own.
    std::function<AIPanelComponent* (const juce::String& sessionId, const juce::String& prompt)> parallelPanelFactory;
    std::function<void()> requestWorkerHook;

    //==============================================================================
    // Chat sessions and the generation history (AIPanelSessions.cpp, AIPanelSessionTitles.cpp,
    // AIPanelHistory.cpp, AIPanelArtifacts.cpp). Message thread.
    void showSessionListPage();
    void showConversationPage();
    // Makes sure a session exists before a send (the shown one, else a new one).
    void startNewChatSession();
    void showTooManySessionsMessage (int limit);
    // Asks the model once per session and panel for a title, after an assistant turn was stored.
    void requestAutoTitle (const juce::String& sessionId);
    void updateWelcomeVisibility();
    juce::int64 wallNowMs() const;
    juce::StringArray pendingTitleSessions;
    // Clean Up menu's answer for tests (item id, 0 dismissed); empty to show the real menu.
    std::function<int (const juce::PopupMenu& menu)> cleanUpMenuAnswer;
    // Called by the title worker when its result reached the panel (tests wait for it).
    int titleResultsReceived = 0;

    bool saveHistory();
    // Adds an entry for a reply that reached the panel; composeFormat is a ComposeFormat value.
    // applySummary is the staging or apply summary, or void. Returns the entry's id.
    juce::String recordHistoryEntry (const juce::String& prompt, const juce::String& modelId, int composeFormat,
                                     const AIComposeResult& result, const juce::var& applySummary);
    // The apply of a staged candidate wrote this backup: it becomes the backup of the history
    // entry that staged the candidate, which is saved again.
    void recordCandidateApplyBackup (const juce::String& candidateId, const juce::File& backupFile);
    juce::var getSelectedHistoryEntry() const;
    // The folder whose files Revert accepts: the open project's backups.
    juce::File historyBackupFolder() const;
    // AI backups by identity (AIPanelHistory.cpp). A backup written for a request's step is bound
    // to that step's serial; the step's first backup is the state before it, and only the history
    // entry recorded for that serial offers Revert to it. A write after the entry exists (a late
    // confirmation) goes to that entry; the backups of refused or failed applies are bound to none.
    juce::File writeStepBackup (const juce::String& label);              // the current request's step
    juce::File writeStepBackup (const juce::String& label, int serial);  // step `serial`, even a finished one
    // Sets the entry's backup (when it has none yet, or always with replace) and saves the history.
    void attachHistoryBackup (const juce::String& entryId, const juce::File& backupFile, bool replace);
    std::map<int, juce::File> unclaimedStepBackups; // serial -> the step's first backup, until its entry exists
    std::map<int, juce::String> stepHistoryEntries;  // serial -> id of the entry recorded for that step
    // Replaces the song by an entry's backup once Revert asked (alertAnswer 1 is Revert).
    void revertToHistoryBackup (const juce::File& backupFile);
    // Staged candidate id -> id of the history entry that staged it.
    std::map<juce::String, juce::String> candidateHistoryEntries;
    // Keeps this panel's historyEntries in step with the process-wide list.
    struct HistorySubscription
    {
        ~HistorySubscription();
        int token = 0;
    } historySubscription;
    void storeCandidateArtifact (const MusicCandidate& candidate);
    void importLegacyCandidates();
    int candidateCounter = 0;

    //==============================================================================
    // Starting points and demonstrations: the welcome cards' templates page and the song-tab page
    // (AIPanelTemplates.cpp, AIPanelSongTabs.cpp) and the fixed demo states (AIPanelDemos.cpp).
    std::vector<PromptTemplate> promptTemplates;
    // Built-ins, or the usable entries of templates.json; then the buttons. Constructor only.
    void loadPromptTemplates();
    void rebuildTemplateButtons();
    // Places the category labels, template buttons and "Show score" in templatesContent.
    void layoutTemplateButtons (int width);
    // Runs a template button's action: mode, chat page, prompt text.
    void applyPromptTemplate (const juce::String& prompt, bool selectCompose);
    // Stages a fixed four-track composition as a candidate; the song is not changed.
    void runDemoComposition();
    // The demo's result: four tracks (drums, bass, keys, lead), three suggestions each.
    static AIComposeResult makeDemoComposition();
    // Shows a composing request in progress that never finishes.
    void runBusyDemo();

    //==============================================================================
    // From a compose result to the song (AIPanelResultRouting.cpp, AIPanelCandidates.cpp,
    // AIPanelApply.cpp, CandidateOverlay.cpp), message thread only: routing, staged candidates
    // and their preview, and applying a suggestion list as one undo step. The song changes only
    // in applySuggestionList and applyStagedCandidate; every refusal leaves it as it was.
    bool applySuggestionList (const std::vector<AISuggestion>& suggestions, juce::var* applySummary,
                              juce::String* summaryText, bool arrangeEdit);
    bool stageComposeResult (const juce::String& prompt, const juce::String& modelId, const AIComposeResult& result,
                             juce::var& applySummary, const ProjectTab& originTab, bool arrangeEdit, bool newSongFork,
                             bool announce);
    void announceCandidate (int index);
    bool buildCandidatePreview (const MusicCandidate& candidate, MusicProject& preview, juce::String& error);
    void toggleCandidatePreview (int index);
    bool applyStagedCandidate (MusicCandidate& candidate);
    bool applyCandidateAt (int index);
    juce::Rectangle<int> getCandidateCardBounds (int index);
    std::vector<CandidateCardLayout> getCandidateCardLayouts();
    void updateCandidateMarkerPositions();
    // Re-import of a saved reply (History page): routed by the re-import table, staged announced.
    bool stageReimportedResult (const juce::String& prompt, const juce::String& modelId, const AIComposeResult& result,
                                bool incomplete);

    //==============================================================================
    // Multi-step runs (AIPanelComposeTool.cpp, AIPanelQuorRequests.cpp), message thread: the
    // compose tool's job and the Quor command and composition starts. Each start raises
    // requestSerial and runs its worker detached on copies.
    //
    // A Quor command request: the prompt, the key and the queue of operations (the first runs
    // now). A key that is empty or holds a line break starts nothing.
    void startQuorCommand (const juce::String& prompt, const juce::String& apiKey, const juce::StringArray& queuedOperations);
    // A Quor composition for the prompt (the command request has checked the key).
    void startQuorCompose (const juce::String& prompt, bool scoreRequested, const juce::String& apiKey, int mode);
    // The command request's state of the live song: latestPrompt, currentSong (the active tab,
    // without notes, each track with its displayedNumber), selectedTrackId, recentConversation.
    juce::var buildQuorCommandState (const juce::String& prompt) const;
    // What applying a compose job's candidate runs: for the job's generation only, the next agent
    // step accepts the active tab, learns that the music was applied and goes on with parkedStep.
    std::function<void()> makeComposeAppliedCallback (int generation, std::function<void()> parkedStep);
    // The Quor model API endpoint of this panel's requests; empty: the configured one.
    juce::String quorEndpoint;
    // Compose-tool and Quor workers still running in the process (any thread).
    static int getLiveMultiStepWorkerCount() noexcept;
    // Test seams: take a started Quor job (with its callbacks) in place of its worker thread.
    std::function<void (QuorCommandJob&, QuorCommandCallbacks&)> quorCommandJobHook;
    std::function<void (QuorComposeJob&)> quorComposeJobHook;

    // Quor runs (AIPanelQuorCommandRun.cpp, AIPanelQuorCompositionRun.cpp, AIPanelQuorRunStarts.cpp),
    // message thread. A compound request's pending follow-up is afterAgentRunCallback; agentFinalStep
    // marks the tool run of a Quor plan.
    //
    // Starts the next command run of a compound request (nothing once the run was cancelled).
    void runQuorFollowUp (const juce::String& prompt, const juce::String& apiKey, const juce::StringArray& remainingOperations);
    // Starts a command run or a composition run; each hook, when set, runs in place of the start.
    void beginQuorCommandRun (const juce::String& prompt, const juce::String& apiKey, const juce::StringArray& queuedOperations);
    void beginQuorCompositionRun (const juce::String& prompt, bool scorePreview, const juce::String& apiKey, int mode);
    std::function<void (const juce::String& prompt, const juce::String& apiKey, const juce::StringArray& queue)> quorCommandStartHook;
    std::function<void (const juce::String& prompt, bool scorePreview, const juce::String& apiKey, int mode)> quorComposeStartHook;

private:
    void dispatchToolCall (const AiToolCall& call, const juce::String& prompt);
    void deferToolCalls (std::vector<AiToolCall> waiting, const juce::String& prompt, const juce::String& modelId,
                         bool compositionWait);
    static void resumeAgentStep (const juce::WeakReference<juce::Component>& panel, const juce::String& prompt, int serial);


private:
    void timerCallback() override;
    void authStateChanged() override;
    // A background panel (no parent) lays out when it is shown again, not on every sign-in change.
    bool layoutPending = false;

    void buildHistoryPage();
    void buildSongTabsPage();
    void buildSettingsPage();
    void buildComposer();
    void buildSessionWidgets();
    void buildSignInWidgets();
    void switchToPage (int page);
    void onSendClicked();
    void onSessionSearchChanged();
    void repaintComposerArea();
    juce::Rectangle<int> composerControlsUnion (bool withAttach) const;
    bool isPoppedOut() const;
    bool editableTextEditorHasFocus() const;
    juce::uint32 nowMs() const;

    static int liveAiPanelCount;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AIPanelComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AIPanelComponent)
};

// The panel behind a weak reference, or null once it was deleted.
AIPanelComponent* panelFromWeakReference (const juce::WeakReference<juce::Component>& ref);

// Is the id one of the Quor model's ids ("quor/quor-latest", "quor-latest", "quorthoven"; trimmed,
// any case)?
bool isQuorModelId (const juce::String& modelId);

// The model button's fallback text: the id's last path segment, cut to 17 characters and "...".
juce::String shortModelLabel (const juce::String& id);

// Mode of a stored `ai.mode` text: 1 compose, 2 analyze, 3 auto, 4 arrange, 5 chat.
int parseAIRequestMode (const juce::String& text);

// Prompt editor set-up shared with the settings: font size 16 when not above 0, else 14..28.
float limitPromptFontSize (double size);
// The stored prompt size ("ui.promptFontSize5", 16 when missing) under that rule; the older
// "ui.promptFontSize4" key is never read.
float readPromptFontSize (const juce::PropertySet& settings);
void configurePromptEditor (AIPanelComponent::PromptEditor& editor, float fontSize);
void applyPromptEditorFontSize (juce::TextEditor& editor, float fontSize);

// Styling helpers of the panel's controls; each adds the control to the panel, visible.
void styleAiComboBox (juce::Component& panel, juce::ComboBox& box);
void styleAiButton (juce::Component& panel, juce::TextButton& button, bool primary);
void styleAiToggleButton (juce::Component& panel, juce::TextButton& button);
void styleAiLabel (juce::Component& panel, juce::Label& label, const juce::String& text);
void setSettingsViewVisible (AIPanelComponent& panel, bool visible);
juce::String normalizeSingleLineText (const juce::String& text);
