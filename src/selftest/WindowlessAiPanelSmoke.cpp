#include "selftest/WindowlessAiPanelSmoke.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/ComposeFormatChoices.h"
#include "ai/panel/conversation/MusicCandidate.h"
#include "ai/service/AIComposeResult.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/AiModelInfo.h"
#include "ai/service/models/CredentialRoutes.h"
#include "ai/service/sessions/GenerationHistory.h"
#include "ai/service/models/PanelSettingValues.h"
#include "ai/service/apply/SuggestionApplier.h"
#include "core/AppData.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SelfTestCallbacks.h"
#include "selftest/fixtures/SelfTestSupport.h"

#include <iostream>
#include <memory>
#include <utility>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Pumps at least ms, and on until every message posted before this call has run (the queue is
// first in, first out), within a generous ceiling for a loaded machine.
void pumpPosted (int ms)
{
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    pump (ms);
    for (int waited = 0; ! *reached && waited < 10000; waited += 10)
        pump (10);
}

bool isPlainAscii (const juce::String& text)
{
    return text.length() == (int) text.getNumBytesAsUTF8();
}

juce::String languageCode()
{
    return currentUiLanguage() == UiLanguage::Japanese ? "ja" : "en";
}

// The prompt editor and the send button with 6 px around them, as "<name>-<language>.png".
bool savePromptAreaSnapshot (AIPanelComponent& panel, const juce::File& folder, const juce::String& name)
{
    auto prompt = panel.promptEditor.getBounds(), send = panel.sendButton.getBounds();
    auto area = prompt.isEmpty() ? send : (send.isEmpty() ? prompt : prompt.getUnion (send));
    area = area.expanded (6).getIntersection (panel.getLocalBounds());
    return saveComponentAreaSnapshotPng (panel, area, folder.getChildFile (name + "-" + languageCode() + ".png"), 2.0f);
}

bool fitsInside (const juce::Component& child, const juce::Component& container)
{
    return container.getLocalBounds().contains (child.getBounds());
}
AiModelInfo fixtureModel (const char* id, const char* apiModelId, double inputCost)
{
    AiModelInfo model;
    model.id = id;
    model.apiModelId = apiModelId;
    model.inputCostPerMillion = inputCost;
    return model;
}

void checkPromptEditor (AIPanelComponent& panel, bool& allPassed)
{
    auto& editor = panel.promptEditor;
    printSmokeCheck ("prompt defaults to body-text size 16px",
                     panel.promptFontSize == 16.0f && editor.getFont().getHeight() == 16.0f, allPassed);

    const auto border = editor.getBorder();
    printSmokeCheck ("prompt uses compact padding", border.getBottom() == 8 && border.getRight() == 10, allPassed);

    int shiftSpaces = 0;
    auto kept = std::exchange (editor.onKeyPress, makeShiftSpaceCounter (shiftSpaces));
    const auto textBefore = editor.getText();
    const bool consumed = editor.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' '));
    editor.onKeyPress = std::move (kept);
    printSmokeCheck ("Shift+Space plays while prompt has focus",
                     consumed && shiftSpaces == 1 && editor.getText() == textBefore, allPassed);
}

void checkAutoRouting (bool& allPassed)
{
    // Listed out of cost order, with a local model Auto must never pick.
    const std::vector<AiModelInfo> catalogue { fixtureModel ("fixture/standard", "provider/standard", 5.0),
                                               fixtureModel ("local/cli", "", 0.0),
                                               fixtureModel ("fixture/fast", "provider/fast", 1.0) };
    const auto autoList = collectAutoRouteModels (catalogue, false, {});

    printSmokeCheck ("Auto routes simple edits to a real hosted model",
                     autoList.size() == 2 && chooseAutoModelForPrompt (autoList, juce::String (juce::CharPointer_UTF8 ("トラックを追加して"))) == "provider/fast",
                     allPassed);
    printSmokeCheck ("Auto routes composition to standard model",
                     chooseAutoModelForPrompt (autoList, "Compose a complete song") == "provider/standard", allPassed);

    const auto direct = collectAutoRouteModels (catalogue, true, "configured/model");
    printSmokeCheck ("Auto BYOK preserves configured provider model",
                     direct.size() == 1 && chooseAutoModelForPrompt (direct, "add track") == "configured/model", allPassed);
    printSmokeCheck ("Auto never invents a model for empty catalogue",
                     chooseAutoModelForPrompt ({}, "add track").isEmpty(), allPassed);
    printSmokeCheck ("Auto never sends auto as provider model", collectAutoRouteModels ({}, true, "auto").empty(), allPassed);
}

