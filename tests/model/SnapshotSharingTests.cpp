#include "ModelTestSupport.h"

#include "model/ProjectUndoManager.h"

#include <random>
#include <utility>

using namespace velmora::test;

namespace
{
// The newest transaction's snapshot action.
const ProjectUndoManager::SnapshotSwapAction* newestSnapshot (const MusicProject& p)
{
    juce::Array<const juce::UndoableAction*> actions;
    p.undoManager->history.getActionsInCurrentTransaction (actions);
    return actions.size() == 1 ? dynamic_cast<const ProjectUndoManager::SnapshotSwapAction*> (actions.getFirst()) : nullptr;
}

MidiClip clipWithNotes (int count, int seed)
{
    MidiClip clip;
    clip.id = createProjectId();
    clip.lengthTick = 480 * 8;
    for (int i = 0; i < count; ++i)
        clip.notes.push_back (makeNote (36 + (i * 7 + seed) % 60, i * 12, 10));
    return clip;
}

// Two tracks: track 0 holds clips A and B, track 1 one clip, with an event, a lane and state.
MusicProject sharingSong()
{
    auto p = projectWithTracks (2);
    p.tracks[0].clips.push_back (clipWithNotes (40, 1));
    p.tracks[0].clips.push_back (clipWithNotes (40, 2));
    p.tracks[1].clips.push_back (clipWithNotes (20, 3));
    p.tracks[1].clips[0].midiEvents.push_back (makeControllerEvent (5, 7, 100, 1));
    AutomationLane lane;
    lane.param = "volume";
    lane.points.push_back ({ 0, 0.5f });
    p.tracks[1].automationLanes.push_back (lane);
    p.tracks[1].instrument.state = juce::MemoryBlock (2048, true);
    return p;
}
} // namespace

class SnapshotSharing : public EnglishModelTest {};

TEST_F (SnapshotSharing, OneNoteEditDetachesOnlyThatClip)
{
    auto p = sharingSong();
    const auto before = p.toJsonText();
    const int originalPitch = std::as_const (p).tracks[0].clips[0].notes[3].pitch;

    p.beginUndoableEdit ("edit");
    const auto* action = newestSnapshot (p);
    ASSERT_NE (action, nullptr);
    const auto& snapshot = *action->snapshot;

    p.tracks[0].clips[0].notes[3].pitch = 100;

    const auto& liveClips = std::as_const (p.tracks[0].clips);
    EXPECT_FALSE (liveClips[0].notes.sharesBufferWith (snapshot.tracks[0].clips[0].notes));
    EXPECT_TRUE (liveClips[1].notes.sharesBufferWith (snapshot.tracks[0].clips[1].notes));
    EXPECT_TRUE (p.tracks[1].clips.sharesBufferWith (snapshot.tracks[1].clips));
    EXPECT_TRUE (p.tracks[1].instrument.state.sharesBufferWith (snapshot.tracks[1].instrument.state));
    EXPECT_EQ (snapshot.tracks[0].clips[0].notes[3].pitch, originalPitch);

    // The saved forms are those of unshared songs: the snapshot is the song before the edit,
    // the live song a deep copy of it with the same edit.
    auto reference = MusicProject();
    ASSERT_TRUE (reference.loadFromJsonText (before));
    reference.tracks[0].clips[0].notes[3].pitch = 100;
    EXPECT_EQ (snapshot.toJsonText(), before);
    EXPECT_EQ (p.toJsonText(), reference.toJsonText());

    p.undo();
    EXPECT_EQ (p.toJsonText(), before);
    p.redo();
    EXPECT_EQ (p.toJsonText(), reference.toJsonText());
}

