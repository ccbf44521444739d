#include "model/ProjectUndoManager.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <algorithm>
#include <vector>
#include <utility>

namespace
{
std::mutex backupWriterLock;
ProjectUndoManager::BackupWriter& installedBackupWriter()
{
    static ProjectUndoManager::BackupWriter writer;
    return writer;
}

// The instrument slots of a song's tracks and its insert plug-in slots (tracks and master chain),
// each as "<track id>/<slot>/<instrument kind or plug-in id>".
std::vector<juce::String> pluginSlotsOf (const MusicProject& song)
{
    std::vector<juce::String> slots;
    for (const auto& track : song.tracks)
    {
        slots.push_back (track.id + "/i/" + track.instrument.kind + "/" + track.instrument.pluginId);
        for (size_t i = 0; i < track.fxChain.size(); ++i)
            if (track.fxChain[i].pluginId.isNotEmpty())
                slots.push_back (track.id + "/" + juce::String ((int) i) + "/" + track.fxChain[i].pluginId);
    }
    for (size_t i = 0; i < song.masterFxChain.size(); ++i)
        if (song.masterFxChain[i].pluginId.isNotEmpty())
            slots.push_back ("master/" + juce::String ((int) i) + "/" + song.masterFxChain[i].pluginId);
    std::sort (slots.begin(), slots.end());
    return slots;
}

// True when swapping target in takes a running plug-in out of the song or puts another in its slot.
bool swapTakesOutAPlugin (const MusicProject& live, const MusicProject& target)
{
    const auto running = pluginSlotsOf (live), kept = pluginSlotsOf (target);
    return ! std::includes (kept.begin(), kept.end(), running.begin(), running.end());
}
} // namespace

//==============================================================================
void ProjectUndoManager::setBackupWriter (BackupWriter writer)
{
    const std::lock_guard<std::mutex> lock (backupWriterLock);
    installedBackupWriter() = std::move (writer);
}

void ProjectUndoManager::writeBackupSnapshot (const MusicProject& project, const juce::String& transactionName) const
{
    if (! transactionName.containsIgnoreCase ("ai"))
        return;

    BackupWriter writer;
    {
        const std::lock_guard<std::mutex> lock (backupWriterLock);
        writer = installedBackupWriter();
    }

    if (! writer)
        return;

    // A failing backup must never block the edit that asked for it.
    try
    {
        writer (*this, project, transactionName);
    }
    catch (...)
    {
    }
}

namespace
{
// Handed to the history only to be coalesced into the newest snapshot action.
class SettleMarker final : public juce::UndoableAction
{
public:
    bool perform() override { return true; }
    bool undo() override { return true; }
    int getSizeInUnits() override { return 0; }
};

constexpr size_t snapshotBookkeepingBytes = 1024;
constexpr size_t recordCountBytes = 16; // a shared record's reference counts

// What the heap takes for a block of that many bytes: its header, rounded to 16 bytes.
size_t heapBlockBytes (size_t bytes)
{
    return bytes == 0 ? 0 : std::max<size_t> (32, (bytes + 8 + 15) & ~(size_t) 15);
}

// A shared list's buffer is two heap blocks: the counted holder and the element storage.
template <typename T>
size_t listHeapBytes (const SharedArray<T>& list)
{
    return list.bufferBytes() == 0 ? 0 : list.bufferBytes() + 2 * 16;
}

// A chunked list: the table and each chunk are a counted holder with its element storage.
template <typename T>
size_t tableHeapBytes (const SharedChunks<T>& list)
{
    return list.tableBytes() == 0 ? 0 : list.tableBytes() + 2 * 16;
}

template <typename T>
size_t chunkHeapBytes (const SharedChunks<T>& list, size_t k)
{
    return list.chunkBytes (k) + 2 * 16;
}

// Whole KiB, at least 1. Memory held apart rounds up, so that the history's units never count
// less than it holds.
int unitsForBytes (size_t bytes, bool roundUp)
{
    return (int) juce::jlimit<size_t> (1, (size_t) std::numeric_limits<int>::max(), (bytes + (roundUp ? 1023 : 0)) / 1024);
}

int unitsApart (const MusicProject* snapshot, const MusicProject* live)
{
    if (snapshot == nullptr)
        return 1;

    // Without a live project nothing is shared with one: only the plug-in state is counted.
    if (live == nullptr)
    {
        size_t bytes = 0;
        for (const auto& track : snapshot->tracks)
            bytes += track.instrument.state.getSize();
        return unitsForBytes (bytes, false);
    }

    const auto* manager = live->undoManager.get();
    return unitsForBytes (ProjectUndoManager::bytesHeldApart (*snapshot, live, manager != nullptr ? manager->liveBufferIndex() : nullptr),
                          true);
}
} // namespace