void checkComposeFormats (bool& allPassed)
{
    juce::ComboBox chooser;
    addComposeFormatChoices (chooser);
    printSmokeCheck ("format choices remove Compact Pitch and JSON",
                     chooser.getNumItems() == 3 && chooser.indexOfItemId (2) < 0 && chooser.indexOfItemId (5) < 0, allPassed);

    auto options = createSettingsFileOptions();
    options.applicationName = "format-migration-fixture";
    {
        juce::PropertiesFile file (options);
        file.setValue ("ai.composeFormat", "markdown_blueprint");
        file.setValue ("ai.midiDefaultApplied", true);
        file.setValue ("ai.blueprintDefaultApplied", true);
        file.removeValue ("ai.midiCsvDefaultRestored");
        printSmokeCheck ("Blueprint migration is corrected to MIDI CSV", readComposeFormatSetting (file) == "midi_csv", allPassed);

        file.setValue ("ai.composeFormat", "markdown_blueprint");
        printSmokeCheck ("later explicit format choice survives", readComposeFormatSetting (file) == "markdown_blueprint", allPassed);

        file.removeValue ("ai.composeFormat");
        printSmokeCheck ("missing format defaults to MIDI CSV", readComposeFormatSetting (file) == "midi_csv", allPassed);
        file.saveIfNeeded();
    }
    printSmokeCheck ("MIDI CSV is first and labelled default", chooser.getItemId (0) == 6, allPassed);
}
// Templates page at two widths, each template's click, the project presets. Returns the index of the
// multi-instrument template, -1 when there is none (the run then ends).
int checkTemplatesAndPresets (MainComponent& main, AIPanelComponent& panel, const juce::File& folder, bool& allPassed)
{
    const auto& templates = panel.promptTemplates;
    juce::StringArray ids;
    for (const auto& t : templates)
        ids.add (t.id);
    const auto joined = ids.joinIntoString ("|");
    printSmokeCheck ("orchestral cinematic classical templates available",
                     joined.containsIgnoreCase ("orchestral") && joined.containsIgnoreCase ("cinematic")
                         && joined.containsIgnoreCase ("classical"),
                     allPassed);

    panel.setActivePage (1);
    auto* content = panel.templatesContent.get();
    for (const int width : { 360, 520 })
    {
        panel.setSize (width, 850);
        const auto& score = panel.showScoreButton;
        printSmokeCheck ("built-in score view button fits narrow and wide panels",
                         content != nullptr && score.isVisible() && score.getWidth() > 200 && score.getHeight() >= 36
                             && fitsInside (score, *content) && score.onClick != nullptr,
                         allPassed);
        printSmokeCheck ("templates render",
                         saveComponentSnapshotPng (panel, folder.getChildFile ("templates-" + juce::String (width) + ".png")), allPassed);
        for (auto* target : panel.templateButtons)
            printSmokeCheck ("template target fits and is at least 36px",
                             content != nullptr && target->getHeight() >= 36 && fitsInside (*target, *content), allPassed);
    }

    const int targets = juce::jmin ((int) templates.size(), panel.templateButtons.size());
    for (int k = 0; k < targets; ++k)
    {
        const auto& t = templates[(size_t) k];
        auto* target = panel.templateButtons[k];
        if (target->onClick == nullptr)
        {
            printSmokeCheck ("template target has a click handler", false, allPassed);
            continue;
        }
        target->onClick();
        pump (30);
        if (t.id == "score")
            printSmokeCheck ("score template uses Auto tools without changing MIDI CSV", panel.modeBox.getSelectedId() == 3, allPassed);
        printSmokeCheck ("template inserts original English brief",
                         panel.promptEditor.getText() == t.prompt && isPlainAscii (t.prompt), allPassed);
        printSmokeCheck ("template opens at beginning without sending",
                         panel.promptEditor.getCaretPosition() == 0 && ! panel.generating.load(), allPassed);
    }

    int multiInstrument = -1;
    for (int k = 0; k < (int) templates.size(); ++k)
        if (templates[(size_t) k].label == "Arrange for multiple instruments")
            multiInstrument = k;
    printSmokeCheck ("multi-instrument arrangement template exists", multiInstrument >= 0 && multiInstrument < targets, allPassed);
    if (multiInstrument < 0 || multiInstrument >= targets)
        return -1;

    for (const char* preset : { "Orchestra", "Lo-Fi", "EDM", "Jazz", "New Song" })
    {
        main.applyGenrePrompt (preset);
        pump (30);
        const auto text = panel.promptEditor.getText();
        printSmokeCheck ("project preset also inserts English at the start",
                         text.startsWith ("Write ") && isPlainAscii (text) && panel.promptEditor.getCaretPosition() == 0
                             && ! panel.generating.load(),
                         allPassed);
    }

    if (auto* target = panel.templateButtons[multiInstrument]; target->onClick != nullptr)
        target->onClick();
    return multiInstrument;
}

