#pragma once

#include "model/MusicProject.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// Undo history of one MusicProject, built on whole-project snapshots. Message thread only.
class ProjectUndoManager final
{
public:
    ProjectUndoManager();
    ~ProjectUndoManager();

    // Writes a backup of a project as it was before an edit; receives the manager (for the
    // project file and name), the project and the transaction name.
    using BackupWriter = std::function<void (const ProjectUndoManager&, const MusicProject&, const juce::String&)>;

    // Installs the process-wide backup writer (an empty function removes it). Any thread.
    static void setBackupWriter (BackupWriter writer);

    // Hands the pre-edit project to the backup writer when the transaction name contains "ai"
    // in any letter case. Never throws and never blocks the edit.
    void writeBackupSnapshot (const MusicProject& project, const juce::String& transactionName) const;

    // Copies the running plug-ins' states into the live project; installed by whoever runs them
    // (the engine's owner). Called before an edit that takes a plug-in out of the song or puts
    // another in its place, and before an undo or redo step that does that, so that the snapshot
    // and the swap keep what was heard rather than the state of the last save.
    using RunningStateCapture = std::function<void (MusicProject&)>;
    RunningStateCapture captureRunningStates;
    // Runs captureRunningStates, if any, on project; a failure never stops the edit.
    void captureRunningStatesInto (MusicProject& project) const noexcept;

    juce::UndoManager history { 30000, 50 };
    juce::File projectFile;
    juce::String projectName { "Untitled" };

    // The project that owns this manager, kept current by the project's constructors and moves.
    // The history's actions reach the live project through it, so a history that moved along
    // with its project never touches the moved-from object.
    MusicProject* owner = nullptr;

    // The project an action edits: the owner of its manager, else the pointer it was given.
    static MusicProject* liveProject (MusicProject* project, const ProjectUndoManager* manager) noexcept
    {
        return manager != nullptr && manager->owner != nullptr ? manager->owner : project;
    }

    // Holds a copy of the project taken when the transaction opened; undo and redo exchange
    // it with the live project, so it always holds the state that is not live. The copy shares
    // every list the edit leaves alone with the live project (see SharedArray).
    class SnapshotSwapAction final : public juce::UndoableAction
    {
    public:
        SnapshotSwapAction (MusicProject* liveProject, std::shared_ptr<MusicProject> snapshotCopy);
        ~SnapshotSwapAction() override;

        bool perform() override;
        bool undo() override;
        // KiB that the snapshot holds apart from the live project, at least 1. Fixed per
        // action object, as the history requires; settling replaces the action (below).
        int getSizeInUnits() override;
        // Only a SettleMarker coalesces: the result is this action with its size measured again.
        juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;

        MusicProject* project = nullptr;
        std::shared_ptr<MusicProject> snapshot;
        bool performedOnce = false;
        int units = -1;           // fixed once the history holds the action; -1 = not yet
        bool settled = false;

    private:
        const ProjectUndoManager* manager = nullptr;
    };

    // The buffer ids of a live project's tracks, kept between measurements (defined in the .cpp).
    struct LiveBufferIndex;

    // Bytes that `snapshot` holds apart from `live`: its own records plus every shared list
    // and blob whose buffer the live project (when given) does not hold. With `kept`, the ids of
    // the live project's tracks carry over from the previous measurement, so that only the
    // tracks edited since are listed again.
    static size_t bytesHeldApart (const MusicProject& snapshot, const MusicProject* live, LiveBufferIndex* kept = nullptr);

    // A snapshot shares everything with the live project when it is taken; what it ends up
    // holding alone is known only once the edit is done. Before the next transaction (and
    // before undoing the newest one) the newest snapshot's size is measured again and handed
    // to the history, so that its units keep meaning memory.
    void settleNewestSnapshot();
    // Forgets the pending settle (after undo, redo or clearing: the history then starts a
    // new transaction on its next perform, so nothing may be added to the current one).
    void dropPendingSettle() noexcept { unsettled = nullptr; }
    void snapshotPerformed (const SnapshotSwapAction* action) noexcept { unsettled = action; }
    // Forgets the kept live-buffer ids (and the track records they pin), as when the history is cleared.
    void forgetLiveBuffers();
    LiveBufferIndex* liveBufferIndex() const noexcept { return liveBuffers.get(); }

private:
    const SnapshotSwapAction* unsettled = nullptr; // newest snapshot action, not yet measured again
    std::unique_ptr<LiveBufferIndex> liveBuffers;   // used by the measurements of this history's snapshots

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectUndoManager)
};

// One track or master volume change (a negative trackIndex is the master volume).
class MusicProject::TrackVolumeAction final : public juce::UndoableAction
{
public:
    TrackVolumeAction (MusicProject* project, int trackIndex, float oldVolume, float newVolume);
    ~TrackVolumeAction() override = default;

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 1; }

    MusicProject* project = nullptr;
    int trackIndex = 0;
    float oldVolume = 1.0f;
    float newVolume = 1.0f;

private:
    bool apply (float volume);
    const ProjectUndoManager* manager = nullptr;
};
