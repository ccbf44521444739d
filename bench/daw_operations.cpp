// One DAW-operation call on a large song (16 tracks, 200 000 notes in 100 clips of 2 000 notes):
// DawOperations::execute of a one-note edit_notes change plus its commit (an undo step on the
// live song and the swap of the working copy into it), against copying that clip's notes in the
// same run. Goal: <= 2. Also shown: execute alone, and the commit once the history is full, when
// each new undo step frees the oldest.

#include "BenchSupport.h"
#include "ai/tools/DawOperations.h"
#include "model/MusicProject.h"
#include "model/ProjectUndoManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <utility>

using velmora::bench::secondsOf;

namespace
{
constexpr int numTracks = 16;
constexpr int numClips = 100;
constexpr int notesPerClip = 2000;
constexpr int editedTrack = 3, editedClip = 2;

enum Measure { clipCopy, executeOnly, executeAndCommit, executeAndCommitFull, numMeasures };
double secondsPer[numMeasures] {};
const char* const measureNames[numMeasures] { "copy of one clip's notes", "execute (one-note edit_notes)", "execute + commit",
                                              "execute + commit, full history" };

void makeLargeSong (MusicProject& project)
{
    std::mt19937 rng (1234);
    project.clear();
    project.tracks.clear();
    for (int t = 0; t < numTracks; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Track " + juce::String (t + 1);
        const int clips = t < 4 ? 7 : 6; // 100 clips in all
        for (int c = 0; c < clips; ++c)
        {
            MidiClip clip;
            clip.id = createProjectId();
            clip.startTick = c * 480 * 64;
            clip.lengthTick = 480 * 64;
            auto& notes = clip.notes.edit();
            notes.reserve (notesPerClip);
            for (int n = 0; n < notesPerClip; ++n)
            {
                Note note;
                note.id = createProjectId();
                note.pitch = 36 + (int) (rng() % 60);
                note.startTick = n * 15;
                note.durationTick = 30 + (int) (rng() % 480);
                note.velocity = 1 + (int) (rng() % 127);
                notes.push_back (note);
            }
            track.clips.push_back (std::move (clip));
        }
        project.tracks.push_back (std::move (track));
    }
    project.tabs.clear();
    project.normaliseTabs();
    project.clearUndoHistory();
    static_assert (numClips == 4 * 7 + 12 * 6);
}

struct Fixture
{
    Fixture() { makeLargeSong (live); }

    // {"trackId", "clipId", "changes": [{"action": "update", "noteId", "pitch"}]} for one note of the edited clip.
    juce::var oneNoteArgs (int note, int pitch) const
    {
        const auto& track = std::as_const (live).tracks[(size_t) editedTrack];
        const auto& clip = track.clips[(size_t) editedClip];
        auto* change = new juce::DynamicObject();
        change->setProperty ("action", "update");
        change->setProperty ("noteId", clip.notes[(size_t) note].id);
        change->setProperty ("pitch", pitch);
        auto* args = new juce::DynamicObject();
        args->setProperty ("trackId", track.id);
        args->setProperty ("clipId", clip.id);
        args->setProperty ("changes", juce::Array<juce::var> { juce::var (change) });
        return juce::var (args);
    }

    MusicProject live;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

template <typename Body>
void timed (benchmark::State& state, Measure which, Body&& body)
{
    secondsPer[which] = velmora::bench::meanSecondsOf (state, std::forward<Body> (body));
}

bool runEdit (const MusicProject& live, const juce::var& args, MusicProject& working)
{
    juce::var result;
    return DawOperations::execute (live, "edit_notes", args, working, result).wasOk();
}

void bm_clipCopy (benchmark::State& state)
{
    auto& f = fixture();
    const auto& notes = std::as_const (f.live).tracks[(size_t) editedTrack].clips[(size_t) editedClip].notes.items();
    timed (state, clipCopy, [&]
    {
        std::vector<Note> copy;
        const auto s = secondsOf ([&] { std::vector<Note> fresh (notes); copy.swap (fresh); });
        benchmark::DoNotOptimize (copy.data());
        return s;
    });
}

void bm_executeOnly (benchmark::State& state)
{
    auto& f = fixture();
    int i = 0;
    timed (state, executeOnly, [&]
    {
        ++i;
        const int note = i % notesPerClip, pitch = 36 + i % 60;
        const auto args = f.oneNoteArgs (note, pitch);
        auto working = std::make_unique<MusicProject>();
        working->clear(); // an empty song to overwrite: the template's notes are not freed in the measure
        bool ok = false;
        const auto s = secondsOf ([&] { ok = runEdit (f.live, args, *working); });
        if (! ok)
            state.SkipWithError ("execute failed");
        return s;
    });
}

// The commit as the panel makes it: an undo step on the live song, then the swap. Each call gets
// a fresh empty working song, dropped after the measure with the old content swapped into it.
void executeAndCommitLoop (benchmark::State& state, Measure which, bool clearHistoryFirst)
{
    auto& f = fixture();
    int i = 0;
    timed (state, which, [&]
    {
        ++i;
        const int note = i % notesPerClip, pitch = 36 + i % 60;
        const auto args = f.oneNoteArgs (note, pitch);
        if (clearHistoryFirst)
            f.live.clearUndoHistory();
        auto working = std::make_unique<MusicProject>();
        working->clear();
        bool ok = false;
        const auto s = secondsOf ([&]
        {
            ok = runEdit (f.live, args, *working);
            if (ok)
            {
                f.live.beginUndoableEdit ("chat-edit_notes");
                swapMusicProjects (f.live, *working);
            }
        });
        if (! ok)
            state.SkipWithError ("execute failed");
        return s;
    });
}

void bm_executeAndCommit (benchmark::State& state) { executeAndCommitLoop (state, executeAndCommit, true); }

// Once the history is at its limit every new step frees the oldest one, a clip's notes among it.
void bm_executeAndCommitFull (benchmark::State& state)
{
    auto& f = fixture();
    auto& history = f.live.undoManager->history;
    MusicProject working;
    for (int i = 0; i < 3000 && history.getNumberOfUnitsTakenUpByStoredCommands() < 29000; ++i)
    {
        runEdit (f.live, f.oneNoteArgs (i % notesPerClip, 40), working);
        f.live.beginUndoableEdit ("chat-edit_notes");
        swapMusicProjects (f.live, working);
    }
    executeAndCommitLoop (state, executeAndCommitFull, false);
}

BENCHMARK (bm_clipCopy)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_executeOnly)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_executeAndCommit)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_executeAndCommitFull)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    if (! velmora::bench::runRegisteredBenchmarks (argc, argv))
        return 1;

    std::printf ("\nSong of %d tracks, %d notes; one-note edit_notes on a clip of %d notes\n", numTracks, numClips * notesPerClip,
                 notesPerClip);
    for (int i = 0; i < numMeasures; ++i)
        std::printf ("  %-32s %9.1f us\n", measureNames[i], secondsPer[i] * 1e6);
    if (secondsPer[clipCopy] > 0.0)
    {
        const auto ratio = [] (Measure m) { return secondsPer[m] / secondsPer[clipCopy]; };
        std::printf ("  ratio execute + commit / clip copy: %.3f (goal <= 2); execute alone %.3f; with a full history %.3f\n",
                     ratio (executeAndCommit), ratio (executeOnly), ratio (executeAndCommitFull));
    }
    return 0;
}