//==============================================================================
ProjectUndoManager::SnapshotSwapAction::SnapshotSwapAction (MusicProject* liveProject,
                                                            std::shared_ptr<MusicProject> snapshotCopy)
    : project (liveProject),
      snapshot (std::move (snapshotCopy)),
      manager (liveProject != nullptr ? liveProject->undoManager.get() : nullptr)
{
}

ProjectUndoManager::SnapshotSwapAction::~SnapshotSwapAction() = default;

bool ProjectUndoManager::SnapshotSwapAction::perform()
{
    // The first perform only records the transaction: the live project already is the "after" state
    // the caller is about to build.
    if (! performedOnce)
    {
        performedOnce = true;
        return true;
    }

    auto* live = liveProject (project, manager);
    if (live == nullptr || snapshot == nullptr)
        return false;

    // The swap hands the live project to the history: where it takes a plug-in out, the history
    // keeps what that plug-in plays now. Other steps (mute, volume) never touch the plug-ins.
    if (manager != nullptr && swapTakesOutAPlugin (std::as_const (*live), std::as_const (*snapshot)))
        manager->captureRunningStatesInto (*live);
    swapMusicProjects (*live, *snapshot);
    return true;
}

bool ProjectUndoManager::SnapshotSwapAction::undo()
{
    auto* live = liveProject (project, manager);
    if (live == nullptr || snapshot == nullptr)
        return false;

    // The swap hands the live project to the history: where it takes a plug-in out, the history
    // keeps what that plug-in plays now. Other steps (mute, volume) never touch the plug-ins.
    if (manager != nullptr && swapTakesOutAPlugin (std::as_const (*live), std::as_const (*snapshot)))
        manager->captureRunningStatesInto (*live);
    swapMusicProjects (*live, *snapshot);
    return true;
}

int ProjectUndoManager::SnapshotSwapAction::getSizeInUnits()
{
    // Measured until the history has it (its first perform), then fixed: the history subtracts
    // the same figure when it drops the transaction.
    if (units >= 0)
        return units;

    const auto measured = unitsApart (snapshot.get(), liveProject (project, manager));
    if (performedOnce)
        units = measured;
    return measured;
}


juce::UndoableAction* ProjectUndoManager::SnapshotSwapAction::createCoalescedAction (juce::UndoableAction* nextAction)
{
    if (settled || dynamic_cast<SettleMarker*> (nextAction) == nullptr)
        return nullptr;

    auto* measured = new SnapshotSwapAction (project, snapshot);
    measured->manager = manager;
    measured->performedOnce = performedOnce;
    measured->units = unitsApart (snapshot.get(), liveProject (project, manager));
    measured->settled = true;
    return measured;
}

void ProjectUndoManager::settleNewestSnapshot()
{
    const auto* pending = std::exchange (unsettled, nullptr);
    if (pending == nullptr)
        return;

    // Only while that action is still the newest transaction's one and only action.
    juce::Array<const juce::UndoableAction*> current;
    history.getActionsInCurrentTransaction (current);
    if (current.size() != 1 || current.getFirst() != pending || history.canRedo())
        return;

    history.perform (new SettleMarker());
}

//==============================================================================
// Every buffer id the live project holds (the old snapshot's lists and blobs are looked up here),
// per track record. A record held by more than one owner never changes, and this index holds
// every record it lists, so a record the live project still has at the next measurement still
// holds the ids listed for it: only records that an edit replaced are listed again.
struct ProjectUndoManager::LiveBufferIndex
{
    SharedRecords<Track> pinned;                // the records listed, in the live project's order
    std::vector<std::vector<const void*>> ids;  // per pinned record, sorted
    std::vector<const void*> masterIds;         // the master chain's blobs, sorted

