#pragma once

#include "model/MusicProject.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// Undo history of one MusicProject, built on whole-project snapshots. Message thread only.
class ProjectUndoManager final
{
public:
    ProjectUndoManager() = default;

    // Writes a backup of a project as it was before an edit; receives the manager (for the
    // project file and name), the project and the transaction name.
    using BackupWriter = std::function<void (const ProjectUndoManager&, const MusicProject&, const juce::String&)>;

    // Installs the process-wide backup writer (an empty function removes it). Any thread.
    static void setBackupWriter (BackupWriter writer);

    // Hands the pre-edit project to the backup writer when the transaction name contains "ai"
    // in any letter case. Never throws and never blocks the edit.
    void writeBackupSnapshot (const MusicProject& project, const juce::String& transactionName) const;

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

    // Holds a deep copy of the project taken when the transaction opened; undo and redo
    // exchange it with the live project, so it always holds the state that is not live.
    class SnapshotSwapAction final : public juce::UndoableAction
    {
    public:
        SnapshotSwapAction (MusicProject* liveProject, std::shared_ptr<MusicProject> snapshotCopy);
        ~SnapshotSwapAction() override;

        bool perform() override;
        bool undo() override;
        // Plug-in state of the snapshot's instruments in KiB, at least 1.
        int getSizeInUnits() override;

        MusicProject* project = nullptr;
        std::shared_ptr<MusicProject> snapshot;
        bool performedOnce = false;

    private:
        const ProjectUndoManager* manager = nullptr;
    };

private:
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
