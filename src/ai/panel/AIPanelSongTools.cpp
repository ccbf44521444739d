// Chat tools on the song as a whole and on one track's notes and built-in effects: delete_track,
// set_tempo, set_time_signature, set_key, quantize_notes, move_notes, set_track_eq and
// set_track_compressor. Every check runs before the AI backup and the undo step. Message thread
// only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/tools/chat/NoteTimingArguments.h"
#include "ai/tools/chat/SongToolArguments.h"
#include "ai/tools/chat/TrackEffectArguments.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
int countTabsShowingTrackForDeletion (const MusicProject& project, int trackIndex)
{
    return (int) std::count_if (project.tabs.begin(), project.tabs.end(), [trackIndex] (const ProjectTab& tab)
    {
        return std::find (tab.trackIndices.begin(), tab.trackIndices.end(), trackIndex) != tab.trackIndices.end();
    });
}

bool isTrackShownInActiveTab (const MusicProject& project, int trackIndex)
{
    const auto shown = project.getActiveTabTrackIndices();
    return std::find (shown.begin(), shown.end(), trackIndex) != shown.end();
}

int findTrackForDeletion (const MusicProject& project, const juce::String& id)
{
    for (size_t i = 0; i < project.tracks.size(); ++i)
        if (std::as_const (project.tracks)[i].id == id)
            return (int) i;
    return -1;
}
} // namespace

//==============================================================================
void AIPanelComponent::runDeleteTrackTool (const juce::var& arguments)
{
    juce::DynamicObject* object = nullptr;
    int trackIndex = -1;
    if (! checkToolTrackArgument (arguments, "delete_track", object, trackIndex, true))
        return;

    // Copies, never the index: other calls of the reply may run before the box is answered.
    const auto& track = std::as_const (owner.getProject().tracks)[(size_t) trackIndex];
    const auto trackId = track.id;
    const auto trackName = track.name;
    const auto reference = arguments.getProperty ("trackId", {}).toString().trim();

    juce::WeakReference<juce::Component> weak (this);
    confirmDestructiveAction ("Confirm AI Delete Action",
                              "AI is about to delete these tracks:\n\n" + trackName
                                  + "\n\nYou can undo this from history. To run without confirmation, set AI Apply Mode to "
                                    "Direct in Settings.",
                              [weak, trackId, reference, serial = requestSerial.load()]
                              {
                                  if (auto* panel = panelFromWeakReference (weak))
                                      panel->deleteTrackAfterConfirmation (trackId, reference, serial);
                              });
}

void AIPanelComponent::deleteTrackAfterConfirmation (const juce::String& trackId, const juce::String& reference, int serial)
{
    auto& project = owner.getProject();

    // A track that had an id is found by that id only: when it is gone, the argument text could
    // name another track by now.
    const int trackIndex = trackId.isNotEmpty() ? findTrackForDeletion (project, trackId) : resolveTrackReference (reference);
    if (! juce::isPositiveAndBelow (trackIndex, (int) project.tracks.size()))
    {
        appendMessage ("error", uiText ("delete_track: track no longer exists: ", "delete_track: トラックはもう存在しません: ")
                                    + reference);
        return;
    }
    if (! project.isTrackInActiveTab (trackIndex))
    {
        appendMessage ("error", uiText ("delete_track: refusing to delete a track outside the active tab in alpha.",
                                        "delete_track: アルファ版では、表示中のタブ以外のトラックは削除できません。"));
        return;
    }

    // The box may be answered after this request's entry was recorded: the backup goes to its step.
    writeStepBackup ("ai-tool-delete-track", serial);
    project.beginPluginReplacingEdit ("chat-delete-track");
    project.normaliseTabs();

    const int targetTab = juce::jlimit (0, juce::jmax (0, (int) project.tabs.size() - 1), project.activeTabIndex);
    const auto name = std::as_const (project.tracks)[(size_t) trackIndex].name;

    if (countTabsShowingTrackForDeletion (project, trackIndex) < 2)
    {
        project.removeTrack (trackIndex);
        owner.setActiveTab (targetTab);
        owner.projectChanged (false);
        appendMessage ("system", "Deleted track: " + name);
        return;
    }

    // Shown by other tabs too: only the active tab lets go of it.
    auto& shown = project.tabs[(size_t) targetTab].trackIndices;
    shown.erase (std::remove (shown.begin(), shown.end(), trackIndex), shown.end());
    if (! isTrackShownInActiveTab (project, owner.getSelectedTrack()))
        owner.setActiveTab (targetTab);
    owner.projectChanged (false);
    appendMessage ("system", "Removed track from the active tab only: " + name);
}

