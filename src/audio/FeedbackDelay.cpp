#include "audio/FeedbackDelay.h"

#include "audio/RingPrefetch.h"
#include "audio/VectorLoops.h"

#include <algorithm>
#include <cmath>

void FeedbackDelay::prepare (int numChannels)
{
    const auto channels = juce::jlimit (1, 2, numChannels);
    if (channels != ringChannels)
    {
        ringChannels = ring.allocate ((size_t) channels * (size_t) ringLength * sizeof (float)) ? channels : 0;
        prefaulted = false;
        writePosition = 0;
        return;
    }
    reset();
}

void FeedbackDelay::release() noexcept
{
    ring.release();
    ringChannels = 0;
    prefaulted = false;
    writePosition = 0;
}

void FeedbackDelay::reset() noexcept
{
    // A prefaulted ring is written through, so its pages stay present; any other is handed back.
    if (prefaulted)
        for (int ch = 0; ch < ringChannels; ++ch)
            juce::FloatVectorOperations::clear (channel (ch), ringLength);
    else
        ring.zero();
    writePosition = 0;
}

void FeedbackDelay::prefault() noexcept
{
    if (prefaulted || ringChannels == 0)
        return;
    ring.touch();
    prefaulted = true;
}

void FeedbackDelay::clearHistory (float delaySamples) noexcept
{
    const auto count = juce::jlimit (0, ringLength, (int) std::ceil (delaySamples) + 2);
    const auto start = (writePosition - count + ringLength) % ringLength;
    const auto first = juce::jmin (count, ringLength - start);
    for (int ch = 0; ch < ringChannels; ++ch)
    {
        auto* data = channel (ch);
        juce::FloatVectorOperations::clear (data + start, first);
        juce::FloatVectorOperations::clear (data, count - first);
    }
}

void FeedbackDelay::prefetch (int numSamples, float delaySamples) const noexcept
{
    if (ring.data() == nullptr || numSamples <= 0)
        return;
    const auto whole = (int) std::floor (juce::jlimit (1.0f, (float) maxDelaySamples, delaySamples));
    const auto far = (writePosition - whole - 1 + 2 * ringLength) % ringLength;
    for (int ch = 0; ch < ringChannels; ++ch)
    {
        RingPrefetch::ring (channel (ch), ringLength, far, numSamples + 1);
        RingPrefetch::ring (channel (ch), ringLength, writePosition, numSamples);
    }
}

VELMORA_VECTOR_LOOPS
float FeedbackDelay::process (float* const* channels, int numChannels, int numSamples, float delaySamples, float feedback, float mix) noexcept
{
    numChannels = juce::jmin (numChannels, ringChannels);
    if (numChannels <= 0 || numSamples <= 0)
        return 0.0f;

    const auto delay = juce::jlimit (1.0f, (float) maxDelaySamples, delaySamples);
    const auto whole = (int) std::floor (delay);
    const auto fraction = delay - (float) whole;
    const auto dry = 1.0f - mix;
    float written = 0.0f;

    for (int done = 0; done < numSamples;)
    {
        // The echo of sample n is w[n - whole] + fraction x (w[n - whole - 1] - w[n - whole]),
        // w being what the line took; within a stretch no longer than `whole` every such w is older
        // than the stretch. Stretches also end where a ring position wraps.
        const auto near = (writePosition - whole + ringLength) % ringLength;
        const auto far = (near - 1 + ringLength) % ringLength;
        const auto length = std::min ({ numSamples - done, whole, stretch, ringLength - writePosition,
                                          ringLength - near, ringLength - far });

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* const line = channel (ch);
            const float* __restrict a = line + near;
            const float* __restrict b = line + far;
            float* __restrict w = line + writePosition;
            float* __restrict io = channels[ch] + done;

            alignas (16) float echo[stretch];
            for (int i = 0; i < length; ++i)
                echo[i] = a[i] + fraction * (b[i] - a[i]);

            for (int i = 0; i < length; ++i)
            {
                const auto x = io[i];
                w[i] = x + echo[i] * feedback;
                io[i] = x * dry + echo[i] * mix;
            }
            // Apart from the stores, which then go out a vector at a time.
            for (int i = 0; i < length; ++i)
                written = juce::jmax (written, std::abs (w[i]));
        }

        writePosition += length;
        if (writePosition == ringLength)
            writePosition = 0;
        done += length;
    }
    return written;
}
