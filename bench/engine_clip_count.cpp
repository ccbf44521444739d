// The engine's device callback against the song's clip count at equal note density: 64 tracks
// (the template song's tracks repeated, with their built-in synths and effects) of 1-bar clips of
// 16 notes, 50 000, 200 000 and 400 000 notes in all (3 125, 12 500 and 25 000 clips; the longer
// songs are longer, not denser). Each song plays its first 10 s from the start at 48 kHz in
// 128-sample blocks on a fresh engine; the anchor, measured in the same rounds, is the same
// callback stopped with no tracks. The songs take turns in rounds of 1 s whose order alternates.
// Reports the CPU time of a block as a share of its real-time budget. Goal: <= 12 % at 400 000
// notes, and the 400 000-note song about as costly as the 50 000-note one.

#include "BenchSongs.h"
#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <algorithm>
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
constexpr int notesPerClip = 16;
constexpr int noteCounts[] { 50000, 200000, 400000 };
constexpr int numSongs = (int) std::size (noteCounts);
constexpr int rounds = 10;
constexpr long blocksPerRound = 375; // 1 s

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

MusicProject makeSong (int notes)
{
    MusicProject project;
    if (notes == 0)
    {
        project.clear();
        return project;
    }

    std::mt19937 rng ((unsigned) notes);
    const auto templateTracks = project.tracks;
    const int clipsPerTrack = notes / (numTracks * notesPerClip);
    project.tracks.clear();
    for (int t = 0; t < numTracks; ++t)
    {
        auto track = templateTracks[(size_t) t % templateTracks.size()];
        track.id = createProjectId();
        track.name << " " << t;
        track.clips.clear();
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.id = createProjectId();
            clip.startTick = c * 1920;
            clip.lengthTick = 1920;
            auto& list = clip.notes.edit();
            for (int n = 0; n < notesPerClip; ++n)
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

struct EngineRun
{
    explicit EngineRun (MusicProject song) : project (std::move (song))
    {
        scheduler.setTransportClock (&transport);
        engine.transport = &transport;
        engine.midiOutputScheduler = &scheduler;
        engine.setProject (project);
        if (! project.tracks.empty())
        {
            engine.installTrackProcessors (makeProcessors (project));
            transport.play();
        }
        engine.audioDeviceAboutToStart (&device);
    }

    double run (long blocks)
    {
        float* channels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
        float sink = 0.0f;
        const auto start = threadCpuSeconds();
        for (long b = 0; b < blocks; ++b)
        {
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, blockSize, {});
            sink += out.getSample (0, 0);
        }
        const auto seconds = threadCpuSeconds() - start;
        benchmark::DoNotOptimize (sink);
        return seconds;
    }

    MusicProject project;
    TransportState transport;
    MidiOutputScheduler scheduler;
    HeadlessAudioDevice device { "Benchmark", "Test", sampleRate, blockSize };
    AudioEngine engine { false };
    juce::AudioBuffer<float> out { 2, blockSize };
};

struct Figures
{
    std::vector<double> values;
    double at (double q) const
    {
        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[(size_t) (q * (double) (sorted.size() - 1) + 0.5)];
    }
};
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;

    EngineRun anchor (makeSong (0));
    std::vector<std::unique_ptr<EngineRun>> songs;
    for (const auto notes : noteCounts)
        songs.push_back (std::make_unique<EngineRun> (makeSong (notes)));

    Figures anchorShare, share[numSongs], ratio[numSongs];
    for (int round = 0; round < rounds; ++round)
    {
        const auto base = anchor.run (blocksPerRound) / (double) blocksPerRound;
        anchorShare.values.push_back (base / budgetSeconds);
        for (int k = 0; k < numSongs; ++k)
        {
            const auto s = round % 2 == 0 ? k : numSongs - 1 - k;
            const auto perBlock = songs[(size_t) s]->run (blocksPerRound) / (double) blocksPerRound;
            share[s].values.push_back (perBlock / budgetSeconds);
            ratio[s].values.push_back (perBlock / base);
        }
    }

    std::printf ("Engine callback, 64 tracks of 1-bar clips, first 10 s of play, %d-sample blocks at %.0f Hz (min / median / max of %d rounds)\n",
                 blockSize, sampleRate, rounds);
    std::printf ("  anchor (stopped, no tracks): %.3f / %.3f / %.3f %% of the budget\n", 100.0 * anchorShare.at (0),
                 100.0 * anchorShare.at (0.5), 100.0 * anchorShare.at (1));
    for (int s = 0; s < numSongs; ++s)
    {
        const auto clips = (int) songs[(size_t) s]->project.tracks.size() * (int) songs[(size_t) s]->project.tracks[0].clips.size();
        std::printf ("  %6d notes (%5d clips): %6.2f / %6.2f / %6.2f %% of the budget = %6.1f / %6.1f / %6.1f x anchor\n", noteCounts[s],
                     clips, 100.0 * share[s].at (0), 100.0 * share[s].at (0.5), 100.0 * share[s].at (1), ratio[s].at (0),
                     ratio[s].at (0.5), ratio[s].at (1));
    }
    const auto largest = 100.0 * share[numSongs - 1].at (0.5);
    std::printf ("  400 000 notes: %.2f %% (goal <= 12: %s); 400 000 / 50 000 notes (medians of the anchor ratios): %.3f\n", largest,
                 largest <= 12.0 ? "met" : "NOT MET", ratio[numSongs - 1].at (0.5) / ratio[0].at (0.5));
    return 0;
}
