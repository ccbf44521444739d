// Staged candidates: staging a compose result, announcing it in the transcript, its preview and
// applying it to the song. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelApplyContext.h"
#include "ai/panel/AIPanelParts.h"
#include "ai/panel/TranscriptPadding.h"
#include "ai/panel/conversation/MusicCandidate.h"
#include "ai/service/apply/ComposeApplyRules.h"
#include "ai/service/prompts/RequestIntent.h"
#include "core/Localisation.h"
#include "editor/MainWindowUtilities.h"
#include "model/MusicProject.h"
#include "score/ProjectScore.h"

namespace
{
int findTabById (const MusicProject& project, const juce::String& id)
{
    for (size_t i = 0; i < project.tabs.size(); ++i)
        if (project.tabs[i].id == id)
            return (int) i;
    return -1;
}
} // namespace

bool AIPanelComponent::stageComposeResult (const juce::String& prompt, const juce::String& modelId, const AIComposeResult& result,
                                           juce::var& applySummary, const ProjectTab& originTab, bool arrangeEdit,
                                           bool newSongFork, bool announce)
{
    juce::String error;
    if (! validateComposeSuggestions (result.suggestions, error))
    {
        applySummary = makeFailureSummary (error);
        appendMessage ("error", error);
        return false;
    }
    const auto counts = countSuggestionList (result.suggestions);

    ++candidateCounter;
    MusicCandidate candidate;
    candidate.id = createProjectId();
    candidate.title = result.incomplete ? "Recovered parts " + juce::String (candidateCounter) : generatedSongTitle (candidateCounter);
    candidate.prompt = prompt;
    candidate.suggestions = result.suggestions;

    auto& song = owner.getProject();
    if (! arrangeEdit && ! newSongFork && (result.intent == "add_accompaniment" || isAddAccompanimentRequest (prompt)))
        markAddTracksAsNew (candidate.suggestions);
    else if (arrangeEdit && isQuorModelId (modelId))
        candidate.quorEditBaseline = projectDigest (song);

    candidate.arrangeEdit = arrangeEdit;
    candidate.newSongFork = newSongFork;
    if (originTab.id.isNotEmpty())
        candidate.previewTabId = originTab.id;
    else if (juce::isPositiveAndBelow (song.activeTabIndex, (int) song.tabs.size()))
        candidate.previewTabId = song.tabs[(size_t) song.activeTabIndex].id;

    MusicProject preview;
    if (! buildCandidatePreview (candidate, preview, error))
    {
        applySummary = makeFailureSummary (error);
        appendMessage ("error", error);
        return false;
    }
    const auto single = makeSingleTabProject (preview, validActiveTabTrackIndices (preview));
    candidate.metaLine = uiCount ((int) single->tracks.size(), "%1 track|%1 tracks", "%1トラック");
    candidate.waveAmps = candidateWaveAmps (candidate.suggestions);
    candidate.markerText = (result.incomplete ? "Partial result: " : "Music ready: ") + candidate.title;

    const auto title = candidate.title;
    candidates.push_back (std::move (candidate));
    while (candidates.size() > 4)
        candidates.erase (candidates.begin());

    auto* summary = new juce::DynamicObject();
    summary->setProperty ("staged", true);
    summary->setProperty ("applied", 0);
    summary->setProperty ("candidateTitle", title);
    summary->setProperty ("suggestions", (int) result.suggestions.size());
    summary->setProperty ("addedTracks", counts.addedTracks);
    summary->setProperty ("addedNotes", counts.addedNotes);
    applySummary = juce::var (summary);

    if (announce)
        announceCandidate ((int) candidates.size() - 1);
    return true;
}

void AIPanelComponent::announceCandidate (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) candidates.size()))
        return;
    if (activePage != 0)
    {
        activePage = 0;
        resized();
        repaint();
    }
    appendMessage ("system", candidates[(size_t) index].markerText);
    const auto padding = juce::String::repeatedString ("\n", transcriptPaddingLineCount (transcriptEditor));
    setTranscriptText (transcriptEditor.getText() + padding, true);
    transcriptEditor.moveCaretToEnd();
    storeCandidateArtifact (candidates[(size_t) index]);
    if (! candidateOverlay.isTimerRunning())
        candidateOverlay.startTimer (125);
    resized();
    repaint();
}

