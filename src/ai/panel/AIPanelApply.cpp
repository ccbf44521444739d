// Applying a suggestion list to the song as one guarded undo step. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelApplyContext.h"
#include "ai/panel/AIPanelParts.h"
#include "ai/service/apply/ComposeApplyRules.h"
#include "core/Localisation.h"
#include "editor/MainWindowUtilities.h"
#include "model/MusicProject.h"

#include <algorithm>

namespace
{
juce::String applySummaryText (const SuggestionListCounts& counts, const SuggestionApplyResult& applied, int listSize,
                               const MusicProject& song, const MusicProject& work)
{
    juce::String text;
    if (counts.addedTracks > 0)
        text << counts.addedTracks << " tracks, ";
    if (counts.addedClips > 0)
        text << counts.addedClips << " clips, ";
    text << counts.addedNotes << " notes parsed from AI (applied " << applied.applied << "/" << listSize;
    if (applied.skipped > 0)
        text << ", skipped " << applied.skipped;
    text << ")";
    text << "\nProject: " << (int) song.tracks.size() << " tracks, " << countProjectNotes (song) << " notes total";
    text << "\nActive tab: " << (int) validActiveTabTrackIndices (song).size() << " tracks";
    for (const auto& track : work.tracks)
    {
        int notes = 0;
        for (const auto& clip : track.clips)
            notes += (int) clip.notes.size();
        text << "\n  " << track.name << ": " << (int) track.clips.size() << " clips, " << notes << " notes";
    }
    return text;
}
} // namespace

bool AIPanelComponent::applySuggestionList (const std::vector<AISuggestion>& suggestions, juce::var* applySummary,
                                            juce::String* summaryText, bool arrangeEdit)
{
    const auto refuse = [&] (const juce::String& message)
    {
        if (applySummary != nullptr)
            *applySummary = makeFailureSummary (message);
        if (summaryText != nullptr)
            *summaryText = message;
        appendMessage ("error", message);
        return false;
    };

    juce::String error;
    if (! validateComposeSuggestions (suggestions, error))
        return refuse (error);

    const auto counts = countSuggestionList (suggestions);
    auto toApply = suggestions;
    if (counts.deletions > 0 || counts.clears > 0)
    {
        toApply = withoutDestructiveSuggestions (suggestions);
        appendMessage ("system", uiText ("Skipped destructive actions (delete/clear track) found in the generated result. Ask in chat to delete tracks explicitly.",
                                         "生成結果に含まれていた破壊的な操作（トラックの削除/クリア）はスキップしました。トラックを削除するにはチャットで明示的に依頼してください。"));
    }

    auto& song = owner.getProject();
    song.normaliseTabs();
    const auto indices = validActiveTabTrackIndices (song);
    MusicProject before;
    before.copyFrom (song);
    auto work = makeSingleTabProject (before, indices);

    const bool replaceExistingTracks = counts.addedTracks > 0 && work->tracks.empty();
    lastAiBackupFile = owner.writeAiBackup ("ai-apply");
    if (counts.addedTracks > 0)
        owner.stopPlayback();

    const int firstNewTrack = (int) work->tracks.size();
    const auto applied = SuggestionApplier::applySuggestions (makePanelApplyContext (owner, true, arrangeEdit), *work, toApply);
    const int suggestedTrack = findSuggestedTrackSelection (suggestions);

    auto reference = makeSingleTabProject (before, indices);
    if (arrangeEdit)
        for (auto& track : reference->tracks)
            track.clips.clear();

    if (! checkAppliedProject (*reference, *work, firstNewTrack, error))
    {
        // The work was done on copies: the live song is still as it was (its tabs normalised), so
        // nothing is restored and its undo history stays.
        return refuse (error);
    }

    song.beginPluginReplacingEdit ("ai-apply");
    fallBackToBuiltinSynth (*work, firstNewTrack);
    mergeSingleTabProject (song, *work, indices);
    const auto tabTracks = validActiveTabTrackIndices (song);
    if (! tabTracks.empty() && std::find (tabTracks.begin(), tabTracks.end(), owner.getSelectedTrack()) == tabTracks.end())
        owner.selectTrack (tabTracks.front());

    const auto text = applySummaryText (counts, applied, (int) suggestions.size(), song, *work);
    if (summaryText != nullptr)
        *summaryText = text;
    if (applySummary != nullptr)
    {
        auto* summary = new juce::DynamicObject();
        summary->setProperty ("applied", applied.applied);
        summary->setProperty ("skipped", applied.skipped);
        summary->setProperty ("addedTracks", counts.addedTracks);
        summary->setProperty ("addedClips", counts.addedClips);
        summary->setProperty ("addedNotes", counts.addedNotes);
        summary->setProperty ("replaceExistingTracks", replaceExistingTracks);
        summary->setProperty ("totalTracks", (int) song.tracks.size());
        summary->setProperty ("totalNotes", countProjectNotes (song));
        *applySummary = juce::var (summary);
    }

    owner.projectChanged (false);
    if (juce::isPositiveAndBelow (suggestedTrack, (int) song.tracks.size()) && song.isTrackInActiveTab (suggestedTrack))
        owner.selectTrack (suggestedTrack);
    return true;
}
