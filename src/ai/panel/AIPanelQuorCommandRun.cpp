// The Quor command run: the worker plans on copies, the handler checks the plan against the live
// panel and song and carries it out, and a confirmed destructive edit applies on a copy.
#include "ai/panel/AIPanelComponent.h"

#include "ai/quor/QuorCommandRouter.h"
#include "ai/quor/QuorEditMusic.h"
#include "ai/quor/QuorReduceTracks.h"
#include "ai/quor/QuorRunJobs.h"
#include "ai/service/prompts/RequestIntent.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "score/ui/ScoreViewComponent.h"

#include <exception>
#include <set>

namespace
{
constexpr const char* quorRunModelId = "quor/quor-latest";

int quorRunActiveTabTrackCount (const MusicProject& project)
{
    if (! juce::isPositiveAndBelow (project.activeTabIndex, (int) project.tabs.size()))
        return 0;
    return (int) project.tabs[(size_t) project.activeTabIndex].trackIndices.size();
}

juce::String quorRunTrackName (const MusicProject& project, const juce::String& id)
{
    for (const auto& track : project.tracks)
        if (track.id == id)
            return track.name;
    return id;
}

// Takes the pending follow-up out of the panel and runs it.
void runPendingQuorFollowUp (AIPanelComponent& panel)
{
    if (auto followUp = std::exchange (panel.afterAgentRunCallback, nullptr))
        followUp();
}
} // namespace

void runQuorCommandWorker (QuorCommandJob job, QuorCommandCallbacks callbacks)
{
    QuorCommandPlan plan;
    try
    {
        plan = QuorCommands::routeCommand (job.state, job.soundChoices, callbacks.transport, callbacks.isCancelled, callbacks.controls,
                                           job.queuedOperations.isEmpty() ? juce::String() : job.queuedOperations[0]);
    }
    catch (const std::exception&)
    {
        plan = QuorCommandPlan();
        plan.error = uiText ("Quor command planning failed. The project is unchanged.", "Quor のコマンド計画に失敗しました。プロジェクトは変更されていません。");
    }
    for (int i = 1; i < job.queuedOperations.size(); ++i)
        plan.plannedOperations.add (job.queuedOperations[i]);

    juce::MessageManager::callAsync ([job = std::move (job), plan = std::move (plan)] { handleQuorCommandResult (job, plan); });
}

void handleQuorCommandResult (const QuorCommandJob& job, const QuorCommandPlan& plan)
{
    auto* panel = panelFromWeakReference (job.panel);
    if (panel == nullptr || panel->requestSerial.load() != job.generation)
        return;
    if (panel->completeStopRequest())
        return;

    panel->resetGenerationFlags();
    panel->finishStreamingTurn();

    if (job.cancelFlag != nullptr && job.cancelFlag->load())
        return;
    if (plan.reply.isNotEmpty())
    {
        panel->appendMessage ("assistant", plan.reply);
        return;
    }
    if (plan.error.isNotEmpty())
    {
        panel->appendMessage ("error", plan.error);
        return;
    }

    auto& project = panel->owner.getProject();
    panel->requestSongTabId = job.requestSongTabId;
    if (! panel->checkActiveSongUnchanged())
        return;
    if (project.toJsonText() != job.projectJsonAtStart)
    {
        panel->appendMessage ("system", uiText ("The project changed while Quor was planning. Send the request again; nothing was applied.",
                                                "Quor の計画中にプロジェクトが変更されました。もう一度リクエストを送ってください。何も適用していません。"));
        return;
    }

    panel->afterAgentRunCallback = nullptr;
    if (! plan.plannedOperations.isEmpty())
    {
        const juce::WeakReference<juce::Component> weak (panel);
        panel->afterAgentRunCallback = [weak, prompt = job.prompt, apiKey = job.apiKey, remaining = plan.plannedOperations]
        {
            if (auto* p = panelFromWeakReference (weak))
                p->runQuorFollowUp (prompt, apiKey, remaining);
        };
    }

    const auto& operation = plan.operation;
    if (operation == "inspect_sounds")
    {
        juce::StringArray labels;
        for (const auto& sound : job.soundChoices)
            labels.addIfNotAlreadyThere (sound.label, false);
        panel->appendMessage ("assistant", labels.isEmpty() ? uiText ("No scanned VST3 instruments are available.",
                                                                      "スキャン済みの VST3 インストゥルメントがありません。")
                                                            : labels.joinIntoString ("\n"));
        runPendingQuorFollowUp (*panel);
        return;
    }
    if (operation == "clarify")
    {
        panel->appendMessage ("assistant", uiText ("I could not map this request to a supported command. Specify the target and operation "
                                                   "(instrument assignment, track reduction, orchestral arrangement, harmony, volume or tempo). "
                                                   "Nothing was changed.",
                                                   "このリクエストを対応するコマンドに割り当てられませんでした。対象と操作（音色の割り当て、トラック削減、"
                                                   "オーケストラ編曲、和声、音量、テンポ）を指定してください。何も変更していません。"));
        return;
    }
    const int mode = panel->modeBox.getSelectedId();
    if (mode == 2 || mode == 5)
    {
        panel->appendMessage ("system", uiText ("Switch to Auto or Compose to change the project.",
                                                "プロジェクトを変更するには Auto または Compose に切り替えてください。"));
        return;
    }
    if (operation == "show_score")
    {
        if (auto* score = panel->owner.showScoreWindow())
            score->refreshFromSong();
        panel->appendMessage ("assistant", uiText ("Displayed the current song as a score.", "現在の曲を楽譜で表示しました。"));
        runPendingQuorFollowUp (*panel);
        return;
    }
    if (operation == "compose" || operation == "compose_score")
    {
        if (mode == 4)
        {
            panel->appendMessage ("assistant", uiText ("Arrange edits the current song only. Use Auto or Compose for a new song.",
                                                       "Arrange は現在の曲だけを編集します。新しい曲には Auto または Compose を使ってください。"));
            return;
        }
        const bool score = operation == "compose_score" || isSheetMusicRequest (job.prompt);
        panel->beginQuorCompositionRun (job.prompt, score, job.apiKey, mode);
        return;
    }
    if (operation == "reduce_tracks" || operation == "edit_music")
    {
        const auto removeIds = selectTracksToRemove (project, plan.keepCount);
        juce::String message;
        if (operation == "reduce_tracks")
        {
            message = uiText ("Remove these tracks from the current tab?", "現在のタブから次のトラックを削除しますか？") + "\n";
            juce::StringArray names;
            for (const auto& id : removeIds)
                names.add (quorRunTrackName (project, id));
            message += names.joinIntoString ("\n");
        }
        else
        {
            message = uiText ("Revise the current MIDI arrangement? You can undo this change.",
                              "現在の MIDI アレンジを修正しますか？この変更は元に戻せます。");
        }
        panel->confirmDestructiveAction (uiText ("Confirm Quor Edit", "Quor 編集の確認"), message,
                                         [job, plan, removeIds] { applyConfirmedQuorEdit (job, plan, removeIds); });
        return;
    }

    if (plan.note.isNotEmpty())
        panel->appendMessage ("assistant", plan.note);
    panel->agentFinalStep = true;
    panel->generating = true;
    panel->updateSendButton();
    std::vector<AiToolCall> calls;
    for (const auto& call : plan.calls)
        calls.push_back ({ call.tool, call.args });
    panel->executeToolCalls (calls, job.prompt, quorRunModelId);
}

