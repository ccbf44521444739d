// The built-in track synth renders in chunks with tabled rotations and closed-form envelope
// segments. These tests play whole songs through the engine twice, once with voices that do the
// plain per-sample arithmetic (sin of a running phase, the envelope recurrence sample by sample,
// all in double), and compare the device output.

#include "EngineTestSupport.h"

#include "audio/BuiltInTrackSynth.h"

#include <cstdint>
#include <cstdio>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// The voice as a sample-by-sample reference: every value from its defining formula.
class ReferenceVoice final : public juce::SynthesiserVoice
{
public:
    void setProgram (int newProgram, bool drums) { program = newProgram; drumMode = drums; }

    bool canPlaySound (juce::SynthesiserSound* s) override { return dynamic_cast<BuiltInTrackSynthSound*> (s) != nullptr; }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void startNote (int midiNote, float velocity, juce::SynthesiserSound*, int) override
    {
        note = midiNote;
        velocityGain = velocity;
        const auto r = getSampleRate();
        if (drumMode)
        {
            // Reuse the real voice's drum table through a scratch voice.
            BuiltInTrackSynthVoice table;
            table.setCurrentPlaybackSampleRate (r);
            table.setProgram (0, true);
            table.startDrumNote (midiNote);
            drumPhase = 0.0;
            lastNoise = 0.0;
            noiseState ^= (std::uint32_t) midiNote * 747796405u - 1403630843u;
            state = 2;
            level = 1.0;
            sustain = 0.0;
            drumFrequency = table.getDrumFrequency();
            drum = drumSettings (midiNote);
            outputGain = drum.gain;
            decayCoefficient = 1.0 / (r * drum.decay);
            releaseCoefficient = 1.0 / (r * drum.release);
            return;
        }
        const auto& p = builtInSynthPreset (program);
        const auto f = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
        for (size_t k = 0; k < 6; ++k)
        {
            amplitudes[k] = (int) k < p.count ? p.amplitudes[k] : 0.0;
            increments[k] = (int) k < p.count ? twoPi * p.ratios[k] * f / r : 0.0;
        }
        outputGain = p.gain;
        state = 1;
        attackStep = 1.0 / (r * p.attack);
        releaseCoefficient = 1.0 / (r * p.release);
        sustain = p.sustain;
        decayCoefficient = juce::jlimit (0.5, 2.0, 1.0 + (midiNote - 60) * 0.008) / (r * p.decay);
    }

    void stopNote (float, bool tail) override
    {
        if (tail)
            state = 4;
        else
            stop();
    }

    void renderNextBlock (juce::AudioBuffer<float>& buffer, int start, int num) override
    {
        for (int i = start; i < start + num && state != 0; ++i)
        {
            if (! envelope())
            {
                stop();
                return;
            }
            double s = 0.0;
            if (drumMode)
            {
                noiseState = noiseState * 1664525u + 1013904223u + (std::uint32_t) note;
                const auto w = (double) (noiseState >> 8) * (1.0 / 8388608.0) - 1.0;
                const auto n = w - lastNoise * 0.62;
                lastNoise = w;
                s = std::sin (drumPhase) * drum.tone + n * drum.noise;
                drumPhase += twoPi * drumFrequency / getSampleRate();
                if (drumPhase > twoPi)
                    drumPhase -= twoPi;
                drumFrequency = juce::jmax (28.0, drumFrequency * drum.pitchDecay);
            }
            else
            {
                for (size_t k = 0; k < 6; ++k)
                {
                    if (increments[k] == 0.0)
                        continue;
                    s += amplitudes[k] * std::sin (phases[k]);
                    phases[k] += increments[k];
                    if (phases[k] > twoPi)
                        phases[k] -= twoPi;
                }
            }
            const auto value = (float) (s * level * velocityGain * outputGain);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.addSample (ch, i, value);
        }
    }

private:
    struct Drum { double tone, noise, gain, decay, release, pitchDecay; };

    static Drum drumSettings (int n)
    {
        switch (n)
        {
            case 35: case 36: return { 1.25, 0.1, 0.95, 0.18, 0.05, 0.99925 };
            case 37: case 38: case 39: case 40: return { 0.36, 0.92, 0.55, 0.13, 0.04, 0.99985 };
            case 42: case 44: return { 0.05, 0.78, 0.34, 0.045, 0.02, 0.99998 };
            case 45: case 47: case 48: case 50: return { 1.0, 0.14, 0.62, 0.16, 0.05, 0.99955 };
            case 46: case 49: case 51: return { 0.07, 0.72, 0.32, 0.24, 0.06, 0.99999 };
            default: return { 0.36, 0.55, 0.45, 0.1, 0.04, 0.9998 };
        }
    }