    void refresh (const MusicProject& live)
    {
        std::vector<std::pair<const void*, size_t>> previous;
        previous.reserve (pinned.size());
        for (size_t i = 0; i < pinned.size(); ++i)
            previous.emplace_back (pinned.recordId (i), i);
        std::sort (previous.begin(), previous.end());

        std::vector<std::vector<const void*>> next (live.tracks.size());
        for (size_t t = 0; t < live.tracks.size(); ++t)
        {
            const auto* record = live.tracks.recordId (t);
            const auto found = std::lower_bound (previous.begin(), previous.end(), std::make_pair (record, (size_t) 0));
            if (found != previous.end() && found->first == record)
                next[t] = std::move (ids[found->second]);
            else
                listTrack (live.tracks[t], record, next[t]);
        }

        pinned = live.tracks;
        ids = std::move (next);

        masterIds.clear();
        for (const auto& slot : live.masterFxChain)
            if (slot.state.bufferId() != nullptr)
                masterIds.push_back (slot.state.bufferId());
        std::sort (masterIds.begin(), masterIds.end());
    }

    bool holds (const void* id) const noexcept
    {
        if (std::binary_search (masterIds.begin(), masterIds.end(), id))
            return true;
        for (const auto& list : ids)
            if (std::binary_search (list.begin(), list.end(), id))
                return true;
        return false;
    }

    static void listTrack (const Track& track, const void* record, std::vector<const void*>& out)
    {
        out.clear();
        const auto add = [&out] (const void* id) { if (id != nullptr) out.push_back (id); };
        add (record);
        add (track.instrument.state.bufferId());
        for (const auto& slot : track.fxChain)
            add (slot.state.bufferId());
        for (const auto& lane : track.automationLanes)
            add (lane.points.bufferId());
        add (track.clips.bufferId());
        add (track.audioClips.bufferId());
        add (track.videoClips.bufferId());
        for (const auto& clip : track.clips)
        {
            add (clip.notes.bufferId());
            add (clip.midiEvents.bufferId());
        }
        std::sort (out.begin(), out.end());
    }
};

ProjectUndoManager::ProjectUndoManager() : liveBuffers (std::make_unique<LiveBufferIndex>()) {}
ProjectUndoManager::~ProjectUndoManager() = default;

void ProjectUndoManager::forgetLiveBuffers()
{
    liveBuffers = std::make_unique<LiveBufferIndex>();
}

