// Peak memory of writing a song's stored text: MusicProject::toJsonText against the bare
// serialise of the same song measured in the same run (juce::JSON::toString of the song's var,
// the var built inside the measurement). The song has 16 tracks and 1,000,000 notes. Every
// allocation of the program is counted; the figure of an operation is its peak of live bytes above what was live when it started (malloc and its
// relatives are counted, which operator new and juce::HeapBlock both use).
// Goal: toJsonText <= 1.3 x the bare serialise.

#include "BenchSongs.h"
#include "BenchSupport.h"
#include "model/MusicProject.h"
#include "model/ProjectJson.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <random>

// glibc's own entry points, under which the counting versions below sit.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void __libc_free (void*);

namespace
{
std::atomic<long long> liveBytes { 0 };
std::atomic<long long> peakBytes { 0 };

void added (void* p) noexcept
{
    if (p == nullptr)
        return;
    const auto size = (long long) malloc_usable_size (p);
    const auto now = liveBytes.fetch_add (size) + size;
    auto peak = peakBytes.load();
    while (now > peak && ! peakBytes.compare_exchange_weak (peak, now))
    {
    }
}

void removed (void* p) noexcept
{
    if (p != nullptr)
        liveBytes.fetch_sub ((long long) malloc_usable_size (p));
}
} // namespace

// Every heap allocation of the program, operator new and juce::HeapBlock alike, goes through these.
extern "C" void* malloc (std::size_t size) noexcept
{
    auto* p = __libc_malloc (size);
    added (p);
    return p;
}

extern "C" void* calloc (std::size_t count, std::size_t size) noexcept
{
    auto* p = __libc_calloc (count, size);
    added (p);
    return p;
}

extern "C" void* realloc (void* old, std::size_t size) noexcept
{
    removed (old);
    auto* p = __libc_realloc (old, size);
    added (p != nullptr ? p : (size == 0 ? nullptr : old));
    return p;
}

extern "C" void free (void* p) noexcept
{
    removed (p);
    __libc_free (p);
}

namespace
{
constexpr int numTracks = 16;
constexpr int clipsPerTrack = 100;
constexpr int totalNotes = 1000000;
constexpr int notesPerClip = totalNotes / (numTracks * clipsPerTrack);

MusicProject makeSong()
{
    std::mt19937 rng (77);
    MusicProject project;
    project.tracks.clear();
    for (int t = 0; t < numTracks; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Track " + juce::String (t + 1);
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.id = createProjectId();
            clip.startTick = c * 1920;
            clip.lengthTick = 1920;
            clip.notes.reserve ((size_t) notesPerClip);
            for (int n = 0; n < notesPerClip; ++n)
            {
                clip.notes.push_back (velmora::bench::randomNote (rng));
            }
            track.clips.push_back (std::move (clip));
        }
        project.tracks.push_back (std::move (track));
    }
    project.normaliseTabs();
    return project;
}

MusicProject& song()
{
    static MusicProject s = makeSong();
    return s;
}

// Peak of live bytes above the start while operation runs, and the text length it produced.
template <typename Operation>
long long peakOf (Operation&& operation, int& textBytes)
{
    const auto start = liveBytes.load();
    peakBytes.store (start);
    {
        const auto text = operation();
        textBytes = (int) text.getNumBytesAsUTF8();
    }
    return peakBytes.load() - start;
}

long long bareSerialisePeak = 0;
long long toJsonTextPeak = 0;

void bm_bareSerialise (benchmark::State& state)
{
    int bytes = 0;
    for (auto _ : state)
        bareSerialisePeak = peakOf ([] { return ProjectJson::toJsonText (song().toVar()); }, bytes);
    state.counters["peak_MB"] = (double) bareSerialisePeak / 1.0e6;
    state.counters["text_MB"] = (double) bytes / 1.0e6;
}

void bm_toJsonText (benchmark::State& state)
{
    int bytes = 0;
    for (auto _ : state)
        toJsonTextPeak = peakOf ([] { return song().toJsonText(); }, bytes);
    state.counters["peak_MB"] = (double) toJsonTextPeak / 1.0e6;
    state.counters["text_MB"] = (double) bytes / 1.0e6;
}

BENCHMARK (bm_bareSerialise)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (bm_toJsonText)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (! velmora::bench::runRegisteredBenchmarks (argc, argv))
        return 1;

    if (bareSerialisePeak > 0 && toJsonTextPeak > 0)
        std::printf ("\nPeak memory at %d notes: bare serialise %.1f MB, toJsonText %.1f MB, ratio %.2f (goal <= 1.3)\n",
                     totalNotes, (double) bareSerialisePeak / 1.0e6, (double) toJsonTextPeak / 1.0e6,
                     (double) toJsonTextPeak / (double) bareSerialisePeak);
    return 0;
}
