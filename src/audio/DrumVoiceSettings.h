#pragma once

#include <cstdint>

// Sound of one General MIDI drum note on the built-in track synth: a sine tone whose pitch
// falls every sample plus filtered noise, shaped by a decay-then-release envelope.
struct DrumHitSettings
{
    double toneHz = 0.0;
    double pitchFactor = 1.0;      // per-sample multiplier of the tone frequency
    double toneAmount = 0.0;
    double noiseAmount = 0.0;
    double gain = 0.0;
    double decaySeconds = 0.0;
    double releaseSeconds = 0.0;
};

DrumHitSettings drumHitSettingsForNote (int noteNumber) noexcept;

// The voice state that a drum note start writes and the voice's render reads.
struct DrumVoiceState
{
    enum EnvelopeStage { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

    double phase = 0.0;            // radians, wrapped at 2 pi
    double toneFrequency = 0.0;    // Hz, never below minToneHz once rendering
    double pitchFactor = 1.0;
    double toneAmount = 0.0;
    double noiseAmount = 0.0;
    double previousNoise = 0.0;
    std::uint32_t noiseSeed = 0;
    int envelopeStage = idle;
    double level = 0.0;
    double attackIncrement = 0.0;
    double sustainLevel = 0.0;
    double decayCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double gain = 0.0;

    static constexpr double minToneHz = 28.0;
};

// Sets the voice up for a hit of the note at the given playback rate. The noise seed is
// mixed with the note again at every start, so two hits of one note never share noise.
void startDrumNote (DrumVoiceState& voice, int noteNumber, double sampleRate) noexcept;

// Next white-noise value in -1..1 from the voice's generator (advances the seed).
double nextDrumNoise (DrumVoiceState& voice, int noteNumber) noexcept;