size_t ProjectUndoManager::bytesHeldApart (const MusicProject& snapshot, const MusicProject* liveProject, LiveBufferIndex* kept)
{
    // Most of the snapshot's buffers sit where the live project has the same one (same track,
    // same clip, same slot); only the others are looked up in the index of every live buffer,
    // refreshed once per measurement when the first one needs it.
    LiveBufferIndex local;
    auto& index = kept != nullptr ? *kept : local;
    bool refreshed = false;
    const auto heldByLive = [&] (const void* id, const void* atSamePlace)
    {
        if (liveProject == nullptr)
            return false;
        if (id == atSamePlace)
            return true;
        if (! refreshed)
        {
            index.refresh (*liveProject);
            refreshed = true;
        }
        return index.holds (id);
    };
    const auto apartFrom = [&] (const void* id, const void* atSamePlace) { return id != nullptr && ! heldByLive (id, atSamePlace); };
    const auto blobBytes = [&] (const SharedMemoryBlock& b, const SharedMemoryBlock* atSamePlace)
    {
        return apartFrom (b.bufferId(), atSamePlace != nullptr ? atSamePlace->bufferId() : nullptr) ? b.bufferBytes() : (size_t) 0;
    };
    const auto liveTrackAt = [liveProject] (size_t t) -> const Track*
    {
        return liveProject != nullptr && t < liveProject->tracks.size() ? &liveProject->tracks[t] : nullptr;
    };
    // Element i of a live list at the same place, when there is one.
    const auto at = [] (const auto* list, size_t i) -> decltype (&(*list)[i])
    {
        return list != nullptr && i < list->size() ? &(*list)[i] : nullptr;
    };

    // A note table apart from the live song's is compared chunk by chunk with the live clip of the
    // same id on the same track (copies of a clip share chunks only through a copied clip, which
    // keeps its id until pasted). A chunk the live song holds only in another clip counts as
    // apart: the history then keeps less, never more, than its limit.
    const auto liveClipNotes = [liveProject] (size_t track, size_t index, const MidiClip& clip) -> const SharedChunks<Note>*
    {
        if (liveProject == nullptr || track >= liveProject->tracks.size())
            return nullptr;
        const auto& clips = liveProject->tracks[track].clips;
        if (index < clips.size() && clips[index].id == clip.id)
            return &clips[index].notes;
        for (const auto& other : clips)
            if (other.id == clip.id)
                return &other.notes;
        return nullptr;
    };
    // A chunk both versions hold sits at the same position in each (writes replace chunks from the
    // first one they touch onwards); any other is looked up in the live clip's sorted chunk ids.
    thread_local std::vector<const void*> liveChunks;
    const SharedChunks<Note>* sortedFor = nullptr;
    const auto chunkHeldBy = [&] (const SharedChunks<Note>* live, size_t k, const void* id)
    {
        if (live == nullptr)
            return false;
        if (k < live->numChunks() && live->chunkId (k) == id)
            return true;
        if (sortedFor != live)
        {
            liveChunks.clear();
            for (size_t j = 0; j < live->numChunks(); ++j)
                liveChunks.push_back (live->chunkId (j));
            std::sort (liveChunks.begin(), liveChunks.end());
            sortedFor = live;
        }
        return std::binary_search (liveChunks.begin(), liveChunks.end(), id);
    };

    // The record itself and what keeps it in the history: the shared owner, the action, the
    // transaction and their allocation headers.
    size_t bytes = sizeof (MusicProject) + snapshotBookkeepingBytes
                 + heapBlockBytes (snapshot.tracks.capacity() * sizeof (std::shared_ptr<Track>))
                 + snapshot.masterFxChain.capacity() * sizeof (FxSlot)
                 + snapshot.markers.capacity() * sizeof (ProjectMarker)
                 + snapshot.tabs.capacity() * sizeof (ProjectTab);

    for (const auto& tab : snapshot.tabs)
        bytes += tab.trackIndices.capacity() * sizeof (int) + tab.markers.capacity() * sizeof (ProjectMarker);

    for (size_t i = 0; i < snapshot.masterFxChain.size(); ++i)
        bytes += blobBytes (snapshot.masterFxChain[i].state,
                            liveProject != nullptr && i < liveProject->masterFxChain.size() ? &liveProject->masterFxChain[i].state : nullptr);

    for (size_t t = 0; t < snapshot.tracks.size(); ++t)
    {
        const auto* liveTrack = liveTrackAt (t);

        // A track record the live project holds holds nothing apart below it either.
        if (! apartFrom (snapshot.tracks.recordId (t), liveTrack != nullptr ? liveProject->tracks.recordId (t) : nullptr))
            continue;

        const auto& track = snapshot.tracks[t];
        bytes += heapBlockBytes (sizeof (Track) + recordCountBytes)
               + heapBlockBytes (track.fxChain.capacity() * sizeof (FxSlot))
               + heapBlockBytes (track.automationLanes.capacity() * sizeof (AutomationLane))
               + heapBlockBytes (track.drumPattern.rows.capacity() * sizeof (DrumRow))
               + blobBytes (track.instrument.state, liveTrack != nullptr ? &liveTrack->instrument.state : nullptr);

        for (size_t i = 0; i < track.fxChain.size(); ++i)
        {
            const auto* liveSlot = liveTrack != nullptr ? at (&liveTrack->fxChain, i) : nullptr;
            bytes += blobBytes (track.fxChain[i].state, liveSlot != nullptr ? &liveSlot->state : nullptr);
        }

        for (size_t i = 0; i < track.automationLanes.size(); ++i)
        {
            const auto& points = track.automationLanes[i].points;
            const auto* liveLane = liveTrack != nullptr ? at (&liveTrack->automationLanes, i) : nullptr;
            if (apartFrom (points.bufferId(), liveLane != nullptr ? liveLane->points.bufferId() : nullptr))
                bytes += listHeapBytes (points);
        }

        if (apartFrom (track.audioClips.bufferId(), liveTrack != nullptr ? liveTrack->audioClips.bufferId() : nullptr))
            bytes += listHeapBytes (track.audioClips);
        if (apartFrom (track.videoClips.bufferId(), liveTrack != nullptr ? liveTrack->videoClips.bufferId() : nullptr))
            bytes += listHeapBytes (track.videoClips);

        // A clip list the live project holds holds nothing apart below it either.
        if (! apartFrom (track.clips.bufferId(), liveTrack != nullptr ? liveTrack->clips.bufferId() : nullptr))
            continue;

        bytes += listHeapBytes (track.clips);

        for (size_t c = 0; c < track.clips.size(); ++c)
        {
            const auto& clip = track.clips[c];
            const auto* liveClip = liveTrack != nullptr ? at (&liveTrack->clips, c) : nullptr;

            // A note table apart may still share most of its chunks with the live song.
            if (apartFrom (clip.notes.bufferId(), liveClip != nullptr ? liveClip->notes.bufferId() : nullptr))
            {
                bytes += tableHeapBytes (clip.notes);
                const auto* live = liveClipNotes (t, c, clip);
                for (size_t k = 0; k < clip.notes.numChunks(); ++k)
                    if (! chunkHeldBy (live, k, clip.notes.chunkId (k)))
                        bytes += chunkHeapBytes (clip.notes, k);
            }

            if (apartFrom (clip.midiEvents.bufferId(), liveClip != nullptr ? liveClip->midiEvents.bufferId() : nullptr))
            {
                bytes += listHeapBytes (clip.midiEvents);
                for (const auto& event : clip.midiEvents)
                    if (! event.data.isShared())
                        bytes += event.data.bufferBytes();
            }
        }
    }

    return bytes;
}

