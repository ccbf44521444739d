#include "audio/BlockReverb.h"

#include <algorithm>
#include <cstring>

namespace
{
// The comb and all-pass lengths at 44.1 kHz, and the right channel's offset.
constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
constexpr short allPassTunings[] = { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;

// Rounds a tiny value to 0 by adding and taking away 0.1, as the original network does.
inline float undenormalise (float x) noexcept
{
    x += 0.1f;
    x -= 0.1f;
    return x;
}
} // namespace

void BlockReverb::Ring::setSize (int size)
{
    if (size != (int) data.size())
    {
        data.assign ((size_t) juce::jmax (1, size), 0.0f);
        position = 0;
    }
    clear();
}

void BlockReverb::Ring::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
}

void BlockReverb::Ring::read (float* destination, int n) const noexcept
{
    const auto first = juce::jmin (n, size() - position);
    std::memcpy (destination, data.data() + position, (size_t) first * sizeof (float));
    std::memcpy (destination + first, data.data(), (size_t) (n - first) * sizeof (float));
}

void BlockReverb::Ring::writeAndAdvance (const float* source, int n) noexcept
{
    const auto first = juce::jmin (n, size() - position);
    std::memcpy (data.data() + position, source, (size_t) first * sizeof (float));
    std::memcpy (data.data(), source + first, (size_t) (n - first) * sizeof (float));
    position += n;
    if (position >= size())
        position -= size();
}

BlockReverb::BlockReverb()
{
    setParameters (Parameters());
    prepare (44100.0);
}

void BlockReverb::prepare (double sampleRate)
{
    const auto rate = (int) sampleRate;
    shortestFilter = stretch;
    for (int i = 0; i < numCombs; ++i)
    {
        combs[0][(size_t) i].setSize ((rate * combTunings[i]) / 44100);
        combs[1][(size_t) i].setSize ((rate * (combTunings[i] + stereoSpread)) / 44100);
    }
    for (int i = 0; i < numAllPasses; ++i)
    {
        allPasses[0][(size_t) i].setSize ((rate * allPassTunings[i]) / 44100);
        allPasses[1][(size_t) i].setSize ((rate * (allPassTunings[i] + stereoSpread)) / 44100);
    }
    for (int c = 0; c < numChannels; ++c)
    {
        combMemory[(size_t) c].fill (0.0f);
        for (const auto& ring : combs[(size_t) c])
            shortestFilter = juce::jmin (shortestFilter, ring.size());
        for (const auto& ring : allPasses[(size_t) c])
            shortestFilter = juce::jmin (shortestFilter, ring.size());
    }

    constexpr double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void BlockReverb::setParameters (const Parameters& p)
{
    constexpr float wetScaleFactor = 3.0f, dryScaleFactor = 2.0f;
    const auto wet = p.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (p.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + p.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - p.width));
    const auto frozen = p.freezeMode >= 0.5f;
    gain = frozen ? 0.0f : 0.015f;
    parameters = p;

    constexpr float roomScaleFactor = 0.28f, roomOffset = 0.7f, dampScaleFactor = 0.4f;
    damping.setTargetValue (frozen ? 0.0f : p.damping * dampScaleFactor);
    feedback.setTargetValue (frozen ? 1.0f : p.roomSize * roomScaleFactor + roomOffset);
}

void BlockReverb::reset() noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        for (auto& ring : combs[(size_t) c])
            ring.clear();
        for (auto& ring : allPasses[(size_t) c])
            ring.clear();
        combMemory[(size_t) c].fill (0.0f);
    }
}

void BlockReverb::fillSmoothed (juce::SmoothedValue<float>& value, float* destination, int n) noexcept
{
    if (! value.isSmoothing())
    {
        std::fill (destination, destination + n, value.getTargetValue());
        return;
    }
    for (int i = 0; i < n; ++i)
        destination[i] = value.getNextValue();
}

void BlockReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    float* channels[] = { left, right };
    process (channels, 2, numSamples);
}