bool AIPanelComponent::buildCandidatePreview (const MusicCandidate& candidate, MusicProject& preview, juce::String& error)
{
    preview.copyFrom (owner.getProject());
    if (candidate.previewTabId.isNotEmpty())
    {
        const int tab = findTabById (preview, candidate.previewTabId);
        if (tab >= 0)
            preview.activeTabIndex = tab;
        else if (! candidate.newSongFork)
        {
            error = uiText ("The original song tab was closed. Restore it before using this arrangement.",
                            "元の曲タブが閉じられています。このアレンジを使う前に復元してください。");
            return false;
        }
    }

    const auto indices = validActiveTabTrackIndices (preview);
    auto work = makeSingleTabProject (preview, indices);
    if (candidate.newSongFork)
    {
        work->tracks.clear();
        for (auto& tab : work->tabs)
            tab.trackIndices.clear();
    }
    const int tracksBefore = (int) work->tracks.size();
    const int notesBefore = countProjectNotes (*work);

    const auto applied = SuggestionApplier::applySuggestions (
        makePanelApplyContext (owner, ! candidate.newSongFork, candidate.arrangeEdit), *work, candidate.suggestions);
    if (work->tracks.empty() || applied.applied == 0)
    {
        error = uiText ("Preview could not build a playable candidate from this AI result.",
                        "この AI 結果から再生できる候補を作成できませんでした。");
        return false;
    }
    const int notesAfter = countProjectNotes (*work);
    if (notesAfter == 0 || (! candidate.arrangeEdit && notesAfter < notesBefore))
    {
        error = uiText ("Preview was rejected because the candidate did not leave playable note content.",
                        "候補に再生できるノートが残らないため、プレビューを中止しました。");
        return false;
    }
    fallBackToBuiltinSynth (*work, tracksBefore);
    mergeSingleTabProject (preview, *work, indices);
    return true;
}

void AIPanelComponent::toggleCandidatePreview (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) candidates.size()))
        return;
    const auto& candidate = candidates[(size_t) index];
    if (owner.isPreviewActive (candidate.title))
    {
        owner.stopPlayback();
        repaint();
        return;
    }
    MusicProject preview;
    juce::String error;
    if (! buildCandidatePreview (candidate, preview, error))
    {
        appendMessage ("error", error);
        return;
    }
    if (candidate.notationPreview)
    {
        Score::ProjectScoreOptions options;
        options.title = candidate.title;
        Score::Document document;
        const auto built = buildProjectScore (preview, options, document);
        if (built.failed())
        {
            appendMessage ("error", built.getErrorMessage());
            return;
        }
        owner.showScoreDocument (std::move (document), "Quor", false);
        repaint();
        return;
    }
    owner.previewGeneratedProject (preview, candidate.title);
    repaint();
}

bool AIPanelComponent::applyStagedCandidate (MusicCandidate& candidate)
{
    auto& song = owner.getProject();
    if (candidate.quorEditBaseline.isNotEmpty() && candidate.quorEditBaseline != projectDigest (song))
    {
        appendMessage ("error", uiText ("The song changed after this Quor edit was planned. Generate it again to preserve your edits.",
                                        "この Quor 編集を計画した後に曲が変更されました。編集を保つにはもう一度生成してください。"));
        return false;
    }

    if (candidate.newSongFork)
    {
        MusicProject preview;
        juce::String error;
        if (! buildCandidatePreview (candidate, preview, error))
        {
            appendMessage ("error", error);
            return false;
        }
        const auto single = makeSingleTabProject (preview, validActiveTabTrackIndices (preview));
        lastAiBackupFile = owner.writeAiBackup ("ai-candidate-apply");
        owner.stopPlayback();

        const int target = preview.activeTabIndex;
        if (juce::isPositiveAndBelow (target, (int) song.tabs.size()) && song.tabs[(size_t) target].trackIndices.empty())
        {
            owner.setActiveTab (target);
            if (! owner.applyAiCandidate (*single, false))
            {
                appendMessage ("error", uiText ("The target tab is no longer empty, so the generated song was not applied.",
                                                "対象のタブが空ではなくなったため、生成曲は適用されませんでした。"));
                return false;
            }
            appendMessage ("system", candidate.title + uiText (" was applied to the current tab.", " を現在のタブに適用しました。"));
        }
        else
        {
            owner.importProjectIntoNewTab (*single, candidate.title, false);
            appendMessage ("system", candidate.title + uiText (" was applied to a new tab.", " を新しいタブに適用しました。"));
        }
        recordCandidateApplyBackup (candidate.id, lastAiBackupFile);
        repaint();
        return true;
    }

    if (candidate.previewTabId.isNotEmpty())
    {
        const int tab = findTabById (song, candidate.previewTabId);
        if (tab < 0)
        {
            appendMessage ("error", uiText ("The original song tab was closed. Restore it before applying this edit.",
                                            "元の曲タブが閉じられています。この編集を適用する前に復元してください。"));
            return false;
        }
        owner.setActiveTab (tab);
    }
    owner.stopPlayback();
    if (! applySuggestionList (candidate.suggestions, nullptr, nullptr, candidate.arrangeEdit))
        return false;
    recordCandidateApplyBackup (candidate.id, lastAiBackupFile);
    if (candidate.quorEditBaseline.isNotEmpty())
    {
        candidate.quorEditBaseline = projectDigest (owner.getProject());
        storeCandidateArtifact (candidate);
    }
    appendMessage ("system", candidate.title + uiText (" was applied to the current tab.", " を現在のタブに適用しました。"));
    repaint();
    return true;
}

bool AIPanelComponent::applyCandidateAt (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) candidates.size()))
        return false;
    const bool applied = applyStagedCandidate (candidates[(size_t) index]);
    if (applied && index < (int) candidates.size() && candidates[(size_t) index].onApplied)
    {
        auto continuation = std::move (candidates[(size_t) index].onApplied);
        candidates[(size_t) index].onApplied = nullptr;
        continuation();
    }
    return applied;
}
