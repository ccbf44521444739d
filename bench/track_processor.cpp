// Track processors rendering their built-in synth with 16 sounding voices and all four built-in
// effects on (EQ, compressor, delay, reverb) at 48 kHz in 128-sample blocks, as the audio callback
// drives them: renderInstrument, then processEffects. Reports the CPU time of one block as a
// fraction of the block's real-time budget for one, 32 and 64 tracks, and the ratio to a
// baseline: the same processors with no notes and every effect off (the fixed per-block cost).
// The 64-track cost over the 32-track cost shows whether the cost per track stays flat.

#include "BenchSupport.h"
#include "audio/TrackProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr int numVoices = 16;
constexpr long blocksPerRun = 3750; // 10 s of audio
constexpr double budgetSeconds = blockSize / sampleRate;
constexpr int scalingRounds = 10;
constexpr long blocksPerRound = blocksPerRun / scalingRounds;

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

std::unique_ptr<TrackProcessor> makeProcessor (bool loaded, int index)
{
    auto processor = std::make_unique<TrackProcessor>();
    processor->prepareToPlay (sampleRate, blockSize);
    processor->volume = 0.8f;
    processor->pan = 0.2f;
    processor->setBuiltInProgram (40 + (index % 3) * 8); // sustaining families: the voices never end

    if (loaded)
    {
        EqSettings eq;
        eq.eqEnabled = true;
        eq.lowGainDb = 3.0f;
        eq.midGainDb = -2.0f;
        eq.highGainDb = 4.0f;
        processor->setEqSettings (eq);

        CompressorSettings comp;
        comp.enabled = true;
        comp.thresholdDb = -18.0f;
        comp.makeupGainDb = 3.0f;
        processor->setCompressorSettings (comp);

        DelaySettings delay;
        delay.enabled = true;
        delay.timeMs = 375.0f;
        processor->setDelaySettings (delay);

        ReverbSettings reverb;
        reverb.enabled = true;
        reverb.mix = 0.25f;
        processor->setReverbSettings (reverb);
    }
    return processor;
}

struct Result
{
    double perBlockSeconds = 0.0;
    int tracks = 0;
};

Result results[3];

using Processors = std::vector<std::unique_ptr<TrackProcessor>>;

Processors makeProcessors (bool loaded, int numTracks)
{
    Processors processors;
    for (int t = 0; t < numTracks; ++t)
        processors.push_back (makeProcessor (loaded, t));

    if (loaded)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer noteOns;
        for (int v = 0; v < numVoices; ++v)
            noteOns.addEvent (juce::MidiMessage::noteOn (1, 48 + v * 2, 0.7f), v);
        for (auto& p : processors)
        {
            buffer.clear();
            p->renderInstrument (buffer, noteOns);
        }
    }
    return processors;
}

// CPU seconds of `blocks` blocks of every processor, as the callback drives them.
double renderBlocks (Processors& processors, long blocks)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer empty;
    float sink = 0.0f;
    const auto start = threadCpuSeconds();
    for (long b = 0; b < blocks; ++b)
    {
        for (auto& p : processors)
        {
            buffer.clear();
            p->renderInstrument (buffer, empty);
            p->processEffects (buffer);
            sink += buffer.getSample (0, 0);
        }
    }
    const auto seconds = threadCpuSeconds() - start;
    benchmark::DoNotOptimize (sink);
    return seconds;
}

// which: 0 baseline 1 track, 1 loaded 1 track, 2 baseline 64 tracks.
void renderTracks (benchmark::State& state, int which)
{
    const auto loaded = which == 1;
    const auto numTracks = which < 2 ? 1 : 64;
    auto processors = makeProcessors (loaded, numTracks);

    double seconds = 0.0;
    long blocks = 0;
    for (auto _ : state)
    {
        seconds += renderBlocks (processors, blocksPerRun);
        blocks += blocksPerRun;
    }

    results[which] = { seconds / (double) blocks, numTracks };
    state.counters["us_per_block"] = results[which].perBlockSeconds * 1e6;
    state.counters["budget_fraction"] = results[which].perBlockSeconds / budgetSeconds;
}

