// The engine's whole device callback (shown-tab tracks with their built-in synths and effects,
// master chain, output protection, meters, transport) pulled from a headless device at 48 kHz in
// 128-sample blocks, for the template song (3 tracks) and for 32- and 64-track songs made of the
// template's tracks repeated, all looping while they play. Reports the CPU time of one block as a fraction of
// the block's real-time budget, and the ratio to a baseline measured in the same run: the same
// callback with the transport stopped and no tracks (the fixed per-block cost). The 32- and 64-track
// songs play twice on fresh engines, in alternating rounds: the first (cold) pass is the one the
// goals hold for, the second shows the warm cost; the 64-track cost over the 32-track cost shows
// whether the cost per track stays flat. Each row also gives its worst block (wall-clock time), and
// the 32- and 64-track rounds run a second time with a meter reader beside them: a thread that reads
// every track's meters in a loop, as the mixer does, so that a wait of the callback for the
// reader shows in the worst block. Those rounds run on a thread of real-time priority, as the
// device's thread does (else nice -20) where the system allows it: the reader and the machine's
// other work then cannot take its core, and the worst block shows waits rather than time slices.

#include "BenchSupport.h"
#include "EngineBench.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>
#include <vector>

using namespace velmora::bench;

namespace
{
constexpr double sampleRate = engineSampleRate;
constexpr int blockSize = engineBlockSize;
constexpr long blocksPerRun = 3750; // 10 s of audio
constexpr double budgetSeconds = engineBudgetSeconds;

struct Result
{
    double perBlockSeconds = 0.0; // first pass
    double warmPerBlockSeconds = 0.0; // later passes
    int tracks = 0;
    double worstBlockSeconds = 0.0; // wall-clock time of the longest block, all passes
};

// 0 baseline, 1 template song, 2 and 3 the 32- and 64-track songs, 4 and 5 the same with the meter
// reader running.
Result results[6];
int raisedPriority = 0; // 2 real-time priority, 1 nice -20, 0 neither was allowed

// The calling thread at real-time priority (SCHED_FIFO) while it exists, as the device's thread
// runs, else at nice -20, where the system allows it.
struct RaisedThreadPriority
{
    RaisedThreadPriority()
    {
        pthread_getschedparam (pthread_self(), &previousPolicy, &previousParam);
        thread = (id_t) syscall (SYS_gettid);
        previousNice = getpriority (PRIO_PROCESS, thread);
        sched_param param {};
        param.sched_priority = 10;
        if (pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0)
            raisedPriority = 2;
        else
            raisedPriority = setpriority (PRIO_PROCESS, thread, -20) == 0 ? 1 : 0;
    }
    ~RaisedThreadPriority()
    {
        pthread_setschedparam (pthread_self(), previousPolicy, &previousParam);
        setpriority (PRIO_PROCESS, thread, previousNice);
    }

    id_t thread = 0;
    int previousNice = 0, previousPolicy = SCHED_OTHER;
    sched_param previousParam {};
};

// Reads every track's meters of the engines in a loop on a thread of its own while it exists.
class MeterReader
{
public:
    explicit MeterReader (std::vector<AudioEngine*> enginesToRead) : engines (std::move (enginesToRead))
    {
        thread = std::thread ([this]
        {
            float sink = 0.0f;
            while (! stop.load())
            {
                for (auto* engine : engines)
                    for (int t = 0, count = engine->getNumTrackProcessors(); t < count; ++t)
                        sink += engine->getTrackRmsLevel (t) + engine->getTrackLoudnessLufs (t) + engine->getTrackMeter (t, false).second;
                ++passes;
            }
            benchmark::DoNotOptimize (sink);
        });
    }

    ~MeterReader()
    {
        stop = true;
        thread.join();
    }

    std::atomic<long> passes { 0 };

private:
    std::vector<AudioEngine*> engines;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// Plays the song from the start, looping over its content (at least a bar).
void playLooping (EngineRun& run)
{
    run.transport.setLoopRange (0, juce::jmax (run.project.ppq * 4, run.project.getContentEndTick()));
    run.transport.loopEnabled = true;
    run.transport.play();
}

// which: 0 baseline (stopped, no tracks), 1 template song.
void runCallback (benchmark::State& state, int which)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    EngineRun run (which == 0 ? repeatedTemplateSong (0) : MusicProject());
    if (which != 0)
        playLooping (run);

    double firstSeconds = 0.0, warmSeconds = 0.0;
    long passes = 0;
    for (auto _ : state)
    {
        (passes == 0 ? firstSeconds : warmSeconds) += run.run (blocksPerRun);
        ++passes;
    }

    results[which] = { firstSeconds / (double) blocksPerRun,
                       passes > 1 ? warmSeconds / (double) ((passes - 1) * blocksPerRun) : 0.0,
                       (int) run.project.tracks.size(), run.worstBlockSeconds };
    state.counters["us_per_block"] = results[which].perBlockSeconds * 1e6;
    state.counters["budget_fraction"] = results[which].perBlockSeconds / budgetSeconds;
}

// The 32- and 64-track songs, each on a fresh engine, play their first (cold) 10 s and then a
// second (warm) 10 s in rounds that alternate between them (32, 64, 64, 32, ...), so that a
// change in the machine's speed during the run falls on both; withReader: beside the meter reader.
void runScaling (benchmark::State& state, bool withReader)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const RaisedThreadPriority priority;
    constexpr int roundsPerPass = 10;
    constexpr long blocksPerRound = blocksPerRun / roundsPerPass;
    EngineRun songs[2] { EngineRun (repeatedTemplateSong (32)), EngineRun (repeatedTemplateSong (64)) };
    for (auto& song : songs)
        playLooping (song);
    std::unique_ptr<MeterReader> reader;
    if (withReader)
        reader = std::make_unique<MeterReader> (std::vector<AudioEngine*> { &songs[0].engine, &songs[1].engine });

