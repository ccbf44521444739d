// Per-block MIDI rendering of large songs, ten minutes of song time over 16 tracks at 120 BPM
// rendered in 128-sample blocks at 44.1 kHz, as the audio callback would: 200,000 notes of up to
// a quarter note, and a dense song of 1,000,000 long overlapping notes (about 400 sounding per
// track at any time). Reports the time of one block, on average and the slowest, as a fraction of
// the block's real-time budget, and the ratio to a baseline: the same tracks and blocks with no
// notes or events (the fixed per-block cost).

#include "BenchSupport.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>
#include <algorithm>
#include <random>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 128;
constexpr int numTracks = 16;
constexpr int totalNotes = 200000;
constexpr int denseNotes = 1000000;
constexpr int denseClipTicks = 57600;  // thirty bars
constexpr int denseMeanDuration = 3686; // about 400 notes sounding per track
constexpr double songSeconds = 600.0;
constexpr int songTicks = (int) (songSeconds * 2.0 * 480.0); // 120 BPM, 480 ppq
constexpr int clipTicks = 7680;                              // four bars of 4/4
constexpr long numBlocks = (long) (songSeconds * sampleRate) / blockSize;
constexpr double budgetSeconds = blockSize / sampleRate;

// 62,500 notes per track in clips of thirty bars, each note inside its clip, lasting 30 to about
// 7,300 ticks; added in random start order.
MusicProject makeDenseSong()
{
    MusicProject song;
    song.tracks.clear();
    song.tabs.clear();
    std::mt19937 rng (5);
    const int clipsPerTrack = songTicks / denseClipTicks;
    const long totalClips = (long) numTracks * clipsPerTrack;

    for (int t = 0; t < numTracks; ++t)
    {
        Track track;
        track.instrument.midiChannel = 1 + t;
        track.instrument.gmProgram = t * 8;
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.startTick = c * denseClipTicks;
            clip.lengthTick = denseClipTicks;
            const long k = (long) t * clipsPerTrack + c;
            const long notesInClip = (k + 1) * denseNotes / totalClips - k * denseNotes / totalClips;
            clip.notes.reserve ((size_t) notesInClip);
            for (long n = 0; n < notesInClip; ++n)
            {
                Note note;
                note.id = createProjectId();
                note.pitch = 24 + (int) (rng() % 84);
                note.durationTick = 30 + (int) (rng() % (2 * denseMeanDuration - 60));
                note.startTick = (int) (rng() % (denseClipTicks - note.durationTick));
                note.velocity = 40 + (int) (rng() % 80);
                clip.notes.push_back (note);
            }
            track.clips.push_back (std::move (clip));
        }
        song.tracks.push_back (std::move (track));
    }
    return song;
}

MusicProject makeSong (int notes)
{
    MusicProject song;
    song.tracks.clear();
    song.tabs.clear();
    std::mt19937 rng (11);
    const int clipsPerTrack = songTicks / clipTicks;
    const long totalClips = (long) numTracks * clipsPerTrack;

    for (int t = 0; t < numTracks; ++t)
    {
        Track track;
        track.instrument.midiChannel = 1 + t;
        track.instrument.gmProgram = t * 8;

        for (int c = 0; c < clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.startTick = c * clipTicks;
            clip.lengthTick = clipTicks;
            const long k = (long) t * clipsPerTrack + c; // spread the notes evenly over every clip
            const long notesInClip = (k + 1) * notes / totalClips - k * notes / totalClips;
            for (long n = 0; n < notesInClip; ++n)
            {
                Note note;
                note.id = createProjectId();
                note.pitch = 24 + (int) (rng() % 84);
                note.startTick = (int) (rng() % (clipTicks - 60));
                note.durationTick = 30 + (int) (rng() % 480);
                note.velocity = 40 + (int) (rng() % 80);
                clip.notes.push_back (note);
            }
            if (notes > 0)
            {
                for (int e = 0; e < 16; ++e)
                {
                    MidiClipEvent event;
                    event.tick = e * (clipTicks / 16);
                    const juce::uint8 bytes[3] { (juce::uint8) (0xb0 | t), 11, (juce::uint8) (64 + e) };
                    event.data = juce::MemoryBlock (bytes, 3);
                    clip.midiEvents.push_back (event);
                }
            }
            track.clips.push_back (std::move (clip));
        }
        song.tracks.push_back (std::move (track));
    }
    return song;
}

double perBlockSeconds[3] {};
double worstBlockSeconds[3] {};
double worstBlockBestOfTwoSeconds[3] {};
long noteCount[3] {};

