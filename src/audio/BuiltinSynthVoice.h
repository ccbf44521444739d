#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The engine-wide fallback synth's sound: every note on every channel.
class BuiltinSynthSound final : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

// A small additive tone: six harmonic partials, a 5 ms attack and an exponential decay that is
// faster for higher keys; a released note falls with a 300 ms time constant. Ignores program
// changes, pitch bend and controllers. Audio thread only once created.
class BuiltinSynthVoice final : public juce::SynthesiserVoice
{
public:
    enum EnvelopeState
    {
        idle,
        attack,
        decay,
        release
    };

    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    int envelopeState = idle;
    double level = 0.0;
    double attackStep = 0.0;
    double decayCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double velocityGain = 0.0;
    bool released = false;
    std::array<double, 6> partialAmplitudes { 0.5, 0.22, 0.1, 0.06, 0.03, 0.015 };
    std::array<double, 6> phases {};
    std::array<double, 6> phaseIncrements {};

private:
    void finish() noexcept;
};