BENCHMARK_CAPTURE (renderTracks, baseline_1_track_idle, 0)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderTracks, synth16_all_effects_1_track, 1)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderTracks, baseline_64_tracks_idle, 2)->Iterations (1)->Unit (benchmark::kMillisecond);

// The 32- and 64-track loads play 10 s of audio each in rounds that alternate between them
// (32, 64, 64, 32, ...), so that a change in the machine's speed during the run falls on both.
struct Scaling
{
    double seconds32 = 0.0, seconds64 = 0.0;
    std::vector<double> roundRatios;
};

Scaling measureScaling()
{
    auto tracks32 = makeProcessors (true, 32);
    auto tracks64 = makeProcessors (true, 64);

    Scaling scaling;
    for (int round = 0; round < scalingRounds; ++round)
    {
        double t32 = 0.0, t64 = 0.0;
        if (round % 2 == 0)
        {
            t32 = renderBlocks (tracks32, blocksPerRound);
            t64 = renderBlocks (tracks64, blocksPerRound);
        }
        else
        {
            t64 = renderBlocks (tracks64, blocksPerRound);
            t32 = renderBlocks (tracks32, blocksPerRound);
        }
        scaling.seconds32 += t32;
        scaling.seconds64 += t64;
        scaling.roundRatios.push_back (t64 / t32);
    }
    return scaling;
}
} // namespace

int main (int argc, char** argv)
{
    if (! velmora::bench::runRegisteredBenchmarks (argc, argv))
        return 1;

    auto scaling = measureScaling();
    const auto blocks = (double) (blocksPerRound * scalingRounds);
    const auto perBlock32 = scaling.seconds32 / blocks, perBlock64 = scaling.seconds64 / blocks;

    std::printf ("\nTrack processor, built-in synth with %d voices and EQ, compressor, delay and reverb on,\n"
                 "%d-sample blocks at %.0f Hz (budget %.1f us per block), CPU time of the rendering thread\n",
                 numVoices, blockSize, sampleRate, budgetSeconds * 1e6);

    const auto percent = [] (double seconds) { return 100.0 * seconds / budgetSeconds; };
    const auto line = [&] (const Result& full, const Result& base)
    {
        if (base.perBlockSeconds <= 0.0 || full.perBlockSeconds <= 0.0)
            return;
        std::printf ("  %2d track(s): %8.2f us per block = %6.2f %% of the budget (baseline idle: %.2f us = %.3f %%; ratio %.1f)\n",
                     full.tracks, full.perBlockSeconds * 1e6, percent (full.perBlockSeconds), base.perBlockSeconds * 1e6,
                     percent (base.perBlockSeconds), full.perBlockSeconds / base.perBlockSeconds);
    };
    line (results[1], results[0]);
    line ({ perBlock64, 64 }, results[2]);

    auto ratios = scaling.roundRatios;
    std::sort (ratios.begin(), ratios.end());
    const auto ratio = perBlock64 / perBlock32;
    const auto now = percent (perBlock64);
    std::printf ("\n  %-62s %7s  %s\n", "row", "now", "goal");
    std::printf ("  %-62s %6.2f %%  <= 40 %% (%s)\n", "track processors, EQ, compressor, delay and reverb on, 64 tracks",
                 now, now <= 40.0 ? "met" : "NOT MET");
    std::printf ("  %-62s %7.3f  <= 2.1 (%s); 32 tracks %.2f %%; %zu alternating rounds %.3f..%.3f, median %.3f\n",
                 "64 tracks / 32 tracks", ratio, ratio <= 2.1 ? "met" : "NOT MET", percent (perBlock32), ratios.size(),
                 ratios.front(), ratios.back(), ratios[ratios.size() / 2]);
    return 0;
}