// which: 0 baseline (no notes), 1 the 200k-note song, 2 the dense song.
void renderSong (benchmark::State& state, int which)
{
    const auto song = which == 2 ? makeDenseSong() : makeSong (which == 0 ? 0 : totalNotes);
    long notes = 0;
    for (const auto& track : song.tracks)
        for (const auto& clip : track.clips)
            notes += (long) clip.notes.size();
    noteCount[which] = notes;

    TransportState transport;
    MidiOutputScheduler scheduler;
    scheduler.setTransportClock (&transport);
    scheduler.setProject (song);
    std::vector<juce::MidiBuffer> buffers (song.tracks.size());
    for (auto& b : buffers)
        b.ensureSize (scheduler.trackBufferBytes());

    double seconds = 0.0;
    double worst = 0.0;
    long blocks = 0;
    long events = 0;
    std::vector<double> blockSeconds ((size_t) numBlocks);

    for (auto _ : state)
    {
        transport.stop();
        transport.play();
        const auto start = std::chrono::steady_clock::now();

        auto blockStart = start;
        for (long i = 0; i < numBlocks; ++i)
        {
            scheduler.render (transport.positionTicks.load(), blockSize, sampleRate, buffers);
            const auto blockEnd = std::chrono::steady_clock::now();
            blockSeconds[(size_t) i] = std::chrono::duration<double> (blockEnd - blockStart).count();
            worst = std::max (worst, blockSeconds[(size_t) i]);
            transport.advance (blockSize, sampleRate);
            events += buffers[0].getNumEvents();
            blockStart = std::chrono::steady_clock::now();
        }

        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        blocks += numBlocks;
    }

    // On a shared machine the slowest block is often one during which the thread did not run at
    // all. Played once more, each block counts with the faster of its two times: a block that is
    // slow by itself is slow both times, a pre-empted one seldom twice.
    double worstBestOfTwo = 0.0;
    transport.stop();
    transport.play();
    for (long i = 0; i < numBlocks; ++i)
    {
        const auto blockStart = std::chrono::steady_clock::now();
        scheduler.render (transport.positionTicks.load(), blockSize, sampleRate, buffers);
        const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - blockStart).count();
        worstBestOfTwo = std::max (worstBestOfTwo, std::min (took, blockSeconds[(size_t) i]));
        transport.advance (blockSize, sampleRate);
        events += buffers[0].getNumEvents();
    }

    benchmark::DoNotOptimize (events);
    worstBlockBestOfTwoSeconds[which] = worstBestOfTwo;
    perBlockSeconds[which] = seconds / (double) blocks;
    worstBlockSeconds[which] = worst;
    state.counters["worst_block_budget_fraction"] = worst / budgetSeconds;
    state.counters["us_per_block"] = perBlockSeconds[which] * 1e6;
    state.counters["budget_fraction"] = perBlockSeconds[which] / budgetSeconds;
    state.counters["notes"] = (double) notes;
}

BENCHMARK_CAPTURE (renderSong, baseline_empty_tracks, 0)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderSong, song_200k_notes, 1)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderSong, dense_1m_notes, 2)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (! velmora::bench::runRegisteredBenchmarks (argc, argv))
        return 1;

    if (perBlockSeconds[0] > 0.0 && perBlockSeconds[1] > 0.0)
    {
        std::printf ("\nMIDI render, %ld notes, %ld blocks of %d samples at %.0f Hz (budget %.1f us per block)\n",
                     noteCount[1], numBlocks, blockSize, sampleRate, budgetSeconds * 1e6);
        std::printf ("  baseline (no notes): %.3f us per block = %.5f of the real-time budget\n",
                     perBlockSeconds[0] * 1e6, perBlockSeconds[0] / budgetSeconds);
        std::printf ("  200k-note song:      %.3f us per block = %.5f of the real-time budget\n",
                     perBlockSeconds[1] * 1e6, perBlockSeconds[1] / budgetSeconds);
        std::printf ("  ratio song / baseline: %.2f\n", perBlockSeconds[1] / perBlockSeconds[0]);
    }
    if (perBlockSeconds[0] > 0.0 && perBlockSeconds[2] > 0.0)
    {
        std::printf ("\nMIDI render, dense song of %ld notes (about 400 sounding per track)\n", noteCount[2]);
        std::printf ("  dense song:          %.3f us per block = %.5f of the real-time budget; slowest block %.1f us = %.4f\n",
                     perBlockSeconds[2] * 1e6, perBlockSeconds[2] / budgetSeconds, worstBlockSeconds[2] * 1e6,
                     worstBlockSeconds[2] / budgetSeconds);
        std::printf ("  ratio dense song / baseline: %.2f (baseline slowest block %.1f us)\n",
                     perBlockSeconds[2] / perBlockSeconds[0], worstBlockSeconds[0] * 1e6);
        std::printf ("  slowest block, each block the faster of two plays: dense %.1f us = %.4f of the budget (baseline %.1f us)\n",
                     worstBlockBestOfTwoSeconds[2] * 1e6, worstBlockBestOfTwoSeconds[2] / budgetSeconds,
                     worstBlockBestOfTwoSeconds[0] * 1e6);
    }
    return 0;
}
