// Undo snapshot cost on a large song (16 tracks, 200 000 notes in 100 clips of 2 000 notes,
// 80 KiB of plug-in state per track), against a memcpy of the song's raw note data measured in
// the same run. Goals: a mute-flip snapshot edit <= 0.1; a one-note edit <= the copy of that
// clip's notes + 0.1; createPlaybackCopy and a publish to the engine <= 0.1, and a publish after a
// one-note edit <= 1 ms. Memory held by
// the history: 50 mute flips <= 5 MB, 50 one-note edits of one clip <= 10 MB, and 1 000 one-note
// edits of a built-in-synth song stay under the history's 30 000 KiB.

#include "BenchSupport.h"
#include "audio/AudioEngine.h"
#include "audio/MidiOutputScheduler.h"
#include "model/MusicProject.h"
#include "model/ProjectUndoManager.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

using velmora::bench::secondsOf;

namespace
{
constexpr int numTracks = 16;
constexpr int numClips = 100;
constexpr int notesPerClip = 2000;
constexpr int totalNotes = numClips * notesPerClip;

enum Measure { rawMemcpy, clipCopy, keptClipCopy, muteEmpty, muteFull, oneNote, oneNoteFull, playbackCopy, publishCopy, enginePublish, numMeasures };
double secondsPer[numMeasures] {};
const char* const measureNames[numMeasures] { "memcpy of note data", "copy of one clip's notes", "same copy, kept (fresh memory)", "mute flip, empty history",
                                              "mute flip, full history", "one-note edit", "one-note edit, full history", "createPlaybackCopy",
                                              "copyContentTo (publish copy)", "AudioEngine::setProject" };

juce::MemoryBlock randomBlob (std::mt19937& rng, size_t size)
{
    juce::MemoryBlock block (size);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (juce::uint8) rng();
    return block;
}

// 100 clips over 16 tracks (the first four hold seven, the others six).
void makeLargeSong (MusicProject& project, bool withPluginState)
{
    std::mt19937 rng (1234);
    project.clear();
    project.tracks.clear();

    for (int t = 0; t < numTracks; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Track " + juce::String (t + 1);
        if (withPluginState)
        {
            track.instrument.kind = "vst3";
            track.instrument.pluginId = "VST3-Synth-" + juce::String (t);
            track.instrument.state = randomBlob (rng, 64 * 1024);
            FxSlot slot;
            slot.pluginId = "VST3-Reverb";
            slot.state = randomBlob (rng, 16 * 1024);
            track.fxChain.push_back (slot);
        }

        const int clips = t < 4 ? 7 : 6;
        for (int c = 0; c < clips; ++c)
        {
            MidiClip clip;
            clip.id = createProjectId();
            clip.startTick = c * 480 * 64;
            clip.lengthTick = 480 * 64;
            std::vector<Note> notes;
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
            clip.notes = std::move (notes); // stored as a loaded song's notes are
            track.clips.push_back (std::move (clip));
        }
        project.tracks.push_back (std::move (track));
    }
    project.tabs.clear();
    project.normaliseTabs();
    project.clearUndoHistory();
}

struct Fixture
{
    Fixture()
    {
        makeLargeSong (song, true);
        raw.resize ((size_t) totalNotes * sizeof (Note));
        target.resize (raw.size());
        std::memset (raw.data(), 1, raw.size());
    }