// A long clip's notes are stored in chunks: a one-note edit copies the chunk it writes to, and
// every other chunk stays shared with the snapshot.
TEST_F (SnapshotSharing, OneNoteEditCopiesOnlyItsChunk)
{
    auto p = projectWithTracks (1);
    p.tracks[0].clips.push_back (clipWithNotes (2000, 1));
    p.tracks[0].clips.push_back (clipWithNotes (600, 2));
    const auto before = p.toJsonText();
    constexpr size_t edited = 1000;
    const auto editedChunk = edited / decltype (MidiClip::notes)::chunkSize;

    p.beginUndoableEdit ("edit");
    const auto& snapshot = *newestSnapshot (p)->snapshot;
    p.tracks[0].clips[0].notes[edited].velocity = 1;

    const auto& liveNotes = std::as_const (p).tracks[0].clips[0].notes;
    const auto& oldNotes = snapshot.tracks[0].clips[0].notes;
    ASSERT_GT (liveNotes.numChunks(), 2u);
    ASSERT_EQ (liveNotes.numChunks(), oldNotes.numChunks());
    for (size_t k = 0; k < liveNotes.numChunks(); ++k)
        EXPECT_EQ (liveNotes.sharesChunkWith (k, oldNotes, k), k != editedChunk) << "chunk " << k;
    EXPECT_TRUE (std::as_const (p).tracks[0].clips[1].notes.sharesBufferWith (snapshot.tracks[0].clips[1].notes));
    EXPECT_EQ (oldNotes[edited].velocity, 100);

    // What the snapshot holds apart is about one chunk, not the clip.
    const auto held = ProjectUndoManager::bytesHeldApart (snapshot, &p);
    EXPECT_LT (held, oldNotes.chunkBytes (editedChunk) + sizeof (MusicProject) + 2 * sizeof (Track) + 8192);
    EXPECT_LT (held, oldNotes.bufferBytes() / 2);

    auto reference = MusicProject();
    ASSERT_TRUE (reference.loadFromJsonText (before));
    reference.tracks[0].clips[0].notes[edited].velocity = 1;
    EXPECT_EQ (snapshot.toJsonText(), before);
    EXPECT_EQ (p.toJsonText(), reference.toJsonText());

    p.undo();
    EXPECT_EQ (p.toJsonText(), before);
    EXPECT_EQ (std::as_const (p).tracks[0].clips[0].notes[edited].velocity, 100);
    p.redo();
    EXPECT_EQ (p.toJsonText(), reference.toJsonText());
}

TEST_F (SnapshotSharing, FlagEditCopiesOnlyThatTrack)
{
    auto p = sharingSong();
    const auto before = p.toJsonText();

    p.beginUndoableEdit ("mute");
    const auto* action = newestSnapshot (p);
    ASSERT_NE (action, nullptr);
    const auto& snapshot = *action->snapshot;
    EXPECT_TRUE (p.tracks.sharesRecordWith (0, snapshot.tracks, 0));
    EXPECT_TRUE (p.tracks.sharesRecordWith (1, snapshot.tracks, 1));

    p.tracks[1].muted = true;
    EXPECT_TRUE (p.tracks.sharesRecordWith (0, snapshot.tracks, 0));
    EXPECT_FALSE (p.tracks.sharesRecordWith (1, snapshot.tracks, 1));
    EXPECT_FALSE (snapshot.tracks[1].muted);
    // The copied record still shares its lists with the snapshot's.
    EXPECT_TRUE (std::as_const (p).tracks[1].clips.sharesBufferWith (snapshot.tracks[1].clips));
    EXPECT_TRUE (std::as_const (p).tracks[1].instrument.state.sharesBufferWith (snapshot.tracks[1].instrument.state));

    // Held apart: one track record and the snapshot's own small records.
    EXPECT_LT (ProjectUndoManager::bytesHeldApart (snapshot, &p), sizeof (MusicProject) + 2 * sizeof (Track) + 4096);

    const auto after = p.toJsonText();
    p.undo();
    EXPECT_EQ (p.toJsonText(), before);
    p.redo();
    EXPECT_EQ (p.toJsonText(), after);
    EXPECT_TRUE (p.tracks[1].muted);
}

TEST_F (SnapshotSharing, PlaybackCopySharesAndNeverChanges)
{
    auto p = sharingSong();
    const auto copy = p.createPlaybackCopy();
    const auto published = copy->toJsonText();

    EXPECT_TRUE (copy->tracks[0].clips.sharesBufferWith (p.tracks[0].clips));
    EXPECT_TRUE (copy->tracks[1].automationLanes[0].points.sharesBufferWith (p.tracks[1].automationLanes[0].points));

    p.beginUndoableEdit ("edit");
    p.tracks[0].clips[1].notes.clear();
    p.tracks[1].clips[0].midiEvents[0].tick = 9;
    p.tracks[1].automationLanes[0].points[0].value = 1.0f;

    EXPECT_EQ (copy->toJsonText(), published);
}