// The long template's prompt at two widths, then on a short panel, then short and empty prompts.
void checkTemplatePromptLayout (AIPanelComponent& panel, const juce::File& folder, bool& allPassed)
{
    auto& editor = panel.promptEditor;
    const auto templateText = editor.getText();
    for (const int width : { 360, 520 })
    {
        panel.setSize (width, 850);
        pump (30);
        const int first = editor.getHeight();
        pump (30);
        printSmokeCheck ("template height settles after wrapping", editor.getHeight() == first, allPassed);
        printSmokeCheck ("template is visible from first line", editor.getCaretRectangleForCharIndex (0).getY() >= 0, allPassed);
        printSmokeCheck ("long template grows beyond compact input", editor.getHeight() > 64, allPassed);
        const auto border = editor.getBorder();
        printSmokeCheck ("template text fits with bottom padding",
                         editor.getHeight() >= border.getTop() + border.getBottom() + editor.getTextHeight(), allPassed);
        const auto suffix = juce::String (width);
        printSmokeCheck ("English template input renders", savePromptAreaSnapshot (panel, folder, "template-prompt-" + suffix), allPassed);
        printSmokeCheck ("template selection panel renders",
                         saveComponentSnapshotPng (panel, folder.getChildFile ("template-selected-" + suffix + "-" + languageCode() + ".png")),
                         allPassed);
    }

    panel.setSize (360, 500);
    pump (30);
    const auto bounds = panel.getLocalBounds();
    const auto prompt = editor.getBounds(), send = panel.sendButton.getBounds();
    printSmokeCheck ("short panel keeps prompt and send inside bounds",
                     bounds.contains (prompt) && bounds.contains (send) && ! prompt.intersects (send), allPassed);
    editor.moveCaretToEnd();
    const auto last = editor.getCaretRectangleForCharIndex (templateText.length());
    printSmokeCheck ("last line is reachable on short panel", last.getY() >= 0 && last.getBottom() <= editor.getHeight(), allPassed);
    printSmokeCheck ("short panel scrolling renders", savePromptAreaSnapshot (panel, folder, "template-prompt-short"), allPassed);

    panel.setPromptText ("Write a gentle piano melody.");
    pump (30);
    printSmokeCheck ("short text shrinks without excess empty space", editor.getHeight() < 81, allPassed);
    printSmokeCheck ("short prompt renders", savePromptAreaSnapshot (panel, folder, "template-prompt-compact"), allPassed);
    panel.setPromptText ({});
    pump (30);
    printSmokeCheck ("empty prompt renders", savePromptAreaSnapshot (panel, folder, "template-prompt-empty"), allPassed);
}
// A compose scope lists exactly its song's real active-tab tracks, or nothing for a new song;
// scoping and a late tool reply never touch the song. The song is put back afterwards.
void checkComposeScope (MainComponent& main, AIPanelComponent& panel, bool& allPassed)
{
    auto& song = main.getProject();
    MusicProject kept;
    kept.copyFrom (song);

    const bool oneNote = song.tracks.size() == 1 && song.tracks[0].clips.size() == 1 && song.tracks[0].clips[0].notes.size() == 1;
    printSmokeCheck ("scope fixture starts with an existing track and note", oneNote, allPassed);

    // A second song tab over a copy of the track; the first tab also lists a duplicate, a negative
    // and an out-of-range index.
    if (! song.tracks.empty())
    {
        auto other = song.tracks[0];
        other.id = "other-song-track";
        song.tracks.push_back (other);
    }
    if (song.tabs.empty())
        song.tabs.push_back ({});
    song.tabs[0].name = "Fixture source";
    song.tabs[0].trackIndices = { 0, 0, -1, 999 };
    ProjectTab otherTab;
    otherTab.id = "other-song";
    otherTab.name = "Other song";
    otherTab.trackIndices = { 1 };
    song.tabs.push_back (otherTab);
    song.activeTabIndex = 0;
    const auto songBefore = song.toJsonText();
    panel.setTranscriptText ({}, true);

    {
        const auto scope = panel.prepareComposeSource (true);
        const bool passed = scope != nullptr && scope->tracks.size() == 1 && ! song.tracks.empty()
                            && scope->tracks[0].id == song.tracks[0].id && ! scope->tabs.empty()
                            && scope->tabs.front().trackIndices == std::vector<int> { 0 };
        printSmokeCheck ("arrangement sends only the real active-tab track", passed, allPassed);
    }
    {
        const auto scope = panel.prepareComposeSource (false);
        const auto text = panel.transcriptEditor.getText();
        const bool passed = scope != nullptr && scope->tracks.empty() && (scope->tabs.empty() || scope->tabs.front().trackIndices.empty())
                            && text.contains (uiText ("Creating a new song.", "新しい曲を作成します。"))
                            && ! text.contains (uiText ("notes", "ノート"));
        printSmokeCheck ("new composition omits existing notes without claiming an empty source tab", passed, allPassed);
    }
    {
        const auto text = panel.transcriptEditor.getText();
        panel.beginStreamingTurn (true);
        panel.renderStreamingTurn();
        panel.finishStreamingTurn();
        printSmokeCheck ("scope description survives streaming and completion", panel.transcriptEditor.getText() == text, allPassed);
    }
    printSmokeCheck ("scope preparation does not mutate the song", song.toJsonText() == songBefore, allPassed);

    panel.requestSongTabId = song.tabs[0].id;
    song.activeTabIndex = 1;
    {
        const auto json = song.toJsonText();
        panel.executeToolCalls ({}, "fixture", "fixture");
        printSmokeCheck ("late tool response cannot act on a different song",
                         song.toJsonText() == json
                             && panel.transcriptEditor.getText().contains (uiText ("active song changed", "対象の曲が切り替わった")),
                         allPassed);
    }

    ProjectTab emptyTab;
    emptyTab.id = "empty-song";
    emptyTab.name = "Empty song";
    song.tabs.push_back (emptyTab);
    song.activeTabIndex = (int) song.tabs.size() - 1;
    panel.setTranscriptText ({}, true);
    {
        const auto scope = panel.prepareComposeSource (true);
        const auto text = panel.transcriptEditor.getText();
        printSmokeCheck ("a truly empty tab stays empty despite tracks in other tabs",
                         scope != nullptr && scope->tracks.empty() && text.contains ("Empty song")
                             && ! text.contains (uiText ("notes", "ノート")),
                         allPassed);
    }

    song = kept;
    panel.requestSongTabId = {};
}

