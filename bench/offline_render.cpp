// Offline render of a General MIDI song against FluidSynth. A three-minute song of 16 built-in
// synth tracks (15 instruments and a drum kit on channel 10) is built in code and written as a
// standard MIDI file; in the same run it is rendered at 48 kHz by our offline renderer and by
// `fluidsynth -F out.wav -r 48000 -ni FluidR3_GM.sf2 song.mid` (the baseline). Reports both
// real-time factors (render time / audio time) and the ratio ours / FluidSynth (goal: below 1).

#include "BenchSupport.h"
#include "export/AudioExportSettings.h"
#include "export/OfflineRenderer.h"
#include "model/MusicProject.h"

#include <benchmark/benchmark.h>

#include <JuceHeader.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int ppq = 480;
constexpr float tempo = 120.0f;
constexpr int bars = 90; // 90 bars of 4/4 at 120 BPM = 180 s
constexpr int barTicks = 4 * ppq;
const char* const soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

juce::File workFolder;
double ourSeconds = 0.0, ourAudioSeconds = 0.0;
double fluidSeconds = 0.0, fluidAudioSeconds = 0.0;
long noteCount = 0;

void addNote (MidiClip& clip, int tick, int length, int pitch, int velocity)
{
    Note note;
    note.pitch = pitch;
    note.startTick = tick;
    note.durationTick = length;
    note.velocity = velocity;
    clip.notes.push_back (note);
}

// Melodic parts: bass, chords, pads, leads and counter-lines with their own rhythm and range.
MusicProject makeSong()
{
    MusicProject song;
    noteCount = 0;
    song.tracks.clear();
    song.tabs.clear();
    song.ppq = ppq;
    song.tempoBpm = tempo;
    std::mt19937 rng (7);

    const int programs[15] { 0, 33, 48, 24, 73, 40, 56, 81, 4, 19, 89, 11, 61, 71, 52 };
    const int channels[15] { 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16 };
    const int chordRoots[4] { 0, 5, 7, 9 };

    for (int t = 0; t < 15; ++t)
    {
        Track track;
        track.name = "Part " + juce::String (t + 1);
        track.instrument = MusicInstrument::builtinSynth (programs[t]);
        track.instrument.midiChannel = channels[t];
        MidiClip clip;
        clip.lengthTick = bars * barTicks;
        const int step = (t % 3 == 0) ? ppq / 2 : (t % 3 == 1 ? ppq : 2 * ppq); // eighths, quarters, halves
        const int base = (t == 1) ? 36 : 48 + 12 * (t % 3);
        for (int tick = 0; tick < bars * barTicks; tick += step)
        {
            const auto root = chordRoots[(tick / barTicks) % 4];
            const auto voices = (t == 2 || t == 7 || t == 14) ? 3 : 1; // chord parts
            for (int v = 0; v < voices; ++v)
                addNote (clip, tick, step - 10, base + root + (v * 4 + (int) (rng() % 3) * 2) % 12, 60 + (int) (rng() % 50));
        }
        track.clips.push_back (std::move (clip));
        song.tracks.push_back (std::move (track));
    }

    Track drums;
    drums.name = "Drums";
    drums.role = "drums";
    drums.instrument = MusicInstrument::gmDrums();
    MidiClip beat;
    beat.lengthTick = bars * barTicks;
    for (int tick = 0; tick < bars * barTicks; tick += ppq / 2)
    {
        const auto beatInBar = (tick % barTicks) / ppq;
        addNote (beat, tick, 60, 42, 70 + (int) (rng() % 30));           // closed hi-hat on every eighth
        if (tick % ppq == 0 && (beatInBar == 0 || beatInBar == 2))
            addNote (beat, tick, 60, 36, 110);                               // kick
        if (tick % ppq == 0 && (beatInBar == 1 || beatInBar == 3))
            addNote (beat, tick, 60, 38, 105);                               // snare
    }
    drums.clips.push_back (std::move (beat));
    song.tracks.push_back (std::move (drums));

    for (const auto& track : song.tracks)
        noteCount += (long) track.clips[0].notes.size();
    return song;
}