    bool envelope()
    {
        switch (state)
        {
            case 1:
                level += attackStep;
                if (level >= 1.0 - 1.0e-9) { level = 1.0; state = 2; }
                return true;
            case 2:
                level -= (level - sustain) * decayCoefficient;
                if (level <= sustain + 0.001) { level = sustain; state = sustain > 0.01 ? 3 : 4; }
                return true;
            case 3:
                return true;
            case 4:
                level -= level * releaseCoefficient;
                return level >= 0.001;
            default:
                return false;
        }
    }

    void stop()
    {
        state = 0;
        level = 0.0;
        increments.fill (0.0);
        clearCurrentNote();
    }

    int program = 0, note = 60, state = 0;
    bool drumMode = false;
    double level = 0.0, attackStep = 0.0, decayCoefficient = 0.0, releaseCoefficient = 0.0, sustain = 0.0;
    double velocityGain = 0.0, outputGain = 0.0;
    std::array<double, 6> amplitudes {}, increments {}, phases {};
    double drumPhase = 0.0, drumFrequency = 0.0, lastNoise = 0.0;
    std::uint32_t noiseState = 0x12345678u;
    Drum drum {};
};

MusicProject songOf (int numTracks)
{
    MusicProject project; // the new-song template
    if (numTracks <= 0)
        return project;
    const auto templateTracks = project.tracks;
    project.tracks.clear();
    for (int t = 0; t < numTracks; ++t)
    {
        auto track = templateTracks[(size_t) t % templateTracks.size()];
        track.id = createProjectId();
        // Spread the programs over the families, so every preset row plays.
        if (track.instrument.midiChannel != 10 && track.role != "drums")
            track.instrument.gmProgram = (t * 8) % 128;
        project.tracks.push_back (std::move (track));
    }
    project.tabs.clear();
    project.normaliseTabs();
    return project;
}

// The device output of `seconds` of the song, looping, with the new voices or the reference ones.
std::vector<float> renderSong (const MusicProject& project, bool reference, double seconds)
{
    TransportState transport;
    MidiOutputScheduler scheduler;
    scheduler.setTransportClock (&transport);
    HeadlessAudioDevice device ("Test", "Test", rate, blockSize);
    AudioEngine engine (false);
    engine.transport = &transport;
    engine.midiOutputScheduler = &scheduler;
    engine.setProject (project);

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
        const auto drums = track.role == "drums" || track.instrument.midiChannel == 10;
        const auto program = drums ? 128 : juce::jmax (0, track.instrument.gmProgram);
        processor->setBuiltInProgram (program);
        if (reference)
        {
            auto& synth = processor->getBuiltInSynth();
            const auto voices = synth.getNumVoices();
            synth.clearVoices();
            for (int v = 0; v < voices; ++v)
            {
                auto* voice = new ReferenceVoice();
                voice->setProgram (drums ? 0 : program, drums);
                synth.addVoice (voice);
            }
        }
        processors.push_back (std::move (processor));
    }
    engine.installTrackProcessors (std::move (processors));
    engine.audioDeviceAboutToStart (&device);
    transport.setLoopRange (0, juce::jmax (project.ppq * 4, project.getContentEndTick()));
    transport.loopEnabled = true;
    transport.play();

    juce::AudioBuffer<float> out (2, blockSize);
    float* channels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
    std::vector<float> samples;
    const auto blocks = (int) (seconds * rate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, blockSize, {});
        for (int ch = 0; ch < 2; ++ch)
            samples.insert (samples.end(), channels[ch], channels[ch] + blockSize);
    }
    engine.audioDeviceStopped();
    return samples;
}

void expectSameSound (const MusicProject& project, double seconds)
{
    const auto expected = renderSong (project, true, seconds);
    const auto actual = renderSong (project, false, seconds);
    ASSERT_EQ (expected.size(), actual.size());

    float peak = 0.0f, difference = 0.0f;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        peak = juce::jmax (peak, std::abs (expected[i]));
        difference = juce::jmax (difference, std::abs (expected[i] - actual[i]));
    }
    std::printf ("peak %.4f, largest difference %.3g (%.1f dBFS)\n", peak, difference,
                 juce::Decibels::gainToDecibels (difference, -200.0f));
    EXPECT_GT (peak, 0.05f) << "the song must play";
    EXPECT_LE (juce::Decibels::gainToDecibels (difference, -200.0f), -90.0f) << "peak difference " << difference;
}
} // namespace

TEST (BuiltInSynthSound, TemplateSongSoundsAsThePerSampleReference)
{
    velmora::test::ScopedAppData appData;
    const juce::ScopedJuceInitialiser_GUI juce;
    expectSameSound (songOf (0), 12.0);
}

TEST (BuiltInSynthSound, ThirtyTwoTrackSongSoundsAsThePerSampleReference)
{
    velmora::test::ScopedAppData appData;
    const juce::ScopedJuceInitialiser_GUI juce;
    expectSameSound (songOf (32), 6.0);
}