void applyConfirmedQuorEdit (const QuorCommandJob& job, const QuorCommandPlan& plan, const juce::StringArray& removeIds)
{
    auto* panel = panelFromWeakReference (job.panel);
    if (panel == nullptr)
        return;
    auto& project = panel->owner.getProject();
    if (panel->requestSerial.load() != job.generation || project.getActiveTabId() != job.requestSongTabId
        || project.toJsonText() != job.projectJsonAtStart)
    {
        panel->appendMessage ("system", uiText ("The project changed before confirmation. Nothing was applied.",
                                                "確認の前にプロジェクトが変更されました。何も適用していません。"));
        return;
    }

    MusicProject copy;
    copy.copyFrom (project);
    const bool reduce = plan.operation == "reduce_tracks";
    int changed = 0;
    if (reduce)
        changed = QuorCommands::applyReduceTracks (copy, removeIds) ? removeIds.size() : 0;
    else
        changed = QuorCommands::applyEditMusic (copy, plan);
    if (changed <= 0)
    {
        panel->appendMessage ("system", uiText ("No applicable MIDI parts were found, or the target is shared with another tab. Nothing was changed.",
                                                "適用できる MIDI パートが見つからないか、対象が別のタブと共有されています。何も変更していません。"));
        return;
    }

    const int tracksBefore = quorRunActiveTabTrackCount (project);
    panel->writeStepBackup ("quor-command", job.generation);
    project.beginPluginReplacingEdit ("quor-command");
    project.tracks = copy.tracks;
    project.tabs = copy.tabs;
    panel->owner.setActiveTab (project.activeTabIndex);
    panel->owner.projectChanged (true);
    const int tracksAfter = quorRunActiveTabTrackCount (project);

    const bool japanese = currentUiLanguage() == UiLanguage::Japanese;
    juce::String report;
    if (reduce)
        report = japanese ? "トラック数を " + juce::String (tracksBefore) + " から " + juce::String (tracksAfter)
                                + " に減らしました。残した MIDI と音色は変更していません。"
                          : "Reduced tracks from " + juce::String (tracksBefore) + " to " + juce::String (tracksAfter)
                                + "; retained MIDI and instruments are unchanged.";
    else if (japanese)
        report = juce::String (changed) + juce::String::fromUTF8 (" トラックをその場で編集しました")
                 + (plan.orchestral ? juce::String::fromUTF8 ("（オーケストラ編曲）") : juce::String())
                 + (plan.harmony ? juce::String::fromUTF8 ("（より豊かなコード進行）") : juce::String())
                 + juce::String::fromUTF8 ("。曲の長さとメロディの音高は保っています。");
    else
        report = "Edited " + juce::String (changed) + " tracks in place; retained song length and melody pitches.";
    panel->appendMessage ("assistant", report);
    runPendingQuorFollowUp (*panel);
}

void AIPanelComponent::runQuorFollowUp (const juce::String& prompt, const juce::String& apiKey, const juce::StringArray& remainingOperations)
{
    if (requestCancelFlag != nullptr && requestCancelFlag->load())
        return;
    requestSongTabId = owner.getProject().getActiveTabId();
    beginQuorCommandRun (prompt, apiKey, remainingOperations);
}
