// Track processors rendering their built-in synth with 16 sounding voices and all four built-in
// effects on (EQ, compressor, delay, reverb) at 48 kHz in 128-sample blocks, as the audio callback
// drives them: renderInstrument, then processEffects. Reports the CPU time of one block as a
// fraction of the block's real-time budget for one, 32 and 64 tracks, and the ratio to a
// baseline: the same processors with no notes and every effect off (the fixed per-block cost).
// The 64-track cost over the 32-track cost shows whether the cost per track stays flat.

#include "BenchSupport.h"
#include "audio/TrackProcessor.h"

#include <benchmark/benchmark.h>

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

Result results[5];

// which: 0 baseline 1 track, 1 loaded 1 track, 2 baseline 64 tracks, 3 loaded 64 tracks,
// 4 loaded 32 tracks.
void renderTracks (benchmark::State& state, int which)
{
    const auto loaded = which == 4 || (which % 2) == 1;
    const auto numTracks = which < 2 ? 1 : which == 4 ? 32 : 64;

    std::vector<std::unique_ptr<TrackProcessor>> processors;
    for (int t = 0; t < numTracks; ++t)
        processors.push_back (makeProcessor (loaded, t));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer noteOns, empty;
    for (int v = 0; v < numVoices; ++v)
        noteOns.addEvent (juce::MidiMessage::noteOn (1, 48 + v * 2, 0.7f), v);
    if (loaded)
        for (auto& p : processors)
        {
            buffer.clear();
            p->renderInstrument (buffer, noteOns);
        }

    double seconds = 0.0;
    long blocks = 0;
    float sink = 0.0f;

    for (auto _ : state)
    {
        const auto start = threadCpuSeconds();
        for (long b = 0; b < blocksPerRun; ++b)
        {
            for (auto& p : processors)
            {
                buffer.clear();
                p->renderInstrument (buffer, empty);
                p->processEffects (buffer);
                sink += buffer.getSample (0, 0);
            }
        }
        seconds += threadCpuSeconds() - start;
        blocks += blocksPerRun;
    }

    benchmark::DoNotOptimize (sink);
    results[which] = { seconds / (double) blocks, numTracks };
    state.counters["us_per_block"] = results[which].perBlockSeconds * 1e6;
    state.counters["budget_fraction"] = results[which].perBlockSeconds / budgetSeconds;
}

BENCHMARK_CAPTURE (renderTracks, baseline_1_track_idle, 0)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderTracks, synth16_all_effects_1_track, 1)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderTracks, baseline_64_tracks_idle, 2)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderTracks, synth16_all_effects_64_tracks, 3)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderTracks, synth16_all_effects_32_tracks, 4)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (! velmora::bench::runRegisteredBenchmarks (argc, argv))
        return 1;

    std::printf ("\nTrack processor, built-in synth with %d voices and EQ, compressor, delay and reverb on,\n"
                 "%d-sample blocks at %.0f Hz (budget %.1f us per block), CPU time of the rendering thread\n",
                 numVoices, blockSize, sampleRate, budgetSeconds * 1e6);

    for (int pair = 0; pair < 2; ++pair)
    {
        const auto& base = results[pair * 2];
        const auto& full = results[pair * 2 + 1];
        if (base.perBlockSeconds <= 0.0 || full.perBlockSeconds <= 0.0)
            continue;
        std::printf ("  %2d track(s): %8.2f us per block = %6.2f %% of the budget (baseline idle: %.2f us = %.3f %%; ratio %.1f)\n",
                     full.tracks, full.perBlockSeconds * 1e6, 100.0 * full.perBlockSeconds / budgetSeconds,
                     base.perBlockSeconds * 1e6, 100.0 * base.perBlockSeconds / budgetSeconds,
                     full.perBlockSeconds / base.perBlockSeconds);
    }

    const auto percent = [] (double seconds) { return 100.0 * seconds / budgetSeconds; };
    const auto& t32 = results[4];
    const auto& t64 = results[3];
    if (t32.perBlockSeconds > 0.0 && t64.perBlockSeconds > 0.0)
    {
        const auto now = percent (t64.perBlockSeconds);
        const auto ratio = t64.perBlockSeconds / t32.perBlockSeconds;
        std::printf ("\n  %-62s %7s  %s\n", "row", "now", "goal");
        std::printf ("  %-62s %6.2f %%  <= 40 %% (%s)\n", "track processors, EQ, compressor, delay and reverb on, 64 tracks",
                     now, now <= 40.0 ? "met" : "NOT MET");
        std::printf ("  %-62s %7.3f  <= 2.1 (%s); 32 tracks %.2f %%\n", "64 tracks / 32 tracks", ratio, ratio <= 2.1 ? "met" : "NOT MET",
                     percent (t32.perBlockSeconds));
    }
    return 0;
}
