#include "ModelTestSupport.h"

#include "model/ProjectUndoManager.h"

#include <stdexcept>
#include <utility>

using namespace velmora::test;

namespace
{
// Records every call of the process-wide backup writer while installed.
struct RecordingBackupWriter
{
    struct Call { juce::String name; int firstPitch; juce::String projectName; };
    std::vector<Call> calls;

    RecordingBackupWriter()
    {
        ProjectUndoManager::setBackupWriter ([this] (const ProjectUndoManager& manager, const MusicProject& project,
                                                     const juce::String& name)
        {
            calls.push_back ({ name, project.tracks[0].clips[0].notes[0].pitch, manager.projectName });
        });
    }

    ~RecordingBackupWriter() { ProjectUndoManager::setBackupWriter ({}); }
};

int& firstPitch (MusicProject& p) { return p.tracks[0].clips[0].notes[0].pitch; }
} // namespace

class ProjectUndo : public EnglishModelTest {};

TEST_F (ProjectUndo, UndoRedoSwapSnapshotWithLiveProject)
{
    MusicProject p;
    const int original = firstPitch (p);
    const auto* manager = p.undoManager.get();

    p.beginUndoableEdit ("move note");
    firstPitch (p) = original + 5;
    EXPECT_EQ (p.changeCounter, 1);
    EXPECT_TRUE (p.canUndo());
    EXPECT_EQ (p.undoManager->history.getUndoDescription(), "move note");

    p.undo();
    EXPECT_EQ (firstPitch (p), original);
    EXPECT_EQ (p.changeCounter, 2);
    EXPECT_EQ (p.undoManager.get(), manager);
    EXPECT_TRUE (p.canRedo());
    EXPECT_FALSE (p.canUndo());

    p.redo();
    EXPECT_EQ (firstPitch (p), original + 5);
    EXPECT_EQ (p.changeCounter, 3);

    // Nothing to redo: no change, no count.
    p.redo();
    EXPECT_EQ (p.changeCounter, 3);
}

TEST_F (ProjectUndo, SnapshotDoesNotMoveLiveObjects)
{
    MusicProject p;
    const auto* trackAddress = p.tracks.data();
    const auto* noteAddress = &std::as_const (p).tracks[0].clips[0].notes[0];
    p.beginUndoableEdit ("edit");
    EXPECT_EQ (p.tracks.data(), trackAddress);
    EXPECT_EQ (&std::as_const (p).tracks[0].clips[0].notes[0], noteAddress);

    // The snapshot shares the note list: the first write copies it once, and from then on the
    // edit's objects keep their addresses.
    const auto* editedAddress = &firstPitch (p);
    firstPitch (p) += 1;
    EXPECT_EQ (&firstPitch (p), editedAddress);
}

TEST_F (ProjectUndo, NewTransactionDiscardsRedoSteps)
{
    MusicProject p;
    p.beginUndoableEdit ("one");
    p.tempoBpm = 100.0f;
    p.beginUndoableEdit ("two");
    p.tempoBpm = 90.0f;
    p.undo();
    p.undo();
    EXPECT_EQ (p.tempoBpm, 120.0f);
    EXPECT_TRUE (p.canRedo());

    p.beginUndoableEdit ("three");
    EXPECT_FALSE (p.canRedo());
    p.undo();
    EXPECT_FALSE (p.canUndo());
}