//==============================================================================
void AIPanelComponent::runSetTempoTool (const juce::var& arguments)
{
    float bpm = 0.0f;
    if (const auto refusal = readSetTempoArguments (arguments, bpm); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    auto& project = owner.getProject();
    if (std::abs (project.tempoBpm - bpm) < 0.01f)
    {
        appendMessage ("system", uiText ("Tempo is already ", "テンポはすでに ") + juce::String (project.tempoBpm, 1)
                                     + uiText (" BPM.", " BPM です。"));
        return;
    }

    writeStepBackup ("ai-tool-set-tempo");
    project.beginUndoableEdit ("chat-set-tempo");
    project.tempoBpm = bpm;
    owner.projectChanged (false);
    appendMessage ("system", uiText ("Tempo changed to ", "テンポを変更しました: ") + juce::String (bpm, 1)
                                 + uiText (" BPM.", " BPM。"));
}

void AIPanelComponent::runSetTimeSignatureTool (const juce::var& arguments)
{
    int numerator = 0, denominator = 0;
    if (const auto refusal = readSetTimeSignatureArguments (arguments, numerator, denominator); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    auto& project = owner.getProject();
    const auto signature = juce::String (numerator) + "/" + juce::String (denominator);
    if (project.numerator == numerator && project.denominator == denominator)
    {
        appendMessage ("system", "Time signature is already " + signature + ".");
        return;
    }

    writeStepBackup ("ai-tool-set-time-signature");
    project.beginUndoableEdit ("chat-set-time-signature");
    project.numerator = numerator;
    project.denominator = denominator;
    owner.projectChanged (false);
    appendMessage ("system", "Time signature changed to " + signature + ".");
}

void AIPanelComponent::runSetKeyTool (const juce::var& arguments)
{
    int pitchClass = 0;
    juce::String scale;
    if (const auto refusal = readSetKeyArguments (arguments, pitchClass, scale); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    // No check for an unchanged key: the model's request is always one undo step.
    auto& project = owner.getProject();
    writeStepBackup ("ai-tool-set-key");
    project.beginUndoableEdit ("chat-set-key");
    project.keyRootNote = pitchClass;
    project.scale = scale;
    owner.projectChanged (false);

    const auto key = sharpRootName (pitchClass) + " " + scale;
    agentStepResults.add ("set_key confirmed: " + key);
    appendMessage ("system", uiText ("Key set: ", "キーを設定しました: ") + key);
}

//==============================================================================
void AIPanelComponent::runQuantizeNotesTool (const juce::var& arguments)
{
    NoteTimingRequest request;
    if (const auto refusal = readQuantizeNotesArguments (arguments, owner.getProject().ppq, request); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    bool changed = false;
    switch (request.scope)
    {
        case NoteTimingScope::selectedClip:
            writeStepBackup ("ai-tool-quantize-selected-clip");
            changed = owner.quantizeSelectedClip (request.gridTicks, request.amount, request.quantizeLengths,
                                                  request.meterNumerator, request.meterDenominator);
            break;

        case NoteTimingScope::clip:
        {
            const auto& project = owner.getProject();
            const int trackIndex = resolveTrackReference (request.trackText);
            if (trackIndex < 0)
            {
                appendMessage ("error", uiText ("quantize_notes: track not found: ", "quantize_notes: トラックが見つかりません: ")
                                            + request.trackText);
                return;
            }
            if (! project.isTrackInActiveTab (trackIndex))
            {
                appendMessage ("error", uiText ("quantize_notes: refusing to edit a clip outside the active tab.",
                                                "quantize_notes: 表示中のタブ以外のクリップは編集できません。"));
                return;
            }
            const int clipIndex = findQuantizeClip (std::as_const (project.tracks)[(size_t) trackIndex], request.clipText);
            if (clipIndex < 0)
            {
                appendMessage ("error", uiText ("quantize_notes: clip not found: ", "quantize_notes: クリップが見つかりません: ")
                                            + request.clipText);
                return;
            }
            writeStepBackup ("ai-tool-quantize-clip");
            changed = owner.quantizeClip (trackIndex, clipIndex, request.gridTicks, request.amount, request.quantizeLengths,
                                          request.meterNumerator, request.meterDenominator, -1, -1);
            break;
        }

        case NoteTimingScope::timeRange:
        case NoteTimingScope::activeTab:
            writeStepBackup (request.scope == NoteTimingScope::timeRange ? "ai-tool-quantize-time-range"
                                                                                                : "ai-tool-quantize-active-tab");
            changed = owner.quantizeActiveTab (request.gridTicks, request.amount, request.quantizeLengths,
                                               request.meterNumerator, request.meterDenominator, request.startTick,
                                               request.endTick);
            break;
    }

    if (changed)
        appendMessage ("system", uiText ("Quantized ", "クオンタイズしました: ") + request.scopeText + ": grid="
                                     + juce::String (request.gridTicks) + " ticks, amount=" + juce::String (request.amount)
                                     + "%.");
    else
        appendMessage ("system", uiText ("quantize_notes: all notes in the requested scope were already on the grid - nothing to change.",
                                         "quantize_notes: 指定した範囲のノートはすべてグリッド上にあります。変更はありません。"));
}

void AIPanelComponent::runMoveNotesTool (const juce::var& arguments)
{
    NoteTimingRequest request;
    if (const auto refusal = readMoveNotesArguments (arguments, request); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    bool changed = false;
    if (request.scope == NoteTimingScope::clip)
    {
        const auto& project = owner.getProject();
        const int trackIndex = resolveTrackReference (request.trackText);
        if (trackIndex < 0)
        {
            appendMessage ("error", uiText ("move_notes: track not found: ", "move_notes: トラックが見つかりません: ")
                                        + request.trackText);
            return;
        }
        if (! project.isTrackInActiveTab (trackIndex))
        {
            appendMessage ("error", uiText ("move_notes: refusing to edit a clip outside the active tab.",
                                            "move_notes: 表示中のタブ以外のクリップは編集できません。"));
            return;
        }
        const int clipIndex = findMoveClip (std::as_const (project.tracks)[(size_t) trackIndex], request.clipText);
        if (clipIndex < 0)
        {
            appendMessage ("error", uiText ("move_notes: clip not found: ", "move_notes: クリップが見つかりません: ")
                                        + request.clipText);
            return;
        }
        writeStepBackup ("ai-tool-move-notes-clip");
        changed = owner.moveClipNotes (trackIndex, clipIndex, request.deltaTick, request.startTick, request.endTick);
    }
    else
    {
        writeStepBackup (request.scope == NoteTimingScope::timeRange ? "ai-tool-move-notes-range"
                                                                                            : "ai-tool-move-notes-active-tab");
        changed = owner.moveActiveTabNotes (request.deltaTick, request.startTick, request.endTick);
    }

    if (changed)
        appendMessage ("system", uiText ("Moved notes by ", "ノートを移動しました: ") + juce::String (request.deltaTick)
                                     + " ticks (" + request.scopeText + ").");
    else
        appendMessage ("system", uiText ("move_notes: nothing to move in the requested scope (already at the target position or empty).",
                                         "move_notes: 指定した範囲に移動するノートがありません (すでに目的の位置にあるか、空です)。"));
}

//==============================================================================
void AIPanelComponent::runSetTrackEqTool (const juce::var& arguments)
{
    juce::DynamicObject* object = nullptr;
    int trackIndex = -1;
    if (! checkToolTrackArgument (arguments, "set_track_eq", object, trackIndex, false))
        return;

    TrackEqRequest request;
    if (const auto refusal = readTrackEqArguments (arguments, request); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    writeStepBackup ("ai-tool-set-eq");
    auto& project = owner.getProject();
    project.beginUndoableEdit ("chat-set-eq");
    // Taken after the undo snapshot: the snapshot keeps the shared record unchanged.
    auto& track = project.tracks[(size_t) trackIndex];
    applyTrackEqRequest (track.eq, request);
    const auto trackName = track.name;
    owner.projectChanged (false);
    appendMessage ("system", uiText ("EQ updated on track ", "EQ を更新しました: トラック ") + juce::String (trackIndex + 1)
                                 + " (" + trackName + ").");
}

void AIPanelComponent::runSetTrackCompressorTool (const juce::var& arguments)
{
    juce::DynamicObject* object = nullptr;
    int trackIndex = -1;
    if (! checkToolTrackArgument (arguments, "set_track_compressor", object, trackIndex, false))
        return;

    TrackCompressorRequest request;
    if (const auto refusal = readTrackCompressorArguments (arguments, request); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    writeStepBackup ("ai-tool-set-compressor");
    auto& project = owner.getProject();
    project.beginUndoableEdit ("chat-set-comp");
    auto& track = project.tracks[(size_t) trackIndex];
    applyTrackCompressorRequest (track.comp, request);
    const auto trackName = track.name;
    owner.projectChanged (false);
    appendMessage ("system", uiText ("Compressor updated on track ", "コンプレッサーを更新しました: トラック ")
                                 + juce::String (trackIndex + 1) + " (" + trackName + ").");
}