// Analyze and Chat only refuse to compose before any request is counted.
void checkReadOnlyModes (AIPanelComponent& panel, const juce::String& transcriptBefore, bool& allPassed)
{
    const int keptMode = panel.requestMode;
    const int keptSerial = panel.requestSerial.load();
    for (const int mode : { 2, 5 })
    {
        panel.requestMode = mode;
        panel.setTranscriptText ({}, true);
        auto arguments = std::make_unique<juce::DynamicObject>();
        arguments->setProperty ("prompt", "Write a new song");
        panel.runComposeTool (juce::var (arguments.release()), "Write a new song");
        printSmokeCheck ("read-only mode blocks composition before any request or access check",
                         panel.requestSerial.load() == keptSerial && ! panel.generating.load()
                             && panel.transcriptEditor.getText().contains (uiText ("do not generate or change music", "曲を生成・変更しません")),
                         allPassed);
    }
    panel.requestMode = keptMode;
    panel.setTranscriptText (transcriptBefore, true);
}
AIComposeResult makeFixtureComposeResult (const juce::String& replyText)
{
    AIComposeResult result;
    result.intent = "new_song";
    result.suggestions = AIComposeService().parseComposeReply (replyText, ComposeFormat::json, 480);
    return result;
}

// A Compose reply posted before the mode changes to Arrange is still staged as a new song, and
// staging never changes the song. False when that staging failed (the run then ends).
bool checkPendingCompose (MainComponent& main, AIPanelComponent& panel, const AIComposeResult& fixture, bool& allPassed)
{
    auto& song = main.getProject();
    song.tempoBpm = 150.0f;
    const auto baseline = song.toJsonText();
    const auto sourceTab = song.tabs.empty() ? ProjectTab() : song.tabs.front();

    panel.conversationShown = true;
    panel.suppressSessionRecording = true;
    panel.modeBox.setSelectedId (1, juce::dontSendNotification);
    const int modeAtSend = panel.modeBox.getSelectedId();

    auto details = std::make_shared<juce::var>();
    auto routed = std::make_shared<bool> (false);
    auto ran = std::make_shared<bool> (false);
    juce::WeakReference<juce::Component> weakPanel (&panel);
    juce::MessageManager::callAsync ([weakPanel, modeAtSend, fixture, sourceTab, details, routed, ran]
    {
        if (auto* target = dynamic_cast<AIPanelComponent*> (weakPanel.get()))
        {
            *ran = true;
            *routed = target->routeComposeResult (modeAtSend, false, "Compose a classical piece", {}, "offline fixture", fixture,
                                                  *details, sourceTab, false);
        }
    });
    panel.modeBox.setSelectedId (4, juce::sendNotificationSync);
    pumpPosted (30);

    const auto& candidates = panel.candidates;
    const bool staged = *ran && *routed && ! candidates.empty() && candidates.back().newSongFork && ! candidates.back().arrangeEdit;
    printSmokeCheck ("pending Compose survives mode change", staged, allPassed);
    if (! *ran || ! *routed)
    {
        std::cout << juce::JSON::toString (*details, false, 15) << std::endl;
        return false;
    }

    printSmokeCheck ("candidate metadata shows track count",
                     ! candidates.empty() && candidates.back().metaLine.containsAnyOf ("0123456789"), allPassed);
    printSmokeCheck ("staging never changes original song", song.toJsonText() == baseline, allPassed);

    auto edit = fixture;
    edit.intent = "edit_in_place";
    const bool editRouted = panel.routeComposeResult (1, false, "Revise this", {}, "fixture", edit, *details, sourceTab, false);
    printSmokeCheck ("model edit intent overrides Compose mode",
                     editRouted && ! candidates.empty() && candidates.back().arrangeEdit && ! candidates.back().newSongFork, allPassed);
    return true;
}
// Two melody tracks asked for on a song with two empty melody tracks fill those, and the bass
// note stays.
void checkRewriteReuse (bool& allPassed)
{
    std::vector<Track> tracks;
    for (const auto& [id, role] : { std::pair<const char*, const char*> { "keep-first", "melody" }, { "keep-second", "melody" },
                                    { "keep-bass", "bass" } })
    {
        Track track;
        track.id = id;
        track.role = role;
        tracks.push_back (track);
    }
    MusicProject project;
    project.tracks = tracks;
    MidiClip clip;
    clip.startTick = 0;
    clip.lengthTick = 1920;
    Note note;
    note.pitch = 48;
    note.durationTick = 480;
    note.velocity = 100;
    clip.notes.push_back (note);
    project.tracks[2].clips.edit().push_back (clip);
    project.normaliseTabs();

    std::vector<AISuggestion> suggestions;
    for (const char* id : { "new-first", "new-second" })
    {
        auto details = std::make_unique<juce::DynamicObject>();
        details->setProperty ("role", "melody");
        details->setProperty ("name", id);
        suggestions.push_back ({ "ADD_TRACK", juce::var (details.release()), id, {} });
    }
    SuggestionApplyContext context;
    context.reuseTracksByRole = true;
    const auto result = SuggestionApplier::applySuggestions (context, project, suggestions);
    printSmokeCheck ("rewrite reuses empty tracks one-to-one and preserves unrelated music",
                     result.applied == 2 && project.tracks.size() == 3 && project.tracks[0].id == "keep-first"
                         && project.tracks[1].id == "keep-second" && ! project.tracks[2].clips.empty()
                         && project.tracks[2].clips[0].notes.size() == 1,
                     allPassed);
}

