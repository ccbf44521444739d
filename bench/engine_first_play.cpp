// The first seconds of Play of a 64-track song with every track effect on (EQ, compressor, delay,
// reverb; the template song's tracks repeated, each with 1-bar clips of 16 notes): a fresh engine
// is loaded, started on a headless device at 48 kHz in 128-sample blocks and plays its first 10 s;
// every block whose wall-clock time exceeds the block's real-time budget (2.67 ms) is counted, and
// apart from those, the blocks whose CPU time on the calling thread does (so that a busy machine's
// preemption shows as the difference).
// The anchor, measured on the same engine in the same round, is the next 10 s of play, when
// everything the effects use has been touched. Rounds alternate which of two fresh engines plays
// first. Goal: no block over budget in the first 10 s.

#include "BenchSongs.h"
#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr double budgetSeconds = blockSize / sampleRate;
constexpr int numTracks = 64;
constexpr long blocksPer10s = 3750;
constexpr int rounds = 3;

MusicProject makeSong()
{
    MusicProject project;
    std::mt19937 rng (5);
    const auto templateTracks = project.tracks;
    project.tracks.clear();
    for (int t = 0; t < numTracks; ++t)
    {
        auto track = templateTracks[(size_t) t % templateTracks.size()];
        track.id = createProjectId();
        track.name << " " << t;
        track.eq.eqEnabled = true;
        track.eq.midGainDb = 2.0f;
        track.comp.enabled = true;
        track.delay.enabled = true;
        track.delay.timeMs = 200.0f + (float) (t % 8) * 40.0f;
        track.reverb.enabled = true;
        track.clips.clear();
        for (int c = 0; c < 16; ++c)
        {
            MidiClip clip;
            clip.id = createProjectId();
            clip.startTick = c * 1920;
            clip.lengthTick = 1920;
            auto& list = clip.notes.edit();
            for (int n = 0; n < 16; ++n)
                list.push_back (velmora::bench::randomNote (rng));
            track.clips.push_back (std::move (clip));
        }
        project.tracks.push_back (std::move (track));
    }
    project.tabs.clear();
    project.normaliseTabs();
    return project;
}

std::vector<std::unique_ptr<TrackProcessor>> makeProcessors (const MusicProject& project)
{
    std::vector<std::unique_ptr<TrackProcessor>> processors;
    for (const auto& track : project.tracks)
    {
        auto processor = std::make_unique<TrackProcessor>();
        processor->trackId = track.id;
        processor->volume = track.volume;
        processor->pan = track.pan;
        processor->setEqSettings (track.eq);
        processor->setCompressorSettings (track.comp);
        processor->setDelaySettings (track.delay);
        processor->setReverbSettings (track.reverb);
        if (track.role == "drums" || track.instrument.midiChannel == 10)
            processor->setBuiltInProgram (128);
        else if (track.instrument.gmProgram >= 0)
            processor->setBuiltInProgram (track.instrument.gmProgram);
        processors.push_back (std::move (processor));
    }
    return processors;
}

struct Count
{
    int over = 0;
    int cpuOver = 0;
    double slowestMs = 0.0;
};

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

// A fresh engine with the song loaded and started, as opening the song and pressing Play does.
struct EngineRun
{
    explicit EngineRun (const MusicProject& song) : project (song)
    {
        scheduler.setTransportClock (&transport);
        engine.transport = &transport;
        engine.midiOutputScheduler = &scheduler;
        engine.setProject (project);
        engine.installTrackProcessors (makeProcessors (project));
        engine.audioDeviceAboutToStart (&device);
        transport.play();
    }

    Count play (long blocks)
    {
        float* channels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
        Count count;
        float sink = 0.0f;
        for (long b = 0; b < blocks; ++b)
        {
            const auto cpuStart = threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, blockSize, {});
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            count.cpuOver += threadCpuSeconds() - cpuStart > budgetSeconds ? 1 : 0;
            sink += out.getSample (0, 0);
            count.over += seconds > budgetSeconds ? 1 : 0;
            count.slowestMs = std::max (count.slowestMs, seconds * 1e3);
        }
        benchmark::DoNotOptimize (sink);
        return count;
    }

    MusicProject project;
    TransportState transport;
    MidiOutputScheduler scheduler;
    HeadlessAudioDevice device { "Benchmark", "Test", sampleRate, blockSize };
    AudioEngine engine { false };
    juce::AudioBuffer<float> out { 2, blockSize };
};
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto song = makeSong();

    std::vector<int> firstOver, laterOver, firstCpuOver, laterCpuOver;
    std::vector<double> firstSlowest, laterSlowest;
    for (int round = 0; round < rounds; ++round)
    {
        // Two engines loaded before either plays, so that the first one's Play is not helped by
        // the load of the second; the order alternates.
        auto a = std::make_unique<EngineRun> (song);
        auto b = std::make_unique<EngineRun> (song);
        for (auto* run : round % 2 == 0 ? std::vector<EngineRun*> { a.get(), b.get() } : std::vector<EngineRun*> { b.get(), a.get() })
        {
            const auto first = run->play (blocksPer10s);
            const auto later = run->play (blocksPer10s);
            firstOver.push_back (first.over);
            firstCpuOver.push_back (first.cpuOver);
            laterCpuOver.push_back (later.cpuOver);
            firstSlowest.push_back (first.slowestMs);
            laterOver.push_back (later.over);
            laterSlowest.push_back (later.slowestMs);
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

    std::printf ("First Play of a 64-track song with every track effect on, %d-sample blocks at %.0f Hz (budget %.2f ms), %zu engines\n",
                 blockSize, sampleRate, budgetSeconds * 1e3, firstOver.size());
    std::printf ("  blocks over budget, first 10 s:               %.0f / %.0f / %.0f (min / median / max); slowest block %.2f / %.2f / %.2f ms\n",
                 fo[0], fo[1], fo[2], fs[0], fs[1], fs[2]);
    std::printf ("  anchor: blocks over budget, the next 10 s:    %.0f / %.0f / %.0f; slowest block %.2f / %.2f / %.2f ms\n",
                 lo[0], lo[1], lo[2], ls[0], ls[1], ls[2]);
    std::printf ("  blocks whose CPU time is over budget: first 10 s %.0f / %.0f / %.0f, the next 10 s %.0f / %.0f / %.0f\n", fc[0],
                 fc[1], fc[2], lc[0], lc[1], lc[2]);
    std::printf ("  goal: no block over budget in the first 10 s: %s\n", fo[2] == 0.0 ? "met" : "NOT MET");
    return 0;
}
