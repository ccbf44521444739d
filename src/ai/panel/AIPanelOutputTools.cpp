// Chat tools that write controller lanes and reach the song's outputs: edit_controller,
// export_midi, export_audio, create_score, show_score, export_score, open_score, transport,
// undo_redo and save_project. Every check runs before the AI backup and the undo step; the
// export and score tools only open dialogs. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/tools/ControllerToolEdits.h"
#include "ai/tools/CreateScoreMusicXml.h"
#include "ai/tools/chat/OutputToolArguments.h"
#include "audio/TransportState.h"
#include "core/AppData.h"
#include "core/ControllerLaneDisplayName.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "score/MusicXmlReader.h"
#include "score/ScoreDocument.h"
#include "score/ui/ScoreViewComponent.h"

namespace
{
bool outputToolsSpeakJapanese()
{
    return currentUiLanguage() == UiLanguage::Japanese;
}

// edit_controller's messages: the tool name, then the text in the interface language.
juce::String controllerToolText (const char* english, const char* japanese)
{
    return "edit_controller: " + uiText (english, japanese);
}

int countShownScoreNotes (const Score::Document& document)
{
    int notes = 0;
    for (const auto& part : document.parts)
        for (const auto& measure : part.measures)
            for (const auto& event : measure.events)
                if (! event.rest)
                    notes += (int) event.pitches.size();
    return notes;
}

juce::String shownScoreShapeText (const Score::Document& document)
{
    return juce::String ((int) document.parts.size()) + " parts, " + juce::String ((int) document.measureInfo.size()) + " bars";
}
} // namespace