// The staged card beside a long Japanese prompt at two widths.
void checkCandidateLayout (AIPanelComponent& panel, const juce::File& folder, bool& allPassed)
{
    panel.promptEditor.setText (juce::String (juce::CharPointer_UTF8 ("元のピアノを残して、弦楽器・管楽器・打楽器を足した豪華な編曲にしてください。")), true);
    panel.updatePromptEditorHeight();
    for (const int width : { 360, 520 })
    {
        panel.setSize (width, 850);
        printSmokeCheck ("candidate and Japanese prompt render",
                         saveComponentSnapshotPng (panel, folder.getChildFile ("candidate-" + juce::String (width) + ".png")), allPassed);
        const auto prompt = panel.promptEditor.getBounds(), send = panel.sendButton.getBounds();
        printSmokeCheck ("send and prompt remain separate", prompt.isEmpty() || send.isEmpty() || ! prompt.intersects (send), allPassed);
        const auto layouts = panel.getCandidateCardLayouts();
        bool separate = ! panel.candidates.empty() && ! layouts.empty();
        if (separate)
        {
            const auto& last = layouts.back();
            separate = last.card.contains (last.playButton) && last.card.contains (last.applyButton)
                       && ! last.playButton.intersects (last.applyButton) && last.applyButton.getY() >= last.card.getY() + 120;
        }
        printSmokeCheck ("candidate play and apply remain separate", separate, allPassed);
    }
}

// An accompaniment reply is staged beside the song: its preview keeps the first track whole and
// adds tracks; a candidate whose source tab is gone cannot be previewed.
void checkAdditiveArrangement (MainComponent& main, AIPanelComponent& panel, AIComposeResult result, const ProjectTab& sourceTab,
                               bool& allPassed)
{
    result.intent = "add_accompaniment";
    if (! result.suggestions.empty())
        result.suggestions.erase (result.suggestions.begin());
    juce::var details;
    const bool routed = panel.routeComposeResult (4, false, juce::String (juce::CharPointer_UTF8 ("今の曲を残して、弦楽器を追加して豪華に編曲して")),
                                                  {}, "offline fixture", result, details, sourceTab, false);
    const auto& candidates = panel.candidates;
    printSmokeCheck ("additive arrangement never clears original",
                     routed && ! candidates.empty() && ! candidates.back().arrangeEdit && ! candidates.back().newSongFork, allPassed);
    if (! routed || candidates.empty())
        return;

    MusicProject preview;
    juce::String error;
    printSmokeCheck ("additive candidate builds", panel.buildCandidatePreview (candidates.back(), preview, error), allPassed);

    const auto& song = std::as_const (main.getProject());
    auto trackText = [] (const MusicProject& project)
    {
        return project.tracks.empty() ? juce::String() : juce::JSON::toString (project.tracks[0].toVar(), false, 15);
    };
    printSmokeCheck ("additive preview preserves original notes",
                     ! preview.tracks.empty() && trackText (song) == trackText (preview) && preview.tracks.size() > song.tracks.size(),
                     allPassed);

    auto orphan = candidates.back();
    orphan.previewTabId = "deleted-tab";
    error = {};
    const bool built = panel.buildCandidatePreview (orphan, preview, error);
    printSmokeCheck ("closed source tab cannot redirect edit", ! built && error.isNotEmpty(), allPassed);
}

// The panel state that the streaming and history groups replace, kept to be put back.
struct KeptStagingState
{
    std::vector<MusicCandidate> candidates;
    juce::StringArray pendingChoices;
};

// Candidates and pending choices go aside; the transcript holds one arrangement request and its
// scope. Returns what was kept.
KeptStagingState prepareStreamingChecks (AIPanelComponent& panel)
{
    KeptStagingState kept { std::exchange (panel.candidates, {}), std::exchange (panel.pendingInstrumentChoices, {}) };
    panel.setTranscriptText ({}, true);
    panel.appendMessage ("user", juce::String (juce::CharPointer_UTF8 ("元のメロディを残して、複数の楽器で編曲して。")));
    panel.prepareComposeSource (true);
    return kept;
}

