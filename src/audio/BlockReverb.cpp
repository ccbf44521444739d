#include "audio/BlockReverb.h"

#include "audio/RingPrefetch.h"

#include <new>

#include <algorithm>
#include <cmath>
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

float* BlockReverb::Ring::span (float* scratch, int n) noexcept
{
    const auto first = size() - position;
    if (n <= first)
        return samples + position;

    std::memcpy (scratch, samples + position, (size_t) first * sizeof (float));
    std::memcpy (scratch + first, samples, (size_t) (n - first) * sizeof (float));
    return scratch;
}

void BlockReverb::Ring::commit (const float* values, int n) noexcept
{
    if (values != samples + position)
    {
        const auto first = juce::jmin (n, size() - position);
        std::memcpy (samples + position, values, (size_t) first * sizeof (float));
        std::memcpy (samples, values + first, (size_t) (n - first) * sizeof (float));
    }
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
    std::array<std::array<int, numCombs>, numChannels> combLengths {};
    std::array<std::array<int, numAllPasses>, numChannels> allPassLengths {};
    size_t total = 0;
    for (int i = 0; i < numCombs; ++i)
    {
        combLengths[0][(size_t) i] = juce::jmax (1, (rate * combTunings[i]) / 44100);
        combLengths[1][(size_t) i] = juce::jmax (1, (rate * (combTunings[i] + stereoSpread)) / 44100);
    }
    for (int i = 0; i < numAllPasses; ++i)
    {
        allPassLengths[0][(size_t) i] = juce::jmax (1, (rate * allPassTunings[i]) / 44100);
        allPassLengths[1][(size_t) i] = juce::jmax (1, (rate * (allPassTunings[i] + stereoSpread)) / 44100);
    }
    for (int c = 0; c < numChannels; ++c)
    {
        for (const auto length : combLengths[(size_t) c])
            total += (size_t) length;
        for (const auto length : allPassLengths[(size_t) c])
            total += (size_t) length;
    }

    // One block for every ring: a new one reads as zeroes without being written.
    if (total != ringFloats || ringMemory.data() == nullptr)
    {
        if (! ringMemory.allocate (total * sizeof (float)))
            throw std::bad_alloc();
        ringFloats = total;
        prefaulted = false;
    }
    else
    {
        reset();
    }

    auto* next = static_cast<float*> (ringMemory.data());
    shortestFilter = stretch;
    const auto place = [&] (Ring& ring, int length)
    {
        ring.samples = next;
        ring.length = length;
        ring.position = 0;
        next += length;
        shortestFilter = juce::jmin (shortestFilter, length);
    };
    for (int c = 0; c < numChannels; ++c)
    {
        for (int i = 0; i < numCombs; ++i)
            place (combs[(size_t) c][(size_t) i], combLengths[(size_t) c][(size_t) i]);
        for (int i = 0; i < numAllPasses; ++i)
            place (allPasses[(size_t) c][(size_t) i], allPassLengths[(size_t) c][(size_t) i]);
        combMemory[(size_t) c].fill (0.0f);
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
    // Prefaulted rings are written through (the audio thread resets them when the reverb wakes);
    // rings the reverb never ran in are handed back instead of being brought in.
    if (prefaulted)
        juce::FloatVectorOperations::clear (static_cast<float*> (ringMemory.data()), (int) ringFloats);
    else
        ringMemory.zero();
    for (int c = 0; c < numChannels; ++c)
        combMemory[(size_t) c].fill (0.0f);
}

void BlockReverb::prefault() noexcept
{
    if (prefaulted || ringMemory.data() == nullptr)
        return;
    ringMemory.touch();
    prefaulted = true;
}

void BlockReverb::release() noexcept
{
    ringMemory.release();
    ringFloats = 0;
    prefaulted = false;
    for (auto& channel : combs)
        for (auto& ring : channel)
            ring.samples = nullptr;
    for (auto& channel : allPasses)
        for (auto& ring : channel)
            ring.samples = nullptr;
    for (auto& channel : combMemory)
        channel.fill (0.0f);
}

float BlockReverb::getMemoryPeak() const noexcept
{
    float peak = 0.0f;
    for (const auto& channel : combMemory)
        for (auto m : channel)
            peak = juce::jmax (peak, std::abs (m));
    return peak;
}

void BlockReverb::runCombMemories (float* const* comb, float* memory, const float* damp, const float* undamp, int n) noexcept
{
    static_assert (numCombs == 8);
    float* __restrict p0 = comb[0];
    float* __restrict p1 = comb[1];
    float* __restrict p2 = comb[2];
    float* __restrict p3 = comb[3];
    float* __restrict p4 = comb[4];
    float* __restrict p5 = comb[5];
    float* __restrict p6 = comb[6];
    float* __restrict p7 = comb[7];
    auto m0 = memory[0], m1 = memory[1], m2 = memory[2], m3 = memory[3];
    auto m4 = memory[4], m5 = memory[5], m6 = memory[6], m7 = memory[7];

    for (int i = 0; i < n; ++i)
    {
        const auto d = damp[i], u = undamp[i];
        m0 = undenormalise ((p0[i] * u) + (m0 * d));
        m1 = undenormalise ((p1[i] * u) + (m1 * d));
        m2 = undenormalise ((p2[i] * u) + (m2 * d));
        m3 = undenormalise ((p3[i] * u) + (m3 * d));
        m4 = undenormalise ((p4[i] * u) + (m4 * d));
        m5 = undenormalise ((p5[i] * u) + (m5 * d));
        m6 = undenormalise ((p6[i] * u) + (m6 * d));
        m7 = undenormalise ((p7[i] * u) + (m7 * d));
        p0[i] = m0;
        p1[i] = m1;
        p2[i] = m2;
        p3[i] = m3;
        p4[i] = m4;
        p5[i] = m5;
        p6[i] = m6;
        p7[i] = m7;
    }

    memory[0] = m0, memory[1] = m1, memory[2] = m2, memory[3] = m3;
    memory[4] = m4, memory[5] = m5, memory[6] = m6, memory[7] = m7;
}

void BlockReverb::prefetch (int numSamples) const noexcept
{
    if (ringMemory.data() == nullptr)
        return;
    for (int c = 0; c < numChannels; ++c)
    {
        for (const auto& r : combs[(size_t) c])
            RingPrefetch::ring (r.samples, r.length, r.position, numSamples);
        for (const auto& r : allPasses[(size_t) c])
            RingPrefetch::ring (r.samples, r.length, r.position, numSamples);
    }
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
    alignas (16) float scratch[numChannels][numCombs][stretch];
    alignas (16) float sum[numChannels][stretch];
    alignas (16) float held[stretch];
    float* comb[numChannels][numCombs] {};

    // Per-sample values of a smoothed parameter; one value repeated while it does not glide.
    const auto fill = [] (juce::SmoothedValue<float>& value, float* destination, int n) noexcept
    {
        if (! value.isSmoothing())
            std::fill (destination, destination + n, value.getTargetValue());
        else
            for (int i = 0; i < n; ++i)
                destination[i] = value.getNextValue();
    };

    for (int done = 0; done < numSamples;)
    {
        const auto n = juce::jmin (numSamples - done, shortestFilter);
        float* io[numChannels] = { channels[0] + done, channelCount > 1 ? channels[1] + done : nullptr };

        if (channelCount > 1)
        {
            const float* __restrict l = io[0];
            const float* __restrict r = io[1];
            for (int i = 0; i < n; ++i)
                input[i] = (l[i] + r[i]) * gain;
        }
        else
        {
            for (int i = 0; i < n; ++i)
                input[i] = io[0][i] * gain;
        }

        fill (damping, damp, n);
        fill (feedback, feedbackLevel, n);
        fill (dryGain, dry, n);
        fill (wetGain1, wet1, n);
        if (channelCount > 1)
            fill (wetGain2, wet2, n);
        for (int i = 0; i < n; ++i)
            undamp[i] = 1.0f - damp[i];

        // Combs: what each gives out this stretch was written a whole comb length ago.
        for (int c = 0; c < channelCount; ++c)
            for (int j = 0; j < numCombs; ++j)
                comb[c][j] = combs[(size_t) c][(size_t) j].span (scratch[c][j], n);

        // Outputs summed in comb order, as one comb after the other adds them.
        for (int c = 0; c < channelCount; ++c)
        {
            const float* __restrict c0 = comb[c][0];
            const float* __restrict c1 = comb[c][1];
            const float* __restrict c2 = comb[c][2];
            const float* __restrict c3 = comb[c][3];
            const float* __restrict c4 = comb[c][4];
            const float* __restrict c5 = comb[c][5];
            const float* __restrict c6 = comb[c][6];
            const float* __restrict c7 = comb[c][7];
            float* __restrict out = sum[c];
            for (int i = 0; i < n; ++i)
                out[i] = 0.0f + c0[i] + c1[i] + c2[i] + c3[i] + c4[i] + c5[i] + c6[i] + c7[i];
        }

        // The one-pole memories, the only recurrence: the eight combs of a channel side by side,
        // their memories in registers. The memory after each sample replaces the comb's output.
        for (int c = 0; c < channelCount; ++c)
            runCombMemories (comb[c], combMemory[(size_t) c].data(), damp, undamp, n);

        for (int c = 0; c < channelCount; ++c)
            for (int j = 0; j < numCombs; ++j)
            {
                float* __restrict values = comb[c][j];
                for (int i = 0; i < n; ++i)
                    values[i] = undenormalise (input[i] + (values[i] * feedbackLevel[i]));
                combs[(size_t) c][(size_t) j].commit (values, n);
            }

        // All-passes in series, each over the whole stretch.
        for (int c = 0; c < channelCount; ++c)
        {
            for (auto& ring : allPasses[(size_t) c])
            {
                float* __restrict buffered = ring.span (held, n);
                float* __restrict values = sum[c];
                for (int i = 0; i < n; ++i)
                {
                    const auto x = values[i];
                    const auto b = buffered[i];
                    values[i] = b - x;
                    buffered[i] = undenormalise (x + (b * 0.5f));
                }
                ring.commit (buffered, n);
            }
        }

        if (channelCount > 1)
        {
            float* __restrict l = io[0];
            float* __restrict r = io[1];
            const float* __restrict outL = sum[0];
            const float* __restrict outR = sum[1];
            for (int i = 0; i < n; ++i)
            {
                const auto left = outL[i] * wet1[i] + outR[i] * wet2[i] + l[i] * dry[i];
                r[i] = outR[i] * wet1[i] + outL[i] * wet2[i] + r[i] * dry[i];
                l[i] = left;
            }
        }
        else
        {
            float* __restrict m = io[0];
            for (int i = 0; i < n; ++i)
                m[i] = sum[0][i] * wet1[i] + m[i] * dry[i];
        }

        done += n;
    }
}
