#include "audio/LoudnessMeter.h"

#include "audio/SilentBlock.h"

#include <cmath>

void LoudnessMeter::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    configuredChannels = numChannels <= 0 ? 1 : juce::jlimit (1, 2, numChannels);
    const auto rate = juce::jmax (sampleRate, 1.0);

    window.assign ((size_t) juce::jmax (1, (int) std::lround (rate * 0.4)), 0.0);
    work.setSize (configuredChannels, juce::jmax (1, maximumBlockSize));

    using Array = juce::dsp::IIR::ArrayCoefficients<float>;
    // The high shelf needs a frequency below Nyquist; at absurdly low rates the stage is kept at unity.
    if (rate > 2.0 * 1681.9745)
        stage1.assign (Array::makeHighShelf (rate, 1681.9745f, 0.70717525f, std::pow (10.0f, 0.1999922f)));
    else
        stage1.assign ({ 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f });
    stage2.assign (Array::makeHighPass (rate, juce::jmin (38.13547f, (float) (rate * 0.49)), 0.50032705f));

    stage1.prepare (rate, maximumBlockSize, configuredChannels);
    stage2.prepare (rate, maximumBlockSize, configuredChannels);
    reset();
}

void LoudnessMeter::reset() noexcept
{
    stage1.reset();
    stage2.reset();
    std::fill (window.begin(), window.end(), 0.0);
    writeIndex = 0;
    filled = 0;
    runningSum = 0.0;
    silentRun = 0;
    loudnessLufs = -100.0f;
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = juce::jmin (buffer.getNumSamples(), work.getNumSamples());
    if (n <= 0)
        return;

    const auto ch = juce::jmin (work.getNumChannels(), buffer.getNumChannels(), configuredChannels);
    const auto length = (int) window.size();
    if (ch <= 0 || length == 0)
        return;

    // At rest (filters holding 0, window all 0, full) a silent block would write zeros over zeros
    // and leave the sum and the reading as they are.
    const auto silent = isSilentBlock (buffer, ch, n);
    if (silent && silentRun >= length + 8)
        return;

    for (int c = 0; c < work.getNumChannels(); ++c)
    {
        if (c < ch && ! buffer.hasBeenCleared())
            work.copyFrom (c, 0, buffer, c, 0, n);
        else
            juce::FloatVectorOperations::clear (work.getWritePointer (c), n);
    }

    stage1.process (work, n);
    stage2.process (work, n);

    // Runs up to the window's wrap point, so the loop needs no index arithmetic per sample; the
    // sums are taken in the same order as sample by sample.
    const float* left = work.getReadPointer (0);
    const float* right = ch > 1 ? work.getReadPointer (1) : nullptr;
    for (int i = 0; i < n;)
    {
        const auto run = juce::jmin (n - i, length - writeIndex);
        double* slots = window.data() + writeIndex;
        for (int j = 0; j < run; ++j)
        {
            const double l = left[i + j];
            double s = 0.0 + l * l;
            if (right != nullptr)
            {
                const double r = right[i + j];
                s += r * r;
            }
            runningSum += s - slots[j];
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
    filled = juce::jmin (filled + n, length);
    if (! silent)
        silentRun = 0;

    float lufs = -100.0f;
    if (filled > 0 && runningSum / filled > 1e-12)
        lufs = (float) (10.0 * std::log10 (runningSum / filled) - 0.691);
    loudnessLufs = juce::jlimit (-100.0f, 12.0f, lufs);
}
