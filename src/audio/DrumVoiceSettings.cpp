#include "audio/DrumVoiceSettings.h"

#include <cmath>

DrumHitSettings drumHitSettingsForNote (int n) noexcept
{
    switch (n)
    {
        case 35: case 36:                   return { 95.0,   0.99925, 1.25, 0.10, 0.95, 0.18,  0.05 };
        case 37: case 38: case 39: case 40: return { 185.0,  0.99985, 0.36, 0.92, 0.55, 0.13,  0.04 };
        case 42: case 44:                   return { 7600.0, 0.99998, 0.05, 0.78, 0.34, 0.045, 0.02 };
        case 45: case 47:                   return { 125.0,  0.99955, 1.0,  0.14, 0.62, 0.16,  0.05 };
        case 48: case 50:                   return { 185.0,  0.99955, 1.0,  0.14, 0.62, 0.16,  0.05 };
        case 46: case 49: case 51:          return { 6200.0, 0.99999, 0.07, 0.72, 0.32, 0.24,  0.06 };
        default: break;
    }

    return { 440.0 * std::pow (2.0, (n - 69) / 12.0), 0.9998, 0.36, 0.55, 0.45, 0.1, 0.04 };
}

void startDrumNote (DrumVoiceState& voice, int noteNumber, double sampleRate) noexcept
{
    voice.phase = 0.0;
    voice.previousNoise = 0.0;
    voice.noiseSeed ^= (std::uint32_t) noteNumber * 747796405u + 2891336453u;

    voice.envelopeStage = DrumVoiceState::decay;
    voice.level = 1.0;
    voice.attackIncrement = 1.0;
    voice.sustainLevel = 0.0;

    const auto hit = drumHitSettingsForNote (noteNumber);
    voice.toneFrequency = hit.toneHz;
    voice.pitchFactor = hit.pitchFactor;
    voice.toneAmount = hit.toneAmount;
    voice.noiseAmount = hit.noiseAmount;
    voice.gain = hit.gain;

    // A zero or negative rate (voice not prepared yet) must not produce infinities.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    voice.decayCoefficient = 1.0 / (rate * hit.decaySeconds);
    voice.releaseCoefficient = 1.0 / (rate * hit.releaseSeconds);
}

double nextDrumNoise (DrumVoiceState& voice, int noteNumber) noexcept
{
    voice.noiseSeed = voice.noiseSeed * 1664525u + 1013904223u + (std::uint32_t) noteNumber;
    return (double) (voice.noiseSeed >> 8) * (1.0 / 8388608.0) - 1.0;
}