//==============================================================================
void AIPanelComponent::runEditControllerTool (const juce::var& arguments)
{
    auto& project = owner.getProject();
    const auto trackText = readEditControllerTrackText (arguments);
    const int trackIndex = trackText.isEmpty() ? -1 : resolveTrackReference (trackText);
    if (! juce::isPositiveAndBelow (trackIndex, (int) project.tracks.size()))
    {
        appendMessage ("error", controllerToolText ("track not found: ", "トラックが見つかりません: ") + trackText);
        return;
    }
    if (! project.isTrackInActiveTab (trackIndex))
    {
        appendMessage ("error", controllerToolText ("refusing to edit a track outside the active tab.",
                                                    "表示中のタブ以外のトラックは編集できません。"));
        return;
    }
    if (std::as_const (project.tracks)[(size_t) trackIndex].clips.empty())
    {
        appendMessage ("error", controllerToolText ("the track has no clips to write into.",
                                                    "トラックに書き込めるクリップがありません。"));
        return;
    }

    EditControllerRequest request;
    if (const auto refusal = readEditControllerArguments (arguments, request); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    const auto& readTrack = std::as_const (project.tracks)[(size_t) trackIndex];
    const auto trackName = readTrack.name;

    if (request.action == ControllerAction::depth)
    {
        const int maximum = findControllerDepthMaximum (readTrack, request.lane, request.fromTick, request.toTick);
        if (maximum <= 0)
        {
            appendMessage ("error", controllerToolText ("no non-zero controller events exist in that range.",
                                                        "その範囲に 0 以外のコントローラーイベントがありません。"));
            return;
        }
        writeStepBackup ("ai-tool-controller-depth");
        project.beginUndoableEdit ("AI Controller Depth");
        rescaleControllerDepth (project.tracks[(size_t) trackIndex], request.lane, request.fromTick, request.toTick,
                                request.depth, maximum);
        owner.projectChanged (true);
        appendMessage ("system", uiText ("Updated controller depth: ", "コントローラーの深さを更新しました: ") + trackName
                                     + " / " + juce::String (request.depth));
        agentStepResults.add ("edit_controller confirmed: lane " + juce::String (request.lane) + " depth "
                              + juce::String (request.depth) + " on track " + trackName
                              + "; existing event positions preserved");
        return;
    }

    if (request.action == ControllerAction::autoPedal)
    {
        request.points = buildAutoPedalPoints (readTrack, request, project.ppq, project.numerator, project.denominator);
        if (request.points.empty())
        {
            appendMessage ("error", controllerToolText ("no notes to pedal in that range.",
                                                        "その範囲にペダルを付けるノートがありません。"));
            return;
        }
        std::sort (request.points.begin(), request.points.end());
    }

    // The undo step opens before the clips are visited, so it exists even when nothing changes.
    writeStepBackup ("ai-tool-edit-controller");
    project.beginUndoableEdit ("AI Controller Edit");
    const bool changed = writeControllerRequest (project.tracks[(size_t) trackIndex], request, project.ppq);
    if (! changed)
    {
        appendMessage ("system", controllerToolText ("nothing to change in that range.", "その範囲に変更するものがありません。"));
        return;
    }

    owner.projectChanged (true);
    const auto laneName = controllerLaneDisplayName (request.lane, outputToolsSpeakJapanese());
    if (outputToolsSpeakJapanese())
        appendMessage ("system", trackName + juce::String::fromUTF8 (" の ") + laneName
                                     + juce::String::fromUTF8 (" を更新しました (") + request.actionText
                                     + juce::String::fromUTF8 (")。"));
    else
        appendMessage ("system", "Updated " + laneName + " on " + trackName + " (" + request.actionText + ").");

    auto line = "edit_controller: wrote " + controllerLaneShortCode (request.lane) + " (" + request.actionText + ") on track "
                + trackName;
    if (! request.points.empty())
        line << " ticks " << request.points.front().first << "-" << request.points.back().first;
    agentStepResults.add (line);
}

//==============================================================================
void AIPanelComponent::runExportTool (const juce::var& arguments, bool audio)
{
    const juce::String toolName (audio ? "export_audio" : "export_midi");
    if (const auto refusal = readExportScope (arguments, toolName); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    if (audio && static_cast<bool> (arguments.getProperty ("quick", false)))
    {
        appendMessage ("system", "Starting quick audio export for the active tab...");
        owner.quickAudioExport();
    }
    else if (audio)
    {
        appendMessage ("system", "Opening audio export for the active tab...");
        owner.showAudioExport();
    }
    else
    {
        appendMessage ("system", "Opening MIDI export for the active tab...");
        owner.showMidiExport();
    }
}

void AIPanelComponent::runCreateScoreTool (const juce::var& arguments)
{
    CreateScoreMusicXml built;
    if (const auto r = buildCreateScoreMusicXml (arguments, built); r.failed())
    {
        appendMessage ("error", r.getErrorMessage());
        return;
    }
    if (built.warning.isNotEmpty())
        appendMessage ("system", outputToolsSpeakJapanese()
                                     ? juce::String::fromUTF8 ("1オクターブを超える和音があります。練習の前に演奏できるか確認してください。")
                                     : built.warning);

    Score::Document document;
    if (const auto r = MusicXmlReader::read (built.text, document); r.failed())
    {
        appendMessage ("error", r.getErrorMessage());
        return;
    }

    const auto importValue = arguments.getProperty ("import", {});
    const bool offerImport = importValue.isBool() && static_cast<bool> (importValue);
    if (offerImport)
        writeStepBackup ("ai-tool-score-import");
    owner.showScoreDocument (std::move (document), uiText ("AI score", "AIスコア"), offerImport);

    auto message = uiText ("Displayed the score.", "スコアを表示しました。");
    if (offerImport)
        message << "\n" << uiText ("Choose Replace or New Tab to add it to the song.",
                                   "曲に追加するには「置き換え」または「新しいタブ」を選んでください。");
    appendMessage ("system", message);
}

void AIPanelComponent::runScoreWindowTool (const juce::String& toolName, const juce::var& arguments)
{
    auto* view = owner.showScoreWindow();
    if (view == nullptr)
    {
        appendMessage ("error", toolName + ": the Score window could not be opened.");
        return;
    }
    const auto part = arguments.getProperty ("part", {}).toString().trim();

    if (toolName == "open_score")
    {
        const auto path = arguments.getProperty ("path", {}).toString().trim();
        if (path.isEmpty())
        {
            owner.openMusicXmlScore();
            agentStepResults.add ("open_score: file dialog opened; the user chooses the MusicXML file.");
            return;
        }
        // Judged on the canonical path: a link in the home folder cannot reach the app data.
        juce::File scoreFile;
        if (! isOpenScorePathAllowed (path, juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                      appDataDirectory().getParentDirectory(), scoreFile))
        {
            appendMessage ("error", "open_score: provide an existing absolute .musicxml, .xml or .mxl path.");
            return;
        }
        // The view keeps its previous score when a file cannot be read, so the file is read here
        // first: a failed read must not report the old score.
        Score::Document probe;
        if (MusicXmlReader::readFile (scoreFile, probe).failed())
        {
            appendMessage ("error", "open_score: the file could not be read as a score.");
            return;
        }
        view->openScoreFile (scoreFile);
        const auto& document = view->getDocument();
        if (document.parts.empty())
        {
            appendMessage ("error", "open_score: the file could not be read as a score.");
            return;
        }
        agentStepResults.add ("open_score confirmed: " + shownScoreShapeText (document));
        const auto importValue = arguments.getProperty ("importAsMidi", {});
        if (static_cast<bool> (importValue))
        {
            writeStepBackup ("ai-tool-open-score-import");
            owner.importScoreAsMidi (document);
        }
        return;
    }

    const auto source = arguments.getProperty ("source", {}).toString().trim().toLowerCase();
    if (toolName == "show_score" || source != "score_window" || view->getDocument().parts.empty())
    {
        if (! view->setRhythmByName (arguments.getProperty ("rhythm", {}).toString()))
        {
            appendMessage ("error", "show_score: rhythm must be auto, quarter, 8th, 16th, 32nd or triplet.");
            return;
        }
        view->refreshFromSong();
    }

    const auto& document = view->getDocument();
    if (document.parts.empty())
    {
        appendMessage ("error", uiText ("The current tab has no MIDI notes to notate.", "現在のタブには譜面にできる MIDI ノートがありません。"));
        return;
    }
    if (part.isNotEmpty() && ! view->selectPartByName (part))
    {
        appendMessage ("error", toolName + ": part not found: " + part);
        return;
    }

    if (toolName == "export_score")
    {
        const auto format = arguments.getProperty ("format", {}).toString().trim().toLowerCase();
        if (! view->exportScoreAs (format))
        {
            appendMessage ("error", "export_score: format must be pdf, musicxml or midi.");
            return;
        }
        agentStepResults.add ("export_score: save dialog opened for " + format + "; nothing is saved until the user confirms.");
        return;
    }

    agentStepResults.add ("show_score confirmed: " + shownScoreShapeText (document) + ", " + juce::String (countShownScoreNotes (document))
                          + " notes");
}

//==============================================================================
void AIPanelComponent::runTransportTool (const juce::var& arguments)
{
    juce::String action;
    int bar = 0;
    if (const auto refusal = readTransportArguments (arguments, action, bar); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    auto& transport = owner.getTransport();
    const auto playing = [&transport] { return transport.playState.load() == 1; };
    if (action == "play" && ! playing())
        owner.togglePlayback();
    else if (action == "pause" && playing())
        owner.togglePlayback();
    else if (action == "stop")
        owner.stopPlayback();
    else if (action == "seek")
    {
        const auto& project = owner.getProject();
        transport.setPositionTicks (barStartTick (bar, project.ppq, project.numerator, project.denominator));
    }
    agentStepResults.add ("transport " + action + " confirmed; playing=" + (playing() ? "yes" : "no"));
}

void AIPanelComponent::runUndoRedoTool (const juce::var& arguments)
{
    juce::String action;
    int steps = 1;
    if (const auto refusal = readUndoRedoArguments (arguments, action, steps); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    auto& project = owner.getProject();
    const bool undo = action == "undo";
    int done = 0;
    while (done < steps && (undo ? project.canUndo() : project.canRedo()))
    {
        if (undo)
            project.undo();
        else
            project.redo();
        ++done;
    }
    if (done > 0)
        owner.projectChanged (true);

    agentStepResults.add ("undo_redo " + action + " applied " + juce::String (done) + " of " + juce::String (steps) + " steps");
    appendMessage ("system", action + ": " + juce::String (done) + uiText (" step(s)", " ステップ"));
}

void AIPanelComponent::runSaveProjectTool()
{
    const bool saved = owner.saveProject();
    agentStepResults.add (juce::String ("save_project: ") + (saved ? "saved" : "not saved (cancelled or failed)"));
}