void BlockReverb::processMono (float* samples, int numSamples) noexcept
{
    float* channels[] = { samples };
    process (channels, 1, numSamples);
}

void BlockReverb::process (float* const* channels, int channelCount, int numSamples) noexcept
{
    alignas (16) float input[stretch], damp[stretch], undamp[stretch], feedbackLevel[stretch];
    alignas (16) float dry[stretch], wet1[stretch], wet2[stretch];
    alignas (16) float combOut[numChannels][numCombs][stretch];
    alignas (16) float sum[numChannels][stretch];
    alignas (16) float held[stretch];

    for (int done = 0; done < numSamples;)
    {
        const auto n = juce::jmin (numSamples - done, shortestFilter);
        float* io[numChannels] = { channels[0] + done, channelCount > 1 ? channels[1] + done : nullptr };

        for (int i = 0; i < n; ++i)
            input[i] = (channelCount > 1 ? io[0][i] + io[1][i] : io[0][i]) * gain;

        // The smoothed values in the original's order per sample: damping and feedback, then the gains.
        fillSmoothed (damping, damp, n);
        fillSmoothed (feedback, feedbackLevel, n);
        fillSmoothed (dryGain, dry, n);
        fillSmoothed (wetGain1, wet1, n);
        if (channelCount > 1)
            fillSmoothed (wetGain2, wet2, n);
        for (int i = 0; i < n; ++i)
            undamp[i] = 1.0f - damp[i];

        // Combs: what each gives out this stretch was written a whole comb length ago.
        for (int c = 0; c < channelCount; ++c)
            for (int j = 0; j < numCombs; ++j)
                combs[(size_t) c][(size_t) j].read (combOut[c][j], n);

        // Outputs summed in comb order, as one comb after the other would add them.
        for (int c = 0; c < channelCount; ++c)
        {
            for (int i = 0; i < n; ++i)
                sum[c][i] = 0.0f + combOut[c][0][i];
            for (int j = 1; j < numCombs; ++j)
                for (int i = 0; i < n; ++i)
                    sum[c][i] += combOut[c][j][i];
        }

        // The one-pole memories: the only recurrence, all combs of a channel side by side. The
        // memory after each sample replaces the comb's output in place.
        for (int c = 0; c < channelCount; ++c)
        {
            auto memory = combMemory[(size_t) c];
            for (int i = 0; i < n; ++i)
            {
                const auto d = damp[i], u = undamp[i];
                for (int j = 0; j < numCombs; ++j)
                {
                    memory[(size_t) j] = undenormalise ((combOut[c][j][i] * u) + (memory[(size_t) j] * d));
                    combOut[c][j][i] = memory[(size_t) j];
                }
            }
            combMemory[(size_t) c] = memory;

            for (int j = 0; j < numCombs; ++j)
            {
                auto* values = combOut[c][j];
                for (int i = 0; i < n; ++i)
                    values[i] = undenormalise (input[i] + (values[i] * feedbackLevel[i]));
                combs[(size_t) c][(size_t) j].writeAndAdvance (values, n);
            }
        }

        // All-passes in series, each over the whole stretch.
        for (int c = 0; c < channelCount; ++c)
        {
            for (auto& ring : allPasses[(size_t) c])
            {
                ring.read (held, n);
                auto* values = sum[c];
                for (int i = 0; i < n; ++i)
                {
                    const auto x = values[i];
                    values[i] = held[i] - x;
                    held[i] = undenormalise (x + (held[i] * 0.5f));
                }
                ring.writeAndAdvance (held, n);
            }
        }

        if (channelCount > 1)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto outL = sum[0][i], outR = sum[1][i];
                io[0][i] = outL * wet1[i] + outR * wet2[i] + io[0][i] * dry[i];
                io[1][i] = outR * wet1[i] + outL * wet2[i] + io[1][i] * dry[i];
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
                io[0][i] = sum[0][i] * wet1[i] + io[0][i] * dry[i];
        }

        done += n;
    }
}