    double seconds[2][2] {}; // [song][pass]
    for (auto _ : state)
    {
        for (int round = 0; round < 2 * roundsPerPass; ++round)
        {
            const auto pass = round / roundsPerPass;
            const auto first = round % 2;
            seconds[first][pass] += songs[first].run (blocksPerRound);
            seconds[1 - first][pass] += songs[1 - first].run (blocksPerRound);
            // A real-time thread that never sleeps is throttled by the kernel (a twentieth of
            // each second) and would show that as its worst block.
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
        }
    }

    const auto blocks = (double) (blocksPerRound * roundsPerPass);
    const auto first = withReader ? 4 : 2;
    for (int s = 0; s < 2; ++s)
        results[first + s] = { seconds[s][0] / blocks, seconds[s][1] / blocks, (int) songs[s].project.tracks.size(),
                               songs[s].worstBlockSeconds };
    state.counters["us_per_block_32"] = results[first].perBlockSeconds * 1e6;
    state.counters["us_per_block_64"] = results[first + 1].perBlockSeconds * 1e6;
    state.counters["worst_block_us"] = std::max (results[first].worstBlockSeconds, results[first + 1].worstBlockSeconds) * 1e6;
    if (reader != nullptr)
        state.counters["meter_passes"] = (double) reader->passes.load();
}

BENCHMARK_CAPTURE (runCallback, baseline_stopped_no_tracks, 0)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runCallback, template_song_playing, 1)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runScaling, songs_32_and_64_tracks_playing_alternately, false)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runScaling, same_with_a_meter_reader_running, true)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (! velmora::bench::runRegisteredBenchmarks (argc, argv))
        return 1;

    std::printf ("\nEngine device callback, %d-sample blocks at %.0f Hz (budget %.1f us per block), CPU time of the\n"
                 "calling thread\n",
                 blockSize, sampleRate, budgetSeconds * 1e6);

    const auto& base = results[0];
    for (int which = 1; which < 6; ++which)
    {
        const auto& full = results[which];
        if (base.perBlockSeconds <= 0.0 || full.perBlockSeconds <= 0.0)
            continue;
        std::printf ("  %2d track(s) playing%s: %8.2f us per block = %6.2f %% of the budget, worst block %8.2f us = %7.2f %% "
                     "(baseline stopped, no tracks: %.2f us = %.3f %%; ratio %.1f)\n",
                     full.tracks, which >= 4 ? ", meter reader running" : "", full.perBlockSeconds * 1e6,
                     100.0 * full.perBlockSeconds / budgetSeconds, full.worstBlockSeconds * 1e6,
                     100.0 * full.worstBlockSeconds / budgetSeconds, base.perBlockSeconds * 1e6,
                     100.0 * base.perBlockSeconds / budgetSeconds, full.perBlockSeconds / base.perBlockSeconds);
    }

    // The rows with their goals.
    const auto percent = [] (double seconds) { return 100.0 * seconds / budgetSeconds; };
    const auto verdict = [] (bool met) { return met ? "met" : "NOT MET"; };
    const auto& t32 = results[2];
    const auto& t64 = results[3];
    if (t32.perBlockSeconds > 0.0 && t64.perBlockSeconds > 0.0)
    {
        std::printf ("\n  %-62s %7s  %s\n", "row", "now", "goal");
        std::printf ("  %-62s %6.2f %%  <= 8 %% (%s); warm pass %.2f %%\n", "audio callback, 32 built-in-synth tracks, first (cold) pass",
                     percent (t32.perBlockSeconds), verdict (percent (t32.perBlockSeconds) <= 8.0), percent (t32.warmPerBlockSeconds));
        std::printf ("  %-62s %6.2f %%  <= 16 %% (%s); warm pass %.2f %%\n", "same, 64 tracks, first pass",
                     percent (t64.perBlockSeconds), verdict (percent (t64.perBlockSeconds) <= 16.0), percent (t64.warmPerBlockSeconds));
        const auto ratio = t64.perBlockSeconds / t32.perBlockSeconds;
        std::printf ("  %-62s %7.3f  <= 2.1 (%s); warm passes %.3f\n", "64 tracks / 32 tracks, first passes", ratio, verdict (ratio <= 2.1),
                     t32.warmPerBlockSeconds > 0.0 ? t64.warmPerBlockSeconds / t32.warmPerBlockSeconds : 0.0);
    }

    // The worst block of the 32- and 64-track rounds, without and with the meter reader.
    std::printf ("\n  The 32- and 64-track rounds ran at %s.\n",
                 raisedPriority == 2 ? "real-time priority" : raisedPriority == 1 ? "nice -20 (real-time priority refused)"
                                                                                  : "normal priority (the system refused higher ones)");
    const auto worstOf = [] (int first) { return std::max (results[first].worstBlockSeconds, results[first + 1].worstBlockSeconds); };
    if (t32.perBlockSeconds > 0.0 && results[4].perBlockSeconds > 0.0)
        std::printf ("  %-62s %6.2f %%  without the reader %.2f %% (%.2f us / %.2f us; ratio %.2f)\n",
                     "worst block, 32 and 64 tracks, meter reader running", percent (worstOf (4)), percent (worstOf (2)),
                     worstOf (4) * 1e6, worstOf (2) * 1e6, worstOf (2) > 0.0 ? worstOf (4) / worstOf (2) : 0.0);
    return 0;
}
