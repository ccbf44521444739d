// The Quor composition run: the worker plans one to four songs, the handler turns them into
// candidates that are applied at once (one, on an unchanged song) or offered for review.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/conversation/MusicCandidate.h"
#include "ai/quor/QuorCompositionSuggestions.h"
#include "ai/quor/QuorRunJobs.h"
#include "ai/quor/QuorRunPieces.h"
#include "ai/service/AISuggestion.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"

#include <algorithm>

namespace
{
// The planner's progress text for candidate index (1-based) of count, passed on as the request's status.
void reportCandidateProgress (const AiRequestCallbacks& callbacks, int index, int count, const juce::String& text)
{
    if (! callbacks.onStatus)
        return;
    if (count < 2)
        callbacks.onStatus (text);
    else
        callbacks.onStatus (uiText ("Song ", "曲 ") + juce::String (index) + "/" + juce::String (count) + ": " + text);
}
} // namespace

void runQuorComposeWorker (QuorComposeJob job)
{
    const auto url = job.endpoint.isNotEmpty() ? job.endpoint : QuorCommands::productionUrl();
    auto transport = QuorCommands::composeTransport (job.apiKey, job.callbacks.isCancelled, url);
    runQuorCompositionWorker (std::move (job), std::move (transport));
}

void runQuorCompositionWorker (QuorComposeJob job, QuorCommands::QuestionTransport transport)
{
    std::vector<QuorComposition> compositions;
    const int count = juce::jlimit (1, 4, job.candidateCount);
    for (int i = 1; i <= count; ++i)
    {
        auto brief = job.prompt;
        if (count > 1)
            brief << "\n\nCandidate " << i << " of " << count
                  << ": make this a clearly distinct musical option while preserving the user's brief.";
        const QuorCommands::ProgressFunction progress = [callbacks = job.callbacks, i, count] (const juce::String& text)
        {
            reportCandidateProgress (callbacks, i, count, text);
        };
        compositions.push_back (QuorCommands::planComposition (brief, job.state, job.soundChoices, transport, job.callbacks.isCancelled,
                                                               progress, job.recentConversation));
        const auto& last = compositions.back();
        if (last.cancelled || last.error.isNotEmpty())
            break;
    }
    juce::MessageManager::callAsync ([job = std::move (job), compositions = std::move (compositions)]() mutable
    {
        handleQuorCompositionResult (job, std::move (compositions));
    });
}

void handleQuorCompositionResult (const QuorComposeJob& job, std::vector<QuorComposition> compositions)
{
    auto* panel = panelFromWeakReference (job.panel);
    if (panel == nullptr || panel->requestSerial.load() != job.generation)
        return;

    bool stopped = panel->completeStopRequest();
    bool anyCancelled = false;
    for (const auto& composition : compositions)
        anyCancelled = anyCancelled || composition.cancelled;
    if (anyCancelled)
    {
        stopped = true;
        if (panel->generating.load())
        {
            panel->resetGenerationFlags();
            panel->finishStreamingTurn();
            panel->appendMessage ("system", uiText ("Generation stopped.", "生成を停止しました。"));
        }
    }
    if (stopped)
    {
        std::vector<QuorComposition> kept;
        for (auto& composition : compositions)
            if (! composition.cancelled && composition.error.isEmpty())
                kept.push_back (std::move (composition));
        compositions = std::move (kept);
        if (compositions.empty())
            return;
    }

    panel->resetGenerationFlags();
    panel->finishStreamingTurn();

    for (size_t i = 0; i < compositions.size(); ++i)
        if (compositions[i].error.isNotEmpty())
        {
            panel->appendMessage ("error", compositions[i].error);
            compositions.resize (i);
            break;
        }
    if (compositions.empty())
        return;

    auto& project = panel->owner.getProject();
    panel->requestSongTabId = job.requestSongTabId;
    if (! panel->checkActiveSongUnchanged())
        return;
    const bool projectChanged = project.toJsonText() != job.projectJsonAtStart;
    if (projectChanged)
        panel->appendMessage ("system", uiText ("The project changed during generation. Results are offered for review.",
                                                "生成中にプロジェクトが変更されました。結果は確認用に表示します。"));

    const bool review = job.candidateCount > 1 || projectChanged || stopped || job.scoreRequested;
    ProjectTab originTab;
    for (const auto& tab : project.tabs)
        if (tab.id == job.requestSongTabId)
            originTab = tab;
    const bool tabHadTracks = originTab.id.isNotEmpty() && ! originTab.trackIndices.empty();
    const auto baseline = QuorCommands::sha256Hex (job.projectJsonAtStart);

    int made = 0;
    for (const auto& composition : compositions)
    {
        const bool editInPlace = tabHadTracks && composition.intent == "edit_in_place";
        const bool newSong = ! tabHadTracks || composition.intent == "new_song";
        const auto metaLine = QuorCommands::compositionMetaLine (composition);

        MusicProject song;
        song.copyFrom (composition.song);
        auto result = QuorCommands::compositionToSuggestions (song, metaLine, composition.soundArgs);
        result.intent = composition.intent;
        if (composition.intent == "add_accompaniment")
            result.suggestions.erase (std::remove_if (result.suggestions.begin(), result.suggestions.end(),
                                                      [] (const AISuggestion& s)
                                                      { return s.action == "SET_TEMPO" || s.action == "SET_TIME_SIGNATURE"; }),
                                      result.suggestions.end());

        juce::var applySummary;
        const bool staged = panel->stageComposeResult (job.prompt, "quor/quor-latest", result, applySummary, originTab, editInPlace,
                                                       newSong, review);
        if (staged && ! panel->candidates.empty())
        {
            ++made;
            auto& candidate = panel->candidates.back();
            if (job.scoreRequested)
                candidate.notationPreview = true;
            if (editInPlace)
                candidate.quorEditBaseline = baseline;
            if (review && ! stopped && panel->afterAgentRunCallback)
                candidate.onApplied = panel->afterAgentRunCallback;
            panel->storeCandidateArtifact (candidate);
        }
        panel->recordHistoryEntry (job.prompt, "quor/quor-latest", (int) ComposeFormat::json, result, applySummary);
        juce::StringArray names;
        for (const auto& track : composition.song.tracks)
            names.add (track.name);
        panel->sessionStore.appendTurn (panel->activeSessionId, "assistant",
                                        "Generated candidate: " + metaLine + "; instruments: " + names.joinIntoString (", "));
    }

    if (review || made != 1)
    {
        if (made > 1)
            panel->appendMessage ("system", juce::String (made) + uiText (" songs are ready. Preview and choose one.",
                                                                         " 曲の候補ができました。プレビューして選んでください。"));
    }
    else
    {
        const int index = (int) panel->candidates.size() - 1;
        if (juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0 && panel->applyCandidateAt (index))
        {
            if (juce::isPositiveAndBelow (index, (int) panel->candidates.size()))
                panel->candidates.erase (panel->candidates.begin() + index);
            panel->resized();
            panel->repaint();
            if (auto followUp = std::exchange (panel->afterAgentRunCallback, nullptr))
                followUp();
        }
        else
        {
            panel->announceCandidate (index);
        }
    }

    if (job.scoreRequested && made > 0)
        panel->appendMessage ("system", uiText ("Preview a candidate to view its score. Apply imports the selected notes and instruments.",
                                                "候補をプレビューすると楽譜を表示します。適用すると選んだノートと音色を取り込みます。"));
}