// Where progress shows while a request waits, and how the streamed answer is shown.
void checkInlineProgress (AIPanelComponent& panel, const juce::File& folder, bool& allPassed)
{
    const auto textBefore = panel.transcriptEditor.getText();
    const auto promptBounds = panel.promptEditor.getBounds();
    auto& indicator = panel.processingIndicator;

    panel.generating = true;
    panel.beginStreamingTurn (true);
    panel.updateSendButton();
    panel.showRequestStatus ("Waiting for model response...");
    panel.resized();
    panel.layoutProcessingIndicator();
    printSmokeCheck ("progress belongs to the transcript",
                     indicator.getParentComponent() == &panel.transcriptEditor && indicator.isVisible(), allPassed);
    printSmokeCheck ("generation does not move or resize prompt", panel.promptEditor.getBounds() == promptBounds, allPassed);
    printSmokeCheck ("waiting state reflects provider response instead of invented progress",
                     panel.streamStatusText == uiText ("Waiting for the AI response", "AIの応答を待っています"), allPassed);
    printSmokeCheck ("inline progress renders", saveComponentSnapshotPng (panel, folder.getChildFile ("inline-progress.png")), allPassed);

    panel.finishStreamingTurn();
    printSmokeCheck ("temporary status leaves no residue",
                     panel.transcriptEditor.getText() == textBefore && ! indicator.isVisible(), allPassed);

    panel.beginStreamingTurn (false);
    panel.appendStreamedReasoning ("internal planning text");
    panel.appendStreamedAnswer (juce::String (juce::CharPointer_UTF8 ("弦楽器と木管を加えます。元のメロディは残します。")));
    printSmokeCheck ("assistant content replaces the localized thinking status",
                     panel.streamStatusText == uiText ("Writing the answer", "回答を書いています"), allPassed);

    panel.renderStreamingTurn();
    const auto font = panel.transcriptEditor.getFont();
    const auto text = panel.transcriptEditor.getText();
    // The reasoning shows only under its own heading, never as a raw line of the answer.
    const auto reasoning = transcriptRoleLabel ("reasoning") + "internal planning text";
    printSmokeCheck ("assistant text is readable without debug headers",
                     font.getHeight() == 16.0f && font.getTypefaceName() == panel.promptEditor.getFont().getTypefaceName()
                         && ! text.contains ("Thinking (")
                         && text.indexOf ("internal planning text") == text.indexOf (reasoning) + transcriptRoleLabel ("reasoning").length()
                         && text.indexOf (reasoning) >= 0,
                     allPassed);
    printSmokeCheck ("inline response renders", saveComponentSnapshotPng (panel, folder.getChildFile ("inline-response.png")), allPassed);
}

