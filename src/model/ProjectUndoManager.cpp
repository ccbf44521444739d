#include "model/ProjectUndoManager.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace
{
std::mutex backupWriterLock;
ProjectUndoManager::BackupWriter& installedBackupWriter()
{
    static ProjectUndoManager::BackupWriter writer;
    return writer;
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

    swapMusicProjects (*live, *snapshot);
    return true;
}

bool ProjectUndoManager::SnapshotSwapAction::undo()
{
    auto* live = liveProject (project, manager);
    if (live == nullptr || snapshot == nullptr)
        return false;

    swapMusicProjects (*live, *snapshot);
    return true;
}

int ProjectUndoManager::SnapshotSwapAction::getSizeInUnits()
{
    if (snapshot == nullptr)
        return 1;

    size_t bytes = 0;
    for (const auto& track : snapshot->tracks)
        bytes += track.instrument.state.getSize();

    const auto kib = bytes / 1024;
    return (int) juce::jlimit<size_t> (1, (size_t) std::numeric_limits<int>::max(), kib);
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

    auto& history = undoManager->history;
    history.beginNewTransaction (name);
    history.perform (new ProjectUndoManager::SnapshotSwapAction (this, std::make_shared<MusicProject> (*this)));
}

void MusicProject::beginDefaultUndoableEdit()
{
    beginUndoableEdit ("edit");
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
    undoManager->history.undo();
}

void MusicProject::redo()
{
    if (! canRedo())
        return;

    ++changeCounter;
    undoManager->history.redo();
}

void MusicProject::clearUndoHistory()
{
    if (undoManager != nullptr)
        undoManager->history.clearUndoHistory();
}

void MusicProject::performTrackVolumeChange (int trackIndex, float volumeBefore, float volumeAfter)
{
    if (std::abs (volumeAfter - volumeBefore) < 1.0e-6f)
        return;

    ++changeCounter;

    if (undoManager == nullptr || trackIndex >= (int) tracks.size())
        return;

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

        bool perform() override { return apply (after); }
        bool undo() override    { return apply (before); }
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

    auto& history = undoManager->history;
    history.beginNewTransaction (solo ? "solo" : "mute");
    history.perform (action.release());
}
