#include "audio/BuiltinSynthVoice.h"

#include <cmath>

bool BuiltinSynthVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<BuiltinSynthSound*> (sound) != nullptr;
}

void BuiltinSynthVoice::startNote (int note, float velocity, juce::SynthesiserSound*, int)
{
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    released = false;
    velocityGain = velocity;

    const auto frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    partialAmplitudes = { 0.5, 0.22, 0.1, 0.06, 0.03, 0.015 };
    for (size_t k = 0; k < phaseIncrements.size(); ++k)
        phaseIncrements[k] = juce::MathConstants<double>::twoPi * (double) (k + 1) * frequency / rate;

    // Level and phases carry on: a voice taken over while sounding rises from where it was.
    envelopeState = attack;
    attackStep = 1.0 / (rate * 0.005);
    releaseCoefficient = 1.0 / (rate * 0.3);
    decayCoefficient = juce::jlimit (0.5, 2.0, 1.0 + (note - 60) * 0.008) / (rate * 0.8);
}

void BuiltinSynthVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        released = true;
        envelopeState = release;
        return;
    }

    finish();
}

void BuiltinSynthVoice::finish() noexcept
{
    clearCurrentNote();
    envelopeState = idle;
    level = 0.0;
    phaseIncrements.fill (0.0);
}

void BuiltinSynthVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (envelopeState == idle)
        return;

    const auto numChannels = buffer.getNumChannels();
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        switch (envelopeState)
        {
            case attack:
                level += attackStep;
                if (level >= 1.0)
                {
                    level = 1.0;
                    envelopeState = decay;
                }
                break;
            case decay:
                level -= level * decayCoefficient;
                if (level <= 0.001)
                {
                    level = 0.0;
                    envelopeState = release;
                }
                break;
            case release:
                level -= level * releaseCoefficient;
                if (level < 0.001)
                {
                    finish();
                    return;
                }
                break;
            default:
                return;
        }

        double sum = 0.0;
        for (size_t k = 0; k < phases.size(); ++k)
        {
            if (phaseIncrements[k] == 0.0)
                continue;
            sum += partialAmplitudes[k] * std::sin (phases[k]);
            phases[k] += phaseIncrements[k];
            if (phases[k] > twoPi)
                phases[k] -= twoPi;
        }

        const auto value = (float) (sum * level * velocityGain * 0.55);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.addSample (ch, i, value);
    }
}