    MusicProject song;
    std::vector<char> raw, target;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Body returns the seconds of one measured operation; its own set-up stays outside.
template <typename Body>
void timed (benchmark::State& state, Measure which, Body&& body)
{
    secondsPer[which] = velmora::bench::meanSecondsOf (state, std::forward<Body> (body));
}

void flipMute (MusicProject& p, int i)
{
    p.beginUndoableEdit ("mute");
    auto& track = p.tracks[(size_t) (i % numTracks)];
    track.muted = ! track.muted;
}

void editOneNote (MusicProject& p, int track, int clip, int note, int pitch)
{
    p.beginUndoableEdit ("edit");
    p.tracks[(size_t) track].clips[(size_t) clip].notes[(size_t) note].pitch = pitch;
}

void bm_rawMemcpy (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, rawMemcpy, [&]
    {
        const auto s = secondsOf ([&] { std::memcpy (f.target.data(), f.raw.data(), f.raw.size()); });
        benchmark::DoNotOptimize (f.target.data());
        return s;
    });
}

void bm_clipCopy (benchmark::State& state)
{
    auto& f = fixture();
    const auto& notes = std::as_const (f.song).tracks[3].clips[2].notes.items();
    timed (state, clipCopy, [&]
    {
        std::vector<Note> copy;
        const auto s = secondsOf ([&] { std::vector<Note> fresh (notes); copy.swap (fresh); });
        benchmark::DoNotOptimize (copy.data());
        return s;
    });
}

// The same copy into memory that stays taken, as the history keeps what an edit copies: on a
// machine where the first touch of a page is slow this is the floor of any edit that keeps a copy.
void bm_keptClipCopy (benchmark::State& state)
{
    auto& f = fixture();
    const auto& notes = std::as_const (f.song).tracks[3].clips[2].notes.items();
    std::vector<std::vector<Note>> kept;
    kept.reserve (state.max_iterations);
    timed (state, keptClipCopy, [&]
    {
        const auto s = secondsOf ([&] { kept.emplace_back (notes); });
        benchmark::DoNotOptimize (kept.back().data());
        return s;
    });
}

void bm_muteEmpty (benchmark::State& state)
{
    auto& f = fixture();
    int i = 0;
    timed (state, muteEmpty, [&]
    {
        f.song.clearUndoHistory();
        return secondsOf ([&] { flipMute (f.song, i++); });
    });
}

void bm_muteFull (benchmark::State& state)
{
    auto& f = fixture();
    f.song.clearUndoHistory();
    for (int i = 0; i < 60; ++i)
        editOneNote (f.song, i % numTracks, i % 6, i, 40 + i % 20);
    int i = 0;
    timed (state, muteFull, [&] { return secondsOf ([&] { flipMute (f.song, i++); }); });
}

void bm_oneNote (benchmark::State& state)
{
    auto& f = fixture();
    int i = 0;
    timed (state, oneNote, [&]
    {
        ++i;
        return secondsOf ([&] { editOneNote (f.song, 3, 2, i % notesPerClip, 36 + i % 60); });
    });
}

// Once the history has reached its limit every edit frees the oldest step, so what an edit keeps
// reuses memory the program already has.
void bm_oneNoteFull (benchmark::State& state)
{
    auto& f = fixture();
    auto& history = f.song.undoManager->history;
    for (int i = 0; i < 2000 && history.getNumberOfUnitsTakenUpByStoredCommands() < 29000; ++i)
        editOneNote (f.song, i % numTracks, 4, i % notesPerClip, 36 + i % 60);
    int i = 0;
    timed (state, oneNoteFull, [&]
    {
        ++i;
        return secondsOf ([&] { editOneNote (f.song, 3, 2, i % notesPerClip, 36 + i % 60); });
    });
}

void bm_playbackCopy (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, playbackCopy, [&]
    {
        std::unique_ptr<MusicProject> copy;
        const auto s = secondsOf ([&] { copy = f.song.createPlaybackCopy(); });
        benchmark::DoNotOptimize (copy.get());
        return s;
    });
}

void bm_publishCopy (benchmark::State& state)
{
    auto& f = fixture();
    MusicProject slot;
    int i = 0;
    timed (state, publishCopy, [&]
    {
        editOneNote (f.song, i % numTracks, 1, i % notesPerClip, 50);
        ++i;
        return secondsOf ([&] { f.song.copyContentTo (slot); });
    });
}

void bm_enginePublish (benchmark::State& state)
{
    auto& f = fixture();
    juce::ScopedJuceInitialiser_GUI gui;
    MidiOutputScheduler scheduler;
    AudioEngine engine (false);
    engine.midiOutputScheduler = &scheduler;
    engine.setProject (f.song); // the first publish builds every clip's index
    int i = 0;
    timed (state, enginePublish, [&]
    {
        editOneNote (f.song, i % numTracks, 1, i % notesPerClip, 50);
        ++i;
        return secondsOf ([&] { engine.setProject (f.song); });
    });
}

