#include "audio/LoudnessMeter.h"

#include "audio/PresentSamples.h"
#include "audio/RingPrefetch.h"
#include "audio/SilentBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void LoudnessMeter::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    configuredChannels = numChannels <= 0 ? 1 : juce::jlimit (1, 2, numChannels);
    const auto rate = juce::jmax (sampleRate, 1.0);

    const auto length = juce::jmax (1, (int) std::lround (rate * 0.4));
    if (length != windowLength)
    {
        const auto allocated = windowPages.allocate ((size_t) length * sizeof (double));
        window = allocated ? static_cast<double*> (windowPages.data()) : nullptr;
        windowLength = allocated ? length : 0;
        windowWritten = false;
    }
    work.setSize (configuredChannels, juce::jmax (1, maximumBlockSize));
    makeSamplesPresent (work);

    using Array = juce::dsp::IIR::ArrayCoefficients<float>;
    // The high shelf needs a frequency below Nyquist; at absurdly low rates the stage is kept at unity.
    if (rate > 2.0 * 1681.9745)
        stage1.assign (Array::makeHighShelf (rate, 1681.9745f, 0.70717525f, std::pow (10.0f, 0.1999922f)));
    else
        stage1.assign ({ 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f });
    stage2.assign (Array::makeHighPass (rate, juce::jmin (38.13547f, (float) (rate * 0.49)), 0.50032705f));

    reset();
}

void LoudnessMeter::release() noexcept
{
    windowPages.release();
    window = nullptr;
    windowLength = 0;
    windowWritten = false;
    work = juce::AudioBuffer<float>();
    reset();
}

void LoudnessMeter::reset() noexcept
{
    for (auto& channel : filterState)
        channel.fill (0.0f);
    if (windowWritten)
        windowPages.zero();
    windowWritten = false;
    writeIndex = 0;
    filled = 0;
    runningSum = 0.0;
    // Filters holding 0 and a window of zeros: at rest, as after a long silence.
    silentRun = windowLength + 8;
    loudnessLufs = -100.0f;
}

void LoudnessMeter::prefetch (int numSamples) const noexcept
{
    // A meter at rest skips silent blocks without touching its window.
    if (silentRun < windowLength + 8)
        RingPrefetch::ring (window, windowLength, writeIndex, numSamples);
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = juce::jmin (buffer.getNumSamples(), work.getNumSamples());
    if (n <= 0)
        return;

    const auto ch = juce::jmin (work.getNumChannels(), buffer.getNumChannels(), configuredChannels);
    const auto length = windowLength;
    if (ch <= 0 || length == 0)
        return;

    // At rest (filters holding 0, window all 0) a silent block would write zeros over zeros and
    // leave the sum and the reading as they are; only the count of measured samples grows.
    const auto silent = isSilentBlock (buffer, ch, n);
    if (silent && silentRun >= length + 8)
    {
        filled = juce::jmin (filled + n, length);
        return;
    }
    windowWritten = true;

    for (int c = 0; c < work.getNumChannels(); ++c)
    {
        if (c < ch && ! buffer.hasBeenCleared())
            work.copyFrom (c, 0, buffer, c, 0, n);
        else
            juce::FloatVectorOperations::clear (work.getWritePointer (c), n);
    }

    filterBlock (work.getNumChannels(), n);

    // Runs up to the window's wrap point, so the loop needs no index arithmetic per sample; the
    // sums are taken in the same order as sample by sample.
    const float* left = work.getReadPointer (0);
    const float* right = ch > 1 ? work.getReadPointer (1) : nullptr;
    auto sum = runningSum; // a local, so that it stays in a register while the window is written
    for (int i = 0; i < n;)
    {
        const auto run = juce::jmin (n - i, length - writeIndex);
        windowPages.bringIn ((size_t) writeIndex * sizeof (double), (size_t) run * sizeof (double));
        double* slots = window + writeIndex;
        for (int j = 0; j < run; ++j)
        {
            const double l = left[i + j];
            double s = 0.0 + l * l;
            if (right != nullptr)
            {
                const double r = right[i + j];
                s += r * r;
            }
            sum += s - slots[j];
            slots[j] = s;
        }
        if (silent)
            for (int j = 0; j < run; ++j)
                silentRun = slots[j] == 0.0 ? silentRun + 1 : 0;
        i += run;
        writeIndex += run;
        if (writeIndex == length)
            writeIndex = 0;
    }
    runningSum = sum;
    filled = juce::jmin (filled + n, length);
    if (! silent)
        silentRun = 0;

    float lufs = -100.0f;
    if (filled > 0 && runningSum / filled > 1e-12)
        lufs = (float) (10.0 * std::log10 (runningSum / filled) - 0.691);
    loudnessLufs = juce::jlimit (-100.0f, 12.0f, lufs);
}

void LoudnessMeter::filterBlock (int numChannels, int numSamples) noexcept
{
    const float* p = stage1.coefficients()->getRawCoefficients();
    const float* q = stage2.coefficients()->getRawCoefficients();
    const auto b0 = p[0], b1 = p[1], b2 = p[2], a1 = p[3], a2 = p[4];
    const auto c0 = q[0], c1 = q[1], c2 = q[2], d1 = q[3], d2 = q[4];

    const auto both = [&] (float input, float& l1, float& l2, float& m1, float& m2) noexcept
    {
        const auto y = (input * b0) + l1;
        l1 = (input * b1) - (y * a1) + l2;
        l2 = (input * b2) - (y * a2);
        const auto z = (y * c0) + m1;
        m1 = (y * c1) - (z * d1) + m2;
        m2 = (y * c2) - (z * d2);
        return z;
    };

    // Local copies: the compiler cannot tell them apart from the samples otherwise.
    auto [l1, l2, m1, m2] = filterState[0];
    auto [r1, r2, n1, n2] = filterState[1];
    auto* l = work.getWritePointer (0);
    auto* r = numChannels >= 2 ? work.getWritePointer (1) : nullptr;
    // A centred mono source (the built-in synth's voices copied to both sides, no stereo effect)
    // gives both channels the same samples into the same filter memory: the right channel then
    // comes out as the left one, filtered once.
    const auto sameAsLeft = r != nullptr && std::memcmp (filterState[0].data(), filterState[1].data(), sizeof (filterState[0])) == 0
                            && std::memcmp (l, r, (size_t) numSamples * sizeof (float)) == 0;
    if (sameAsLeft)
    {
        for (int i = 0; i < numSamples; ++i)
            l[i] = both (l[i], l1, l2, m1, m2);
        std::copy (l, l + numSamples, r);
        r1 = l1;
        r2 = l2;
        n1 = m1;
        n2 = m2;
    }
    else if (r != nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            l[i] = both (l[i], l1, l2, m1, m2);
            r[i] = both (r[i], r1, r2, n1, n2);
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
            l[i] = both (l[i], l1, l2, m1, m2);
    }
    filterState[0] = { l1, l2, m1, m2 };
    if (numChannels >= 2)
        filterState[1] = { r1, r2, n1, n2 };

    // Filter memory is rounded towards 0 once per block, as the filters of the dsp module do.
    for (int c = 0; c < juce::jmin (2, numChannels); ++c)
        for (auto& v : filterState[(size_t) c])
            juce::dsp::util::snapToZero (v);
}