juce::File writeMidiFile (const MusicProject& song, const juce::File& file)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ppq);

    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / tempo)), 0.0);
    conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    midi.addTrack (conductor);

    for (const auto& track : song.tracks)
    {
        juce::MidiMessageSequence sequence;
        const auto channel = track.instrument.midiChannel;
        if (channel != 10)
            sequence.addEvent (juce::MidiMessage::programChange (channel, track.instrument.gmProgram), 0.0);
        for (const auto& note : track.clips[0].notes)
        {
            sequence.addEvent (juce::MidiMessage::noteOn (channel, note.pitch, (juce::uint8) note.velocity), note.startTick);
            sequence.addEvent (juce::MidiMessage::noteOff (channel, note.pitch), note.startTick + note.durationTick);
        }
        sequence.sort();
        sequence.updateMatchedPairs();
        midi.addTrack (sequence);
    }

    file.deleteFile();
    juce::FileOutputStream stream (file);
    midi.writeTo (stream);
    return file;
}

double wavSeconds (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr && reader->sampleRate > 0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
}

void ourRender (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto song = makeSong();
    AudioExportSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = 512;

    for (auto _ : state)
    {
        juce::AudioBuffer<float> out;
        juce::String message;
        const auto start = std::chrono::steady_clock::now();
        const auto ok = renderProjectOffline (song, out, settings, nullptr, -1, true, {}, 0.0, 1.0, &message);
        ourSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        if (! ok)
        {
            state.SkipWithError (("render failed: " + message).toRawUTF8());
            return;
        }
        ourAudioSeconds = out.getNumSamples() / sampleRate;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    state.counters["realtime_factor"] = ourSeconds / ourAudioSeconds;
}

void fluidsynthRender (benchmark::State& state)
{
    if (! juce::File (soundFont).existsAsFile())
    {
        state.SkipWithError ("FluidR3_GM.sf2 not installed (package fluid-soundfont-gm)");
        return;
    }

    const auto midiFile = writeMidiFile (makeSong(), workFolder.getChildFile ("song.mid"));
    const auto wavFile = workFolder.getChildFile ("out.wav");

    for (auto _ : state)
    {
        wavFile.deleteFile();
        juce::ChildProcess fluid;
        const juce::StringArray args { "fluidsynth", "-F", wavFile.getFullPathName(), "-r", "48000", "-ni",
                                       soundFont, midiFile.getFullPathName() };
        const auto start = std::chrono::steady_clock::now();
        if (! fluid.start (args, 0))
        {
            state.SkipWithError ("fluidsynth could not be started (package fluidsynth)");
            return;
        }
        fluid.waitForProcessToFinish (600000);
        fluidSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        fluidAudioSeconds = wavSeconds (wavFile);
        if (fluid.getExitCode() != 0 || fluidAudioSeconds <= 0.0)
        {
            state.SkipWithError ("fluidsynth failed");
            return;
        }
    }
    state.counters["realtime_factor"] = fluidSeconds / fluidAudioSeconds;
}

BENCHMARK (fluidsynthRender)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (ourRender)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    workFolder = juce::File::createTempFile ("velmora-offline-render-bench");
    workFolder.createDirectory();

    if (! velmora::bench::runRegisteredBenchmarks (argc, argv))
        return 1;

    if (ourAudioSeconds > 0.0 && fluidAudioSeconds > 0.0)
    {
        const auto ours = ourSeconds / ourAudioSeconds;
        const auto fluid = fluidSeconds / fluidAudioSeconds;
        std::printf ("\nOffline render of a %d-bar General MIDI song (%zu notes, 16 tracks) at %.0f Hz\n",
                     bars, (size_t) noteCount, sampleRate);
        std::printf ("  fluidsynth (baseline): %.2f s for %.1f s of audio = real-time factor %.4f\n",
                     fluidSeconds, fluidAudioSeconds, fluid);
        std::printf ("  our offline render:    %.2f s for %.1f s of audio = real-time factor %.4f\n",
                     ourSeconds, ourAudioSeconds, ours);
        std::printf ("  ratio ours / fluidsynth: %.3f (goal: below 1)\n", ours / fluid);
    }

    workFolder.deleteRecursively();
    return 0;
}
