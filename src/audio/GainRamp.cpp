#include "audio/GainRamp.h"

namespace
{
void applyConstant (juce::AudioBuffer<float>& buffer, int start, int numSamples, float gain) noexcept
{
    if (numSamples <= 0 || juce::approximatelyEqual (gain, 1.0f))
        return;

    if (juce::approximatelyEqual (gain, 0.0f))
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (ch, start), numSamples);
        return;
    }

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch, start), gain, numSamples);
}
} // namespace

void GainRamp::setTarget (float x) noexcept
{
    if (juce::approximatelyEqual (x, target))
        return;

    target = x;
    if (rampLength > 0)
    {
        stepsLeft = rampLength;
        increment = (x - current) / (float) rampLength;
    }
    else
    {
        current = x;
        stepsLeft = 0;
    }
}

void GainRamp::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (numSamples <= 0)
        return;

    const auto channels = buffer.getNumChannels();
    int i = 0;
    for (; i < numSamples && stepsLeft > 0; ++i)
    {
        const auto gain = next();
        for (int ch = 0; ch < channels; ++ch)
            buffer.getWritePointer (ch)[i] *= gain;
    }

    applyConstant (buffer, i, numSamples - i, target);
}

void GainRamp::processChannel (float* samples, int numSamples) noexcept
{
    int i = 0;
    for (; i < numSamples && stepsLeft > 0; ++i)
        samples[i] *= next();

    if (i < numSamples && ! juce::approximatelyEqual (target, 1.0f))
    {
        if (juce::approximatelyEqual (target, 0.0f))
            juce::FloatVectorOperations::clear (samples + i, numSamples - i);
        else
            juce::FloatVectorOperations::multiply (samples + i, target, numSamples - i);
    }
}