TEST_F (ProjectUndo, TransactionNamesAndBackupRule)
{
    RecordingBackupWriter writer;
    MusicProject p;
    p.setBackupProjectName ("Demo");
    const int original = firstPitch (p);

    struct Case { const char* given; const char* stored; bool backup; };
    const Case cases[] {
        { "", "edit", false },
        { "edit", "edit", false },
        { "chat-set-tempo", "chat-set-tempo", false },
        { "ai-apply", "ai-apply", true },
        { "AI Controller Edit", "AI Controller Edit", true },
        { "Repaint clip", "Repaint clip", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        const auto callsBefore = writer.calls.size();
        p.beginUndoableEdit (c.given);
        EXPECT_EQ (p.undoManager->history.getUndoDescription(), c.stored);
        ASSERT_EQ (writer.calls.size(), callsBefore + (c.backup ? 1u : 0u));
        if (c.backup)
        {
            EXPECT_EQ (writer.calls.back().name, c.stored);
            EXPECT_EQ (writer.calls.back().projectName, "Demo");
            // The backup sees the project before the edit that follows.
            EXPECT_EQ (writer.calls.back().firstPitch, original);
        }
        firstPitch (p) = original + 1;
        firstPitch (p) = original; // keep the "before" state the same for the next case
    }

    p.beginDefaultUndoableEdit();
    EXPECT_EQ (p.undoManager->history.getUndoDescription(), "edit");
}

TEST_F (ProjectUndo, ThrowingBackupWriterNeverBlocksTheEdit)
{
    ProjectUndoManager::setBackupWriter ([] (const ProjectUndoManager&, const MusicProject&, const juce::String&)
                                         { throw std::runtime_error ("disk full"); });
    MusicProject p;
    EXPECT_NO_THROW (p.beginUndoableEdit ("ai-apply"));
    EXPECT_TRUE (p.canUndo());
    ProjectUndoManager::setBackupWriter ({});
}

TEST_F (ProjectUndo, VolumeChanges)
{
    struct Case
    {
        const char* what;
        int index;
        float before, after;
        int counterRise;
        bool recorded;
        float liveAfter;   // value at the index after perform (master for negative)
        float liveUndone;  // after undo
    };
    const Case cases[] {
        { "no real change", 0, 0.5f, 0.5000005f, 0, false, 0.74f, 0.74f },
        { "master up", -1, 1.0f, 1.8f, 1, true, 1.8f, 1.0f },
        { "master clamped", -1, 1.0f, 3.0f, 1, true, 2.0f, 1.0f },
        { "track down", 1, 0.58f, 0.2f, 1, true, 0.2f, 0.58f },
        { "track below zero", 2, 0.82f, -1.0f, 1, true, 0.0f, 0.82f },
        { "index past tracks", 7, 1.0f, 0.5f, 1, false, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MusicProject p;
        p.performTrackVolumeChange (c.index, c.before, c.after);
        EXPECT_EQ (p.changeCounter, c.counterRise);
        EXPECT_EQ (p.canUndo(), c.recorded);
        if (! c.recorded)
            continue;

        EXPECT_EQ (p.undoManager->history.getUndoDescription(), "volume");
        auto live = [&] { return c.index < 0 ? p.masterVolume : p.tracks[(size_t) c.index].volume; };
        EXPECT_FLOAT_EQ (live(), c.liveAfter);
        p.undo();
        EXPECT_FLOAT_EQ (live(), c.liveUndone);
        p.redo();
        EXPECT_FLOAT_EQ (live(), c.liveAfter);
    }
}

TEST_F (ProjectUndo, SoloIsExclusiveMuteIsNot)
{
    auto p = projectWithTracks (3);
    p.tracks[0].solo = true;

    p.toggleTrackMuteSolo (1, true);
    EXPECT_FALSE (p.tracks[0].solo);
    EXPECT_TRUE (p.tracks[1].solo);
    EXPECT_EQ (p.undoManager->history.getUndoDescription(), "solo");

    p.undo();
    EXPECT_TRUE (p.tracks[0].solo);
    EXPECT_FALSE (p.tracks[1].solo);

    p.toggleTrackMuteSolo (0, true);
    for (const auto& t : p.tracks)
        EXPECT_FALSE (t.solo);

    p.tracks[2].muted = true;
    p.toggleTrackMuteSolo (0, false);
    EXPECT_TRUE (p.tracks[0].muted);
    EXPECT_TRUE (p.tracks[2].muted);
    EXPECT_EQ (p.undoManager->history.getUndoDescription(), "mute");
    p.undo();
    EXPECT_FALSE (p.tracks[0].muted);
    EXPECT_TRUE (p.tracks[2].muted);

    const int counter = p.changeCounter;
    p.toggleTrackMuteSolo (3, false);
    p.toggleTrackMuteSolo (-1, true);
    EXPECT_EQ (p.changeCounter, counter);
}

TEST_F (ProjectUndo, FlagUndoAfterTrackListChangedKeepsHistory)
{
    auto p = projectWithTracks (3);
    p.beginUndoableEdit ("edit");
    p.tracks[0].name = "renamed";
    p.toggleTrackMuteSolo (1, false);
    ASSERT_TRUE (p.tracks[1].muted);

    p.tracks.push_back (makeTrack ("added outside undo"));
    const int counter = p.changeCounter;
    p.undo();

    EXPECT_TRUE (p.tracks[1].muted);      // the flags no longer fit: nothing was written
    EXPECT_EQ (p.tracks.size(), 4u);
    EXPECT_TRUE (p.canUndo());            // the earlier edit is still there
    EXPECT_TRUE (p.canRedo());
    EXPECT_EQ (p.changeCounter, counter + 1);

    p.redo();                             // redo of the stale toggle changes nothing either
    EXPECT_TRUE (p.tracks[1].muted);
    EXPECT_FALSE (p.tracks[0].muted);
    p.undo();
    p.undo();
    EXPECT_EQ (p.tracks[0].name, "T0") << "the edit before the toggle is undone normally";
}

TEST_F (ProjectUndo, WithoutUndoManagerEditsStillCount)
{
    MusicProject source;
    MusicProject p (std::move (source));
    p.undoManager.reset();

    p.beginUndoableEdit ("edit");
    EXPECT_EQ (p.changeCounter, 1);
    p.performTrackVolumeChange (0, 0.74f, 0.1f);
    EXPECT_EQ (p.changeCounter, 2);
    EXPECT_FLOAT_EQ (p.tracks[0].volume, 0.74f); // not applied without a manager
    p.toggleTrackMuteSolo (0, false);
    EXPECT_EQ (p.changeCounter, 3);
    EXPECT_TRUE (p.tracks[0].muted);             // applied directly
    EXPECT_FALSE (p.canUndo());
    EXPECT_FALSE (p.canRedo());
    p.undo();
    p.clearUndoHistory();
    EXPECT_EQ (p.changeCounter, 3);

    p.setBackupProjectName ("ignored");
    p.setBackupProjectFile (juce::File::getSpecialLocation (juce::File::tempDirectory));
}

TEST_F (ProjectUndo, MovedProjectUndoesItselfNotTheMovedFromObject)
{
    MusicProject a;
    const int original = firstPitch (a);
    a.beginUndoableEdit ("edit");
    firstPitch (a) = 1;
    a.toggleTrackMuteSolo (0, false);
    a.performTrackVolumeChange (0, 0.74f, 0.3f);

    MusicProject b (std::move (a));
    b.undo();
    EXPECT_FLOAT_EQ (b.tracks[0].volume, 0.74f);
    b.undo();
    EXPECT_FALSE (b.tracks[0].muted);
    b.undo();
    EXPECT_EQ (firstPitch (b), original);

    MusicProject c;
    c = std::move (b);
    c.redo();
    EXPECT_EQ (firstPitch (c), 1);
}

TEST_F (ProjectUndo, SnapshotSizeCountsPluginStateInKiB)
{
    auto p = std::make_shared<MusicProject>();
    ProjectUndoManager::SnapshotSwapAction empty (nullptr, nullptr);
    EXPECT_EQ (empty.getSizeInUnits(), 1);
    EXPECT_FALSE (empty.undo());

    ProjectUndoManager::SnapshotSwapAction small (nullptr, p);
    EXPECT_EQ (small.getSizeInUnits(), 1);

    p->tracks[0].instrument.state.setSize (3000);
    p->tracks[1].instrument.state.setSize (2000);
    EXPECT_EQ (small.getSizeInUnits(), 4); // 5000 / 1024

    // The first perform only records; later performs need a project.
    EXPECT_TRUE (small.perform());
    EXPECT_FALSE (small.perform());
}

TEST_F (ProjectUndo, HistoryKeepsAtLeastFiftyLargeTransactions)
{
    auto p = projectWithTracks (1);
    p.tracks[0].instrument.state.setSize (1024 * 1024);

    for (int i = 0; i < 80; ++i)
    {
        p.beginUndoableEdit ("edit");
        p.tempoBpm = 60.0f + (float) i;
        // New state each step: every snapshot holds 1 MiB of its own (1024 units).
        p.tracks[0].instrument.state = juce::MemoryBlock (1024 * 1024, true);
    }

    int undos = 0;
    while (p.canUndo())
    {
        p.undo();
        ++undos;
    }
    EXPECT_EQ (undos, 50);
    EXPECT_FLOAT_EQ (p.tempoBpm, 60.0f + 29.0f);
}

TEST_F (ProjectUndo, SmallSnapshotsAreAllKept)
{
    auto p = projectWithTracks (1);
    for (int i = 0; i < 120; ++i)
        p.beginUndoableEdit ("edit");

    int undos = 0;
    while (p.canUndo())
    {
        p.undo();
        ++undos;
    }
    EXPECT_EQ (undos, 120);
}

// Edits that take a plug-in out or swap one in, and undo and redo, hand the live project to the
// running-state capture before the snapshot or the swap: the undo gives back the state the capture
// wrote (what the plug-in played), not the one the song held before it. Ordinary edits do not
// call it. The capture stays with the live object when a loaded project is moved into it.
TEST_F (ProjectUndo, PluginReplacingEditsAndUndoRedoCaptureTheRunningStatesFirst)
{
    const auto stateOf = [] (const MusicProject& p)
    { return static_cast<const juce::MemoryBlock&> (std::as_const (p.tracks)[0].instrument.state).toString(); };
    struct Case
    {
        const char* name;
        bool replacing;        // beginPluginReplacingEdit rather than beginUndoableEdit
        bool editAfterUndo;    // the plug-in plays another state after the undo; redo, then undo again
        bool movedIn;          // the project is replaced by a moved-in one before the edit
        const char* expected;  // the first track's state once the delete is undone
    };
    const Case cases[] = {
        { "delete through the replacing edit", true, false, false, "played 1" },
        { "delete through an ordinary edit", false, false, false, "saved" },
        { "redo after the plug-in played on", true, true, false, "played 2" },
        { "a project moved in keeps the capture", true, false, true, "played 1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MusicProject p;
        p.tracks[0].instrument.state = juce::MemoryBlock ("saved", 5);
        const auto id = std::as_const (p.tracks)[0].id;
        juce::String playing = "played 1";
        int calls = 0;
        p.undoManager->captureRunningStates = [&] (MusicProject& live)
        {
            ++calls;
            if (! live.tracks.empty() && std::as_const (live.tracks)[0].id == id)
                live.tracks[0].instrument.state = juce::MemoryBlock (playing.toRawUTF8(), playing.getNumBytesAsUTF8());
        };
        if (c.movedIn)
        {
            MusicProject loaded;
            loaded.tracks = p.tracks;
            p = std::move (loaded);
            ASSERT_TRUE (p.undoManager->captureRunningStates);
        }

        const int before = calls;
        if (c.replacing)
            p.beginPluginReplacingEdit ("edit");
        else
            p.beginUndoableEdit ("edit");
        EXPECT_EQ (calls - before, c.replacing ? 1 : 0);
        ASSERT_TRUE (p.removeTrack (0));

        p.undo();
        if (c.editAfterUndo)
        {
            playing = "played 2";
            p.redo();
            p.undo();
        }
        EXPECT_EQ (stateOf (p), juce::String (c.expected));
    }
}