TEST_F (SnapshotSharing, UnitsCountWhatTheSnapshotHoldsAlone)
{
    auto p = projectWithTracks (4);
    for (auto& track : p.tracks)
        for (int c = 0; c < 2; ++c)
            track.clips.push_back (clipWithNotes (2000, c));

    const auto clipBytes = std::as_const (p).tracks[2].clips[1].notes.bufferBytes();
    ASSERT_GT (clipBytes, (size_t) 60 * 1024);
    const auto chunkBytes = std::as_const (p).tracks[2].clips[1].notes.chunkBytes (0);
    ASSERT_GT (chunkBytes, (size_t) 2 * 1024);

    // A flag edit holds only the snapshot's own records: a few KiB.
    p.beginUndoableEdit ("mute");
    p.tracks[0].muted = true;
    EXPECT_LT (newestSnapshot (p)->units, 16);

    // A one-note edit is measured when the next transaction opens: about one chunk of notes.
    auto& history = p.undoManager->history;
    p.beginUndoableEdit ("edit");
    p.tracks[2].clips[1].notes[5].pitch = 1;
    const auto unitsBefore = history.getNumberOfUnitsTakenUpByStoredCommands();
    p.beginUndoableEdit ("edit");
    const auto grown = history.getNumberOfUnitsTakenUpByStoredCommands() - unitsBefore;
    EXPECT_GE (grown, (int) (chunkBytes / 1024));
    EXPECT_LT (grown, (int) (chunkBytes / 1024) + 32);

    // Many one-note edits: the history keeps its units limit and drops the oldest steps.
    p.clearUndoHistory();
    std::mt19937 random (5);
    constexpr int edits = 20000; // enough chunk copies to pass the limit
    for (int i = 0; i < edits; ++i)
    {
        p.beginUndoableEdit ("edit");
        auto& track = p.tracks[random() % p.tracks.size()];
        track.clips[random() % 2].notes[random() % 2000].pitch = (int) (random() % 128);
    }
    EXPECT_LE (history.getNumberOfUnitsTakenUpByStoredCommands(), 30000 + (int) (chunkBytes / 1024) + 16);
    EXPECT_LT (history.getNumberOfUnitsTakenUpByStoredCommands(), edits * (int) (chunkBytes / 1024));

    int steps = 0;
    while (p.canUndo())
    {
        p.undo();
        ++steps;
    }
    EXPECT_GE (steps, 50);
    EXPECT_LT (steps, edits);
}