//==============================================================================
MusicProject::TrackVolumeAction::TrackVolumeAction (MusicProject* p, int index, float oldV, float newV)
    : project (p), trackIndex (index), oldVolume (oldV), newVolume (newV),
      manager (p != nullptr ? p->undoManager.get() : nullptr)
{
}

bool MusicProject::TrackVolumeAction::perform() { return apply (newVolume); }
bool MusicProject::TrackVolumeAction::undo()    { return apply (oldVolume); }

bool MusicProject::TrackVolumeAction::apply (float volume)
{
    auto* live = ProjectUndoManager::liveProject (project, manager);
    if (live == nullptr)
        return true;

    const auto value = juce::jlimit (0.0f, 2.0f, volume);

    if (trackIndex < 0)
        live->masterVolume = value;
    else if (trackIndex < (int) live->tracks.size())
        live->tracks[(size_t) trackIndex].volume = value;

    return true;
}

//==============================================================================
void MusicProject::beginUndoableEdit (const juce::String& transactionName)
{
    ++changeCounter;

    if (undoManager == nullptr)
        return;

    const auto name = transactionName.isEmpty() ? juce::String ("edit") : transactionName;

    undoManager->writeBackupSnapshot (*this, name);

    undoManager->settleNewestSnapshot();

    auto& history = undoManager->history;
    history.beginNewTransaction (name);

    // The copy shares every list with this project; the first write to one here detaches it.
    // It never records edits of its own, so it gets no undo manager.
    auto snapshot = std::make_shared<MusicProject> (*this, MusicProject::WithoutHistory {});
    auto action = std::make_unique<ProjectUndoManager::SnapshotSwapAction> (this, std::move (snapshot));
    const auto* performed = action.get();
    if (history.perform (action.release()))
        undoManager->snapshotPerformed (performed);
}

void MusicProject::beginDefaultUndoableEdit()
{
    beginUndoableEdit ("edit");
}

