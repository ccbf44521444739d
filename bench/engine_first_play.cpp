// The first seconds of Play of a 64-track song with every track effect on (EQ, compressor, delay,
// reverb; the template song's tracks repeated, each with 1-bar clips of 16 notes): a fresh engine
// is loaded, started on a headless device at 48 kHz in 128-sample blocks and plays its first 10 s;
// every block whose wall-clock time exceeds the block's real-time budget (2.67 ms) is counted, and
// apart from those, the blocks whose CPU time on the calling thread does (so that a busy machine's
// preemption shows as the difference), and the page faults the calling thread takes in the callbacks.
// The anchor, measured on the same engine in the same round, is the next 10 s of play, when
// everything the effects use has been touched. Rounds alternate which of two fresh engines plays
// first. Goal: no block over budget in the first 10 s.

#include "EngineBench.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <vector>

using namespace velmora::bench;

namespace
{
constexpr double budgetSeconds = engineBudgetSeconds;
constexpr int numTracks = 64;
constexpr long blocksPer10s = 3750;
constexpr int rounds = 3;

MusicProject makeSong()
{
    std::mt19937 rng (5);
    return repeatedTemplateSong (numTracks, [&rng] (Track& track, int t) {
        track.eq.eqEnabled = true;
        track.eq.midGainDb = 2.0f;
        track.comp.enabled = true;
        track.delay.enabled = true;
        track.delay.timeMs = 200.0f + (float) (t % 8) * 40.0f;
        track.reverb.enabled = true;
        fillOneBarClips (track, 16, 16, rng);
    });
}

struct Count
{
    int over = 0;
    int cpuOver = 0;
    double slowestMs = 0.0;
    long faults = 0; // page faults of the calling thread during the callbacks
};

long threadPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// A fresh engine with the song loaded and started, as opening the song and pressing Play does.
struct FirstPlay
{
    explicit FirstPlay (const MusicProject& song) : run (song) { run.transport.play(); }

    Count play (long blocks)
    {
        Count count;
        float sink = 0.0f;
        for (long b = 0; b < blocks; ++b)
        {
            const auto cpuStart = threadCpuSeconds();
            const auto faultsBefore = threadPageFaults();
            const auto start = std::chrono::steady_clock::now();
            run.callback();
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            count.faults += threadPageFaults() - faultsBefore;
            count.cpuOver += threadCpuSeconds() - cpuStart > budgetSeconds ? 1 : 0;
            sink += run.out.getSample (0, 0);
            count.over += seconds > budgetSeconds ? 1 : 0;
            count.slowestMs = std::max (count.slowestMs, seconds * 1e3);
        }
        benchmark::DoNotOptimize (sink);
        return count;
    }

    EngineRun run;
};
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto song = makeSong();

    std::vector<int> firstOver, laterOver, firstCpuOver, laterCpuOver, firstFaults, laterFaults;
    std::vector<double> firstSlowest, laterSlowest;
    for (int round = 0; round < rounds; ++round)
    {
        // Two engines loaded before either plays, so that the first one's Play is not helped by
        // the load of the second; the order alternates.
        auto a = std::make_unique<FirstPlay> (song);
        auto b = std::make_unique<FirstPlay> (song);
        for (auto* run : round % 2 == 0 ? std::vector<FirstPlay*> { a.get(), b.get() } : std::vector<FirstPlay*> { b.get(), a.get() })
        {
            const auto first = run->play (blocksPer10s);
            const auto later = run->play (blocksPer10s);
            firstOver.push_back (first.over);
            firstCpuOver.push_back (first.cpuOver);
            laterCpuOver.push_back (later.cpuOver);
            firstSlowest.push_back (first.slowestMs);
            laterOver.push_back (later.over);
            laterSlowest.push_back (later.slowestMs);
            firstFaults.push_back ((int) first.faults);
            laterFaults.push_back ((int) later.faults);
        }
    }

    const auto stats = [] (std::vector<double> v) {
        std::sort (v.begin(), v.end());
        return std::vector<double> { v.front(), v[v.size() / 2], v.back() };
    };
    const auto asDoubles = [] (const std::vector<int>& v) { return std::vector<double> (v.begin(), v.end()); };
    const auto fo = stats (asDoubles (firstOver)), lo = stats (asDoubles (laterOver));
    const auto fs = stats (firstSlowest), ls = stats (laterSlowest);
    const auto fc = stats (asDoubles (firstCpuOver)), lc = stats (asDoubles (laterCpuOver));
    const auto ff = stats (asDoubles (firstFaults)), lf = stats (asDoubles (laterFaults));

    std::printf ("First Play of a 64-track song with every track effect on, %d-sample blocks at %.0f Hz (budget %.2f ms), %zu engines\n",
                 engineBlockSize, engineSampleRate, budgetSeconds * 1e3, firstOver.size());
    std::printf ("  blocks over budget, first 10 s:               %.0f / %.0f / %.0f (min / median / max); slowest block %.2f / %.2f / %.2f ms\n",
                 fo[0], fo[1], fo[2], fs[0], fs[1], fs[2]);
    std::printf ("  anchor: blocks over budget, the next 10 s:    %.0f / %.0f / %.0f; slowest block %.2f / %.2f / %.2f ms\n",
                 lo[0], lo[1], lo[2], ls[0], ls[1], ls[2]);
    std::printf ("  blocks whose CPU time is over budget: first 10 s %.0f / %.0f / %.0f, the next 10 s %.0f / %.0f / %.0f\n", fc[0],
                 fc[1], fc[2], lc[0], lc[1], lc[2]);
    std::printf ("  page faults in the callbacks: first 10 s %.0f / %.0f / %.0f, the next 10 s %.0f / %.0f / %.0f\n", ff[0], ff[1],
                 ff[2], lf[0], lf[1], lf[2]);
    std::printf ("  goal: no block over budget in the first 10 s: %s\n", fo[2] == 0.0 ? "met" : "NOT MET");
    return 0;
}
