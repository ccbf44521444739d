#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

// The built-in track synth: additive voices whose timbre comes from a preset per General MIDI
// family, and a synthesised drum kit (program 128 and above). Voices are driven by a
// juce::Synthesiser on the audio thread; they never allocate.

struct BuiltInSynthPreset
{
    int count;                       // partials in use, 1..6
    std::array<double, 6> ratios;    // frequency ratio of each partial (0 beyond count)
    std::array<double, 6> amplitudes;
    double attack, decay, sustain, release; // seconds, seconds, level, seconds
    double gain;
};

// The preset of a General MIDI program (8 programs per family; below 0 counts as 0, above 119
// uses the last row).
const BuiltInSynthPreset& builtInSynthPreset (int program) noexcept;

class BuiltInTrackSynthSound final : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

class BuiltInTrackSynthVoice final : public juce::SynthesiserVoice
{
public:
    enum EnvelopeState { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

    BuiltInTrackSynthVoice() = default;

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // Sets up the drum voice for one hit (decay from level 1, no attack, no sustain).
    void startDrumNote (int midiNote) noexcept;

    // Program 0..127 for the tonal voice; drum mode plays the kit for every note.
    void setProgram (int newProgram, bool newDrumMode) noexcept
    {
        program = newProgram;
        drumMode = newDrumMode;
    }

    int getEnvelopeState() const noexcept { return envelopeState; }
    double getLevel() const noexcept { return level; }
    double getDrumFrequency() const noexcept { return drumFrequency; }
    int getProgram() const noexcept { return program; }
    bool isDrumMode() const noexcept { return drumMode; }
    double getPhaseIncrement (int partial) const noexcept { return phaseIncrements[(size_t) partial]; }

    // Samples rendered per envelope and sound chunk.
    static constexpr int chunkSize = 64;
    static constexpr int groupSize = 8;

private:
    void stopAndClear() noexcept;
    void setIncrement (size_t partial, double increment) noexcept;
    void renormalisePhasors() noexcept;
    // Envelope gains (level x note gain) of up to n samples; returns how many samples play. Sets
    // ended when the voice has just ended (the sample after the returned count is not played).
    int envelopeChunk (float* gains, int n, double noteGain, bool& ended) noexcept;
    void renderTonalChunk (float* __restrict values, const float* __restrict gains) noexcept;
    void advancePhasors (int n) noexcept;
    void renderDrumChunk (float* values, const float* gains, int n, double rate) noexcept;
    // The per-sample factors of the decay and release segments raised to 0..chunkSize.
    void buildEnvelopePowers() noexcept;

    int envelopeState = idle;
    double level = 0.0;
    double attackStep = 0.0;
    double decayCoefficient = 0.0;
    double sustainLevel = 0.35;
    double releaseCoefficient = 0.0;
    double velocityGain = 0.0;
    int program = 0;
    int note = 60;
    bool drumMode = false;
    int partialCount = 4;
    std::array<double, 6> partialAmplitudes { 0.5, 0.22, 0.1, 0.06, 0.03, 0.015 };
    // Each partial's phase is kept as a unit phasor (cos, sin): the same sine values as
    // evaluating sin(phase). Within a chunk, sample 8j + i is the phasor turned j times by eight
    // increments and then by i increments, read from the group tables; the phasor
    // itself advances once per chunk, in double precision. The tables are kept to a group of 8
    // so that a voice's working memory stays small: a song plays hundreds of voices per block.
    std::array<double, 6> phaseCos { 1, 1, 1, 1, 1, 1 };
    std::array<double, 6> phaseSin {};
    std::array<double, 6> stepCos { 1, 1, 1, 1, 1, 1 };
    std::array<double, 6> stepSin {};
    std::array<double, 6> phaseIncrements {};
    // The step turned chunkSize times: how far a phasor advances over a whole chunk.
    std::array<double, 6> chunkTurnCos { 1, 1, 1, 1, 1, 1 };
    std::array<double, 6> chunkTurnSin {};
    // The step turned groupSize times, one lane per partial (the last two lanes unused).
    alignas (32) std::array<float, 8> groupTurnCos { 1, 1, 1, 1, 1, 1, 1, 1 };
    alignas (32) std::array<float, 8> groupTurnSin {};
    alignas (32) std::array<std::array<float, groupSize>, 6> groupCos {};
    alignas (32) std::array<std::array<float, groupSize>, 6> groupSin {};
    // decayPowers[i] = (1 - decayCoefficient)^i, releasePowers[i] = (1 - releaseCoefficient)^i.
    std::array<double, chunkSize + 1> decayPowers {};
    std::array<double, chunkSize + 1> releasePowers {};
    double outputGain = 0.72;
    double drumPhase = 0.0;
    double drumFrequency = 120.0;
    double drumPitchDecay = 0.9995;
    double toneAmount = 0.8;
    double noiseAmount = 0.0;
    double lastNoise = 0.0;
    std::uint32_t noiseState = 0x12345678u;

    JUCE_LEAK_DETECTOR (BuiltInTrackSynthVoice)
};

// The synthesiser of the built-in track synth. Voice stealing keeps the usual order (a voice on the
// same note, then the oldest released one, then the oldest without a key down, then the oldest
// that is neither the lowest nor the highest note) but sorts in fixed storage: the framework's own
// version frees and regrows its list on every steal, which would allocate on the audio thread.
class BuiltInTrackSynthesiser final : public juce::Synthesiser
{
public:
    static constexpr int maxVoices = 64;

protected:
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel, int midiNoteNumber) const override;
};