void ProjectUndoManager::captureRunningStatesInto (MusicProject& project) const noexcept
{
    if (! captureRunningStates)
        return;
    try
    {
        captureRunningStates (project);
    }
    catch (...)
    {
        juce::Logger::writeToLog ("[Undo] the running plug-in states could not be copied into the song before the edit.");
    }
}

void MusicProject::beginPluginReplacingEdit (const juce::String& transactionName)
{
    if (undoManager != nullptr)
        undoManager->captureRunningStatesInto (*this);
    beginUndoableEdit (transactionName);
}

bool MusicProject::canUndo() const
{
    return undoManager != nullptr && undoManager->history.canUndo();
}

bool MusicProject::canRedo() const
{
    return undoManager != nullptr && undoManager->history.canRedo();
}

void MusicProject::undo()
{
    if (! canUndo())
        return;

    ++changeCounter;
    undoManager->settleNewestSnapshot();
    undoManager->dropPendingSettle();
    undoManager->history.undo();
}

void MusicProject::redo()
{
    if (! canRedo())
        return;

    ++changeCounter;
    undoManager->dropPendingSettle();
    undoManager->history.redo();
}

void MusicProject::clearUndoHistory()
{
    if (undoManager != nullptr)
    {
        undoManager->dropPendingSettle();
        undoManager->history.clearUndoHistory();
        undoManager->forgetLiveBuffers();
    }
}

void MusicProject::performTrackVolumeChange (int trackIndex, float volumeBefore, float volumeAfter)
{
    if (std::abs (volumeAfter - volumeBefore) < 1.0e-6f)
        return;

    ++changeCounter;

    if (undoManager == nullptr || trackIndex >= (int) tracks.size())
        return;

    undoManager->settleNewestSnapshot();

    auto& history = undoManager->history;
    history.beginNewTransaction ("volume");
    history.perform (new TrackVolumeAction (this, trackIndex, volumeBefore, volumeAfter));
}

void MusicProject::toggleTrackMuteSolo (int trackIndex, bool solo)
{
    // Records every track's flag so that undo restores the whole set (solo is exclusive).
    class FlagAction final : public juce::UndoableAction
    {
    public:
        FlagAction (MusicProject* p, bool soloFlags, std::vector<bool> beforeBits, std::vector<bool> afterBits)
            : project (p), solo (soloFlags), before (std::move (beforeBits)), after (std::move (afterBits)),
              manager (p->undoManager.get())
        {
        }

        // A track list that changed outside the history leaves the flags alone, yet the step
        // still counts as done: a false result would make the history throw away every step.
        bool perform() override { apply (after); return true; }
        bool undo() override    { apply (before); return true; }
        int getSizeInUnits() override { return (int) before.size() + 1; }

        bool apply (const std::vector<bool>& bits)
        {
            // The track list changed outside the history: the recorded bits no longer fit.
            auto* live = ProjectUndoManager::liveProject (project, manager);
            if (live == nullptr || bits.size() != live->tracks.size())
                return false;

            for (size_t i = 0; i < bits.size(); ++i)
                (solo ? live->tracks[i].solo : live->tracks[i].muted) = bits[i];

            return true;
        }

        MusicProject* project = nullptr;
        bool solo = false;
        std::vector<bool> before, after;
        const ProjectUndoManager* manager = nullptr;
    };

    if (trackIndex < 0 || trackIndex >= (int) tracks.size())
        return;

    ++changeCounter;

    std::vector<bool> before;
    before.reserve (tracks.size());
    for (const auto& track : tracks)
        before.push_back (solo ? track.solo : track.muted);

    auto after = before;
    if (solo)
        std::fill (after.begin(), after.end(), false);
    after[(size_t) trackIndex] = ! before[(size_t) trackIndex];

    auto action = std::make_unique<FlagAction> (this, solo, std::move (before), std::move (after));

    if (undoManager == nullptr)
    {
        action->apply (action->after);
        return;
    }

    undoManager->settleNewestSnapshot();

    auto& history = undoManager->history;
    history.beginNewTransaction (solo ? "solo" : "mute");
    history.perform (action.release());
}