// A composing turn's activity feed names the tracks it receives, never note counts.
void checkActivityFeed (AIPanelComponent& panel, const juce::File& folder, bool& allPassed)
{
    panel.finishStreamingTurn();
    panel.generating = true;
    panel.beginStreamingTurn (true);
    panel.showRequestStatus ("Connecting to model...");
    panel.appendStreamedReasoning ("The user wants a fast J-rock track, so a driving 8th-note bass and power chords fit.");
    panel.appendStreamedAnswer ("0, 0, Header, 1, 3, 480\n1, 0, Start_track\n2, 0, Start_track\n2, 0, Title_t, \"Bass\"\n");
    for (int tick = 0; tick <= 9360; tick += 240)
        panel.appendStreamedAnswer ("2, " + juce::String (tick) + ", Note_on_c, 1, 40, 96\n");
    panel.renderStreamingTurn();
    panel.layoutProcessingIndicator();

    const auto progress = panel.composeProgressText();
    const int steps = (int) panel.progressSteps.size();
    printSmokeCheck ("activity feed lists steps and live compose progress",
                     steps >= 3 && panel.midiCsv.csvNoteCount == 40 && progress.contains ("Bass")
                         && panel.visibleActivityRows() == juce::jmin (steps, 4) && panel.processingIndicator.getHeight() > 0
                         && ! progress.contains ("40"),
                     allPassed);
    printSmokeCheck ("activity feed renders", saveComponentSnapshotPng (panel, folder.getChildFile ("ai-activity-feed.png")), allPassed);

    panel.generating = false;
    panel.finishStreamingTurn();
    const auto text = panel.transcriptEditor.getText();
    printSmokeCheck ("finished compose leaves a one-line outcome without note counts",
                     text.contains (juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x93"))) && ! text.contains ("40"), allPassed);
}

// Provider events reach the panel through a request's own callbacks; after Stop, after the end
// and from an earlier request they change nothing. Leaves a newer turn open and generating.
void checkRequestCallbacks (AIPanelComponent& panel, const juce::File& folder, bool& allPassed)
{
    panel.generating = true;
    panel.beginStreamingTurn (false);
    const int serial = ++panel.requestSerial;
    auto cancelFlag = std::make_shared<std::atomic<bool>> (false);
    panel.requestCancelFlag = cancelFlag;
    const auto callbacks = panel.makeRequestCallbacks (serial, cancelFlag);
    const auto status = [&] (const char* text) { callbacks.onStatus (text); };
    const auto answer = [&] (const char* text) { callbacks.onAnswerDelta (text); };

    status ("Connecting to server...");
    pumpPosted (30);
    printSmokeCheck ("transport connection reaches the visible status",
                     panel.streamStatusText == uiText ("Connecting to the AI", "AIに接続しています"), allPassed);

    status ("Sending request...");
    status ("Waiting for model response...");
    pumpPosted (30);
    printSmokeCheck ("uploaded request leaves connecting before content arrives",
                     panel.streamStatusText == uiText ("Waiting for the AI response", "AIの応答を待っています"), allPassed);
    printSmokeCheck ("request wait state renders", saveComponentSnapshotPng (panel, folder.getChildFile ("request-waiting.png")), allPassed);

    status ("Receiving response...");
    pumpPosted (30);
    printSmokeCheck ("response headers replace the waiting label",
                     panel.streamStatusText == uiText ("Receiving the response", "応答を受信しています"), allPassed);

    panel.requestStop();
    status ("Connecting to server...");
    answer ("late cancelled text");
    pumpPosted (30);
    printSmokeCheck ("late callbacks cannot replace the stopping state",
                     panel.streamStatusText == uiText ("Stopping generation", "生成を停止しています")
                         && ! panel.streamedAnswer.contains ("late cancelled text") && cancelFlag->load(),
                     allPassed);
    printSmokeCheck ("request stopping state renders", saveComponentSnapshotPng (panel, folder.getChildFile ("request-stopping.png")), allPassed);

    const bool completed = panel.completeStopRequest();
    printSmokeCheck ("cancel completion clears activity",
                     completed && ! panel.generating.load() && ! panel.processingIndicator.isVisible(), allPassed);

    const auto transcript = panel.transcriptEditor.getText();
    answer ("late finished text");
    pumpPosted (30);
    printSmokeCheck ("finished request cannot reopen its streaming turn",
                     panel.transcriptEditor.getText() == transcript && ! panel.streamingTurnOpen, allPassed);

    panel.generating = true;
    panel.beginStreamingTurn (false);
    ++panel.requestSerial;
    status ("Connecting to server...");
    answer ("previous request text");
    pumpPosted (30);
    printSmokeCheck ("previous request cannot write into the next turn",
                     panel.streamedAnswer.isEmpty()
                         && panel.streamStatusText == uiText ("Sending the request", "リクエストを送信しています"),
                     allPassed);
}

// A growing answer is followed while its end is in view; scrolled up, the view and the progress
// card stay where they are. Closes the turn.
void checkStreamScrolling (AIPanelComponent& panel, bool& allPassed)
{
    auto& transcript = panel.transcriptEditor;
    panel.appendStreamedAnswer (juce::String::repeatedString ("\nA longer response line.", 80));
    panel.renderStreamingTurn();
    printSmokeCheck ("stream follows the response while reading its end",
                     transcript.getCaretRectangleForCharIndex (transcript.getTotalNumChars()).getY() < transcript.getHeight(), allPassed);

    juce::Viewport* viewport = nullptr;
    for (auto* child : transcript.getChildren())
        if (viewport == nullptr)
            viewport = dynamic_cast<juce::Viewport*> (child);
    printSmokeCheck ("transcript scroll viewport is available", viewport != nullptr, allPassed);
    if (viewport != nullptr)
    {
        viewport->setViewPosition (0, 0);
        panel.layoutProcessingIndicator();
        const int y = panel.processingIndicator.getY();
        printSmokeCheck ("progress scrolls with its assistant turn", y >= 0 && y < transcript.getHeight(), allPassed);

        panel.appendStreamedAnswer ("\nAnother response line.");
        panel.renderStreamingTurn();
        printSmokeCheck ("incoming text preserves the history reading position",
                         viewport->getViewPositionY() == 0 && panel.processingIndicator.getY() == y, allPassed);
    }
    panel.finishStreamingTurn();
    panel.generating = false;
}

// Stop while the next agent step is only queued ends the run before another request is counted.
void checkStopBetweenAgentSteps (AIPanelComponent& panel, bool& allPassed)
{
    panel.agentStepResults = juce::StringArray ("fixture operation complete");
    panel.stopAfterTool = false;
    panel.agentStepCount = 0;
    const int serial = panel.requestSerial.load();
    panel.continueAgentLoop();
    printSmokeCheck ("Stop remains available between agent steps", panel.generating.load() && panel.sendButton.isEnabled(), allPassed);

    panel.requestStop();
    pumpPosted (30);
    printSmokeCheck ("Stop cancels the queued continuation before any new request",
                     ! panel.generating.load() && panel.streamingTurnOpen == panel.generating.load() && panel.requestSerial.load() == serial,
                     allPassed);
}

// A reply cut off inside its third track, kept by the history and re-imported without a request.
void checkFailedReplyHistory (MainComponent& main, AIPanelComponent& panel, const juce::File& folder, bool& allPassed)
{
    const auto& song = std::as_const (main.getProject());
    const auto songBefore = song.toJsonText();

    AIComposeResult failed;
    failed.assistantContent = "0, 0, Header, 1, 8, 480\n1, 0, Start_track\n1, 0, Tempo, 750000\n1, 1920, End_track\n2, 0, Start_track\n"
                              "2, 0, Title_t, \"Violin\"\n2, 0, Note_on_c, 0, 69, 83\n2, 480, Note_off_c, 0, 69, 0\n2, 1920, End_track\n"
                              "3, 0, Start_trac\n"
                              + juce::String::repeatedString ("received tail\n", 240);
    failed.error = "fixture import failure";
    panel.recordHistoryEntry ("Arrange this song", "offline fixture", (int) ComposeFormat::midiCsv, failed, {});

    panel.historyEntries.clear();
    panel.loadHistory();
    panel.refreshHistoryList();
    panel.historyList.selectRow (0, false, true);
    panel.updateHistoryControls();

    const auto entry = panel.getSelectedHistoryEntry();
    // Only a plain generated name inside the responses folder is read; any other reads as empty.
    const auto file = GenerationHistory::resolveResponseFile (entry.getProperty ("responseFile", {}).toString());
    const auto saved = file != juce::File() && file.existsAsFile() ? file.loadFileAsString() : juce::String();
    printSmokeCheck ("failed reply survives history reload",
                     entry.getDynamicObject() != nullptr && saved == failed.assistantContent, allPassed);
    printSmokeCheck ("failed reply enables offline re-import", panel.reapplyButton.isEnabled(), allPassed);

    panel.reimportOrReapplyHistoryEntry();
    const auto& candidates = panel.candidates;
    printSmokeCheck ("re-import stages explicitly partial candidate",
                     ! candidates.empty() && candidates.back().newSongFork && ! candidates.back().arrangeEdit
                         && (candidates.back().title.contains ("Recovered")
                             || candidates.back().title.contains (juce::String (juce::CharPointer_UTF8 ("復元")))),
                     allPassed);
    printSmokeCheck ("offline re-import preserves original and never starts a request",
                     song.toJsonText() == songBefore && ! panel.generating.load(), allPassed);
    printSmokeCheck ("partial candidate renders", saveComponentSnapshotPng (panel, folder.getChildFile ("partial-recovery.png")), allPassed);
}
} // namespace

juce::String windowlessComposeFixtureReply()
{
    return R"({"suggestions": [
        {"action":"SET_TEMPO","trackId":"","clipId":"","details":{"bpm":90}},
        {"action":"ADD_TRACK","trackId":"candidate-strings","clipId":"","details":{"name":"Strings","role":"strings","instrumentPreset":"String Ensemble 1","gmProgram":48}},
        {"action":"ADD_CLIP","trackId":"candidate-strings","clipId":"candidate-clip","details":{"startTick":0,"lengthTick":3840}},
        {"action":"ADD_NOTES","trackId":"candidate-strings","clipId":"candidate-clip","details":{"notes":[{"pitch":64,"startTick":0,"durationTick":3840,"velocity":80}]}}
    ]})";
}