BENCHMARK (bm_rawMemcpy)->Iterations (50)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_clipCopy)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_keptClipCopy)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_muteEmpty)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_muteFull)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_oneNote)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_oneNoteFull)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_playbackCopy)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_publishCopy)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_enginePublish)->Iterations (100)->UseManualTime()->Unit (benchmark::kMicrosecond);

//==============================================================================
// Memory held by the history: heap in use after the edits minus before (mallinfo2).
double heapMB()
{
    malloc_trim (0);
    return (double) mallinfo2().uordblks / (1024.0 * 1024.0);
}

void reportMemory()
{
    auto& f = fixture();
    auto& p = f.song;

    p.clearUndoHistory();
    auto before = heapMB();
    for (int i = 0; i < 50; ++i)
        flipMute (p, i);
    p.beginUndoableEdit ("settle"); // the newest step is measured when the next one opens
    const auto muteMB = heapMB() - before;

    p.clearUndoHistory();
    before = heapMB();
    for (int i = 0; i < 50; ++i)
        editOneNote (p, 5, 3, (i * 37) % notesPerClip, 30 + i);
    p.beginUndoableEdit ("settle");
    const auto noteMB = heapMB() - before;
    p.clearUndoHistory();

    std::printf ("  memory held by 50 mute-flip edits:            %7.2f MB (goal <= 5)\n", muteMB);
    std::printf ("  memory held by 50 one-note edits of one clip: %7.2f MB (goal <= 10)\n", noteMB);

    // A song of built-in-synth tracks: no plug-in state at all.
    MusicProject synthSong;
    makeLargeSong (synthSong, false);
    const double limitMB = 30000.0 / 1024.0;
    std::mt19937 rng (99);
    before = heapMB();
    double largest = 0.0;
    for (int i = 0; i < 1000; ++i)
    {
        const auto t = (int) (rng() % numTracks);
        editOneNote (synthSong, t, (int) (rng() % 6), (int) (rng() % notesPerClip), (int) (rng() % 128));
        if (i % 50 == 49)
            largest = std::max (largest, heapMB() - before);
    }
    std::printf ("  1000 one-note edits, built-in synths: largest %7.2f MB held, history limit %.2f MB, %d units stored\n",
                 largest, limitMB, synthSong.undoManager->history.getNumberOfUnitsTakenUpByStoredCommands());
}
} // namespace

int main (int argc, char** argv)
{
    if (! velmora::bench::runRegisteredBenchmarks (argc, argv))
        return 1;

    std::printf ("\nSong of %d tracks, %d notes (%.1f MB of note data), 80 KiB plug-in state per track\n", numTracks,
                 totalNotes, (double) totalNotes * sizeof (Note) / 1.0e6);
    for (int i = 0; i < numMeasures; ++i)
        std::printf ("  %-30s %9.1f us\n", measureNames[i], secondsPer[i] * 1e6);

    const auto base = secondsPer[rawMemcpy];
    if (base > 0.0)
    {
        const auto ratio = [&] (Measure m) { return secondsPer[m] / base; };
        std::printf ("  ratio mute flip / memcpy:          empty history %.3f, full history %.3f (goal <= 0.1)\n",
                     ratio (muteEmpty), ratio (muteFull));
        std::printf ("  ratio one-note edit / memcpy:      %.3f (goal <= clip copy %.3f + 0.1; the kept copy: %.3f)\n", ratio (oneNote),
                     ratio (clipCopy), ratio (keptClipCopy));
        std::printf ("  ratio one-note edit, full history: %.3f (goal <= clip copy %.3f + 0.1)\n", ratio (oneNoteFull), ratio (clipCopy));
        std::printf ("  ratio createPlaybackCopy / memcpy: %.3f (goal <= 0.1)\n", ratio (playbackCopy));
        std::printf ("  ratio publish copy / memcpy:       %.3f (goal <= 0.1)\n", ratio (publishCopy));
        std::printf ("  ratio AudioEngine::setProject / memcpy: %.3f (goal <= 0.1; the scheduler's indexes included)\n",
                     ratio (enginePublish));
        std::printf ("  publish after a one-note edit:     %.3f ms (goal <= 1), %.2f times the clip copy\n",
                     secondsPer[enginePublish] * 1e3, secondsPer[enginePublish] / secondsPer[clipCopy]);
    }

    reportMemory();
    return 0;
}
