#include "audio/LatencyDelayLine.h"

void LatencyDelayLine::prepare (int numChannels, int maximumDelay)
{
    numChannels = juce::jmax (0, numChannels);
    const auto length = juce::jmax (0, maximumDelay) + 1;
    if (delayBuffer.getNumChannels() != numChannels || delayBuffer.getNumSamples() != length)
        delayBuffer.setSize (numChannels, length);

    delayBuffer.clear();
    writePosition = 0;
    currentDelay = 0;
    previousDelay = 0;
    crossfadeLeft = 0;
    primed = false;
}

void LatencyDelayLine::process (juce::AudioBuffer<float>& buffer, int delaySamples) noexcept
{
    const auto length = delayBuffer.getNumSamples();
    const auto channels = juce::jmin (buffer.getNumChannels(), delayBuffer.getNumChannels());
    if (length == 0 || channels == 0)
        return;

    const auto d = juce::jlimit (0, length - 1, delaySamples);
    if (d != currentDelay)
    {
        previousDelay = currentDelay;
        currentDelay = d;
        crossfadeLeft = primed ? crossfadeLength : 0;
    }

    const auto numSamples = buffer.getNumSamples();
    for (int i = 0; i < numSamples; ++i)
    {
        const auto readNew = (writePosition + length - currentDelay) % length;
        const auto readOld = (writePosition + length - previousDelay) % length;

        for (int c = 0; c < channels; ++c)
        {
            auto* ring = delayBuffer.getWritePointer (c);
            auto* io = buffer.getWritePointer (c);

            // Write before read, so a delay of 0 passes the input through unchanged.
            ring[writePosition] = io[i];
            auto out = ring[readNew];

            // One blend per sample; crossfadeLeft only changes once the sample is done.
            if (crossfadeLeft > 0)
            {
                const auto old = ring[readOld];
                out = out + (old - out) * (float) crossfadeLeft / (float) crossfadeLength;
            }

            io[i] = out;
        }

        writePosition = (writePosition + 1) % length;
        if (crossfadeLeft > 0)
            --crossfadeLeft;
    }

    primed = true;
}
