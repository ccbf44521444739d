#pragma once

// The engine set-up the device-callback benchmarks share: songs made of the template song's tracks
// repeated, their built-in-synth processors, and a fresh engine pulled from a headless device at
// 48 kHz in 128-sample blocks.

#include "BenchSongs.h"
#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace velmora::bench
{
constexpr double engineSampleRate = 48000.0;
constexpr int engineBlockSize = 128;
constexpr double engineBudgetSeconds = engineBlockSize / engineSampleRate;

// CPU seconds the calling thread has used.
inline double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

// numTracks of the template song's tracks, repeated in order with ids and names of their own, each
// shaped by shape (track, index) if given; 0 tracks gives an empty song.
inline MusicProject repeatedTemplateSong (int numTracks, const std::function<void (Track&, int)>& shape = {})
{
    MusicProject project;
    if (numTracks == 0)
    {
        project.clear();
        return project;
    }

    const auto templateTracks = project.tracks;
    project.tracks.clear();
    for (int t = 0; t < numTracks; ++t)
    {
        auto track = templateTracks[(size_t) t % templateTracks.size()];
        track.id = createProjectId();
        track.name << " " << t;
        if (shape)
            shape (track, t);
        project.tracks.push_back (std::move (track));
    }
    project.tabs.clear();
    project.normaliseTabs();
    return project;
}

// Replaces the track's clips with `clips` 1-bar clips in a row, each of notesPerClip random notes.
inline void fillOneBarClips (Track& track, int clips, int notesPerClip, std::mt19937& rng)
{
    track.clips.clear();
    for (int c = 0; c < clips; ++c)
    {
        MidiClip clip;
        clip.id = createProjectId();
        clip.startTick = c * 1920;
        clip.lengthTick = 1920;
        auto& list = clip.notes.edit();
        for (int n = 0; n < notesPerClip; ++n)
            list.push_back (randomNote (rng));
        track.clips.push_back (std::move (clip));
    }
}

// One processor per track with its volume, pan, effects and built-in synth program.
inline std::vector<std::unique_ptr<TrackProcessor>> makeProcessors (const MusicProject& project)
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

// A fresh engine with the song loaded and its device started, as opening the song does; the
// transport is left stopped.
struct EngineRun
{
    explicit EngineRun (MusicProject song) : project (std::move (song))
    {
        scheduler.setTransportClock (&transport);
        engine.transport = &transport;
        engine.midiOutputScheduler = &scheduler;
        engine.setProject (project);
        if (! project.tracks.empty())
            engine.installTrackProcessors (makeProcessors (project));
        engine.audioDeviceAboutToStart (&device);
    }

    // One device callback into out.
    void callback()
    {
        float* channels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, engineBlockSize, {});
    }

    // CPU seconds of `blocks` callbacks; the longest block's wall-clock time goes to worstBlockSeconds.
    double run (long blocks)
    {
        float sink = 0.0f;
        const auto start = threadCpuSeconds();
        for (long b = 0; b < blocks; ++b)
        {
            const auto blockStart = std::chrono::steady_clock::now();
            callback();
            worstBlockSeconds = std::max (worstBlockSeconds,
                                          std::chrono::duration<double> (std::chrono::steady_clock::now() - blockStart).count());
            sink += out.getSample (0, 0);
        }
        const auto seconds = threadCpuSeconds() - start;
        benchmark::DoNotOptimize (sink);
        return seconds;
    }

    MusicProject project;
    TransportState transport;
    MidiOutputScheduler scheduler;
    HeadlessAudioDevice device { "Benchmark", "Test", engineSampleRate, engineBlockSize };
    AudioEngine engine { false };
    juce::AudioBuffer<float> out { 2, engineBlockSize };
    double worstBlockSeconds = 0.0;
};
} // namespace velmora::bench