// Thousands of random edits, undos and redos; after each step the live song must equal the
// reference, kept as the saved text of fully separate songs.
TEST_F (SnapshotSharing, RandomEditsMatchADeepCopyReference)
{
    auto p = sharingSong();
    p.clearUndoHistory();

    std::vector<juce::String> past, future;
    auto current = p.toJsonText();
    std::mt19937 random (1234);
    const auto pick = [&] (size_t n) { return (size_t) (random() % (unsigned) n); };

    std::unique_ptr<MusicProject> published;
    juce::String publishedText;

    for (int step = 0; step < 3000; ++step)
    {
        const auto op = pick (20);

        if (op < 3)
        {
            if (p.canUndo())
            {
                p.undo();
                future.push_back (std::exchange (current, past.back()));
                past.pop_back();
            }
        }
        else if (op < 5)
        {
            if (p.canRedo())
            {
                p.redo();
                past.push_back (std::exchange (current, future.back()));
                future.pop_back();
            }
        }
        else if (op == 5)
        {
            p.toggleTrackMuteSolo ((int) pick (p.tracks.size()), pick (2) == 0);
            past.push_back (current);
            future.clear();
            current = p.toJsonText();
        }
        else
        {
            p.beginUndoableEdit (pick (4) == 0 ? "move clip" : "edit");
            auto& track = p.tracks[pick (p.tracks.size())];

            switch (op)
            {
                case 6: case 7: case 8:
                    if (! track.clips.empty())
                    {
                        auto& clip = track.clips[pick (track.clips.size())];
                        if (! clip.notes.empty())
                            clip.notes[pick (clip.notes.size())].pitch = (int) pick (128);
                    }
                    break;
                case 9:
                    if (! track.clips.empty())
                        track.clips[pick (track.clips.size())].notes.push_back (makeNote ((int) pick (128), (int) pick (4000), 1 + (int) pick (400)));
                    break;
                case 10:
                    if (! track.clips.empty())
                    {
                        auto& notes = track.clips[pick (track.clips.size())].notes;
                        if (! notes.empty())
                            notes.erase (std::as_const (notes).begin() + (long) pick (notes.size()));
                    }
                    break;
                case 11:
                    track.clips.push_back (clipWithNotes ((int) pick (30), (int) pick (100)));
                    break;
                case 12:
                    if (track.clips.size() > 1)
                        track.clips.erase (track.clips.begin() + (long) pick (track.clips.size()));
                    break;
                case 13:
                    if (! track.clips.empty())
                        track.clips[pick (track.clips.size())].midiEvents.push_back (makeControllerEvent ((int) pick (1000), (int) pick (128), (int) pick (128), 1));
                    break;
                case 14:
                    if (! track.automationLanes.empty())
                        track.automationLanes[0].points.push_back ({ (int) pick (10000), (float) pick (100) / 100.0f });
                    break;
                case 15:
                    track.instrument.state = juce::MemoryBlock ((size_t) 1 + pick (3000), true);
                    break;
                case 16:
                    track.volume = (float) pick (200) / 100.0f;
                    break;
                case 17:
                    if (! track.clips.empty())
                        track.clips[pick (track.clips.size())].startTick = (int) pick (20000);
                    break;
                default:
                {
                    MidiClipEvent sysex;
                    sysex.tick = (int) pick (500);
                    juce::MemoryBlock bytes;
                    for (int i = 0; i < 12; ++i)
                        bytes.append (&step, 1);
                    sysex.data = bytes;
                    if (! track.clips.empty())
                        track.clips[0].midiEvents.push_back (sysex);
                    break;
                }
            }

            past.push_back (current);
            future.clear();
            current = p.toJsonText();
        }

        ASSERT_EQ (p.toJsonText(), current) << "step " << step << " op " << op;

        // A playback copy published earlier never changes under later edits.
        if (published != nullptr)
            ASSERT_EQ (published->toJsonText(), publishedText) << "step " << step;
        if (step % 7 == 0)
        {
            published = p.createPlaybackCopy();
            publishedText = published->toJsonText();
        }
    }
}

TEST_F (SnapshotSharing, NotesTheLiveSongStillHoldsElsewhereAreNotHeldApart)
{
    // Clip A of track 0 is copied to track 2, so that both share A's note table. Replacing A's
    // notes leaves the old table held by the live song through the copy: the snapshot holds it
    // together with the live song. Once the copy is removed, the older snapshot holds it alone.
    // The history keeps its list of the live song's buffers from one measurement to the next, so
    // this also shows that a track changed since then is listed again.
    auto p = projectWithTracks (3);
    p.tracks[0].clips.push_back (clipWithNotes (2000, 1));
    p.tracks[1].clips.push_back (clipWithNotes (2000, 2));
    const auto tableKiB = (int) (std::as_const (p).tracks[0].clips[0].notes.bufferBytes() / 1024);
    ASSERT_GT (tableKiB, 60);
    p.tracks[2].clips.push_back (std::as_const (p).tracks[0].clips[0]);
    p.clearUndoHistory();

    auto& history = p.undoManager->history;
    const auto unitsAddedBy = [&] (const char* name)
    {
        const auto before = history.getNumberOfUnitsTakenUpByStoredCommands();
        p.beginUndoableEdit (name); // measures the previous step again
        return history.getNumberOfUnitsTakenUpByStoredCommands() - before;
    };

    // A first measurement lists the live song while the copy still holds A's old table.
    p.beginUndoableEdit ("edit track 1");
    p.tracks[1].clips[0].notes[0].pitch = 1;
    EXPECT_LT (unitsAddedBy ("replace A"), 16);
    p.tracks[0].clips[0].notes = clipWithNotes (2000, 5).notes;

    EXPECT_LT (ProjectUndoManager::bytesHeldApart (*newestSnapshot (p)->snapshot, &p), (size_t) tableKiB * 1024 / 4);
    EXPECT_LT (unitsAddedBy ("remove the copy"), tableKiB / 4);
    p.tracks[2].clips.clear();

    // The snapshot before the removal holds the old table alone now.
    EXPECT_GE (ProjectUndoManager::bytesHeldApart (*newestSnapshot (p)->snapshot, &p), (size_t) tableKiB * 1024);
    EXPECT_GE (unitsAddedBy ("next"), tableKiB);
}