bool runWindowlessAiPanelSmoke (MainComponent& main, const juce::File& folder)
{
    return runWindowlessAiPanelSmoke (main, folder, windowlessComposeFixtureReply());
}

bool runWindowlessAiPanelSmoke (MainComponent& main, const juce::File& folder, const juce::String& composeReply)
{
    auto* panel = main.getAiPanel();
    bool allPassed = true;
    if (panel == nullptr)
    {
        printSmokeCheck ("AI panel exists", false, allPassed);
        return false;
    }

    checkPromptEditor (*panel, allPassed);
    checkAutoRouting (allPassed);
    checkComposeFormats (allPassed);
    if (checkTemplatesAndPresets (main, *panel, folder, allPassed) < 0)
        return false;
    checkTemplatePromptLayout (*panel, folder, allPassed);

    const auto transcriptBefore = panel->transcriptEditor.getText();
    const auto userRangesBefore = panel->userHighlightRanges;
    checkComposeScope (main, *panel, allPassed);
    checkReadOnlyModes (*panel, transcriptBefore, allPassed);
    const auto fixture = makeFixtureComposeResult (composeReply);
    if (! checkPendingCompose (main, *panel, fixture, allPassed))
        return false;
    checkRewriteReuse (allPassed);
    checkCandidateLayout (*panel, folder, allPassed);
    const auto& song = main.getProject();
    checkAdditiveArrangement (main, *panel, fixture, song.tabs.empty() ? ProjectTab() : song.tabs.front(), allPassed);

    auto kept = prepareStreamingChecks (*panel);
    checkInlineProgress (*panel, folder, allPassed);
    checkActivityFeed (*panel, folder, allPassed);
    checkRequestCallbacks (*panel, folder, allPassed);
    checkStreamScrolling (*panel, allPassed);
    checkStopBetweenAgentSteps (*panel, allPassed);

    panel->agentStepResults.clear();
    panel->agentStepSummaries.clear();
    panel->agentStepCount = 0;
    panel->candidates = std::move (kept.candidates);
    panel->pendingInstrumentChoices = std::move (kept.pendingChoices);
    // The user bubbles belong to the kept text, not to the turns written since.
    panel->userHighlightRanges = userRangesBefore;
    panel->setTranscriptText (transcriptBefore, true);
    panel->resized();

    checkFailedReplyHistory (main, *panel, folder, allPassed);
    return allPassed;
}
