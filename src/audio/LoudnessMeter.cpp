#include "audio/LoudnessMeter.h"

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

    for (int c = 0; c < work.getNumChannels(); ++c)
    {
        if (c < ch && ! buffer.hasBeenCleared())
            work.copyFrom (c, 0, buffer, c, 0, n);
        else
            juce::FloatVectorOperations::clear (work.getWritePointer (c), n);
    }

    stage1.process (work, n);
    stage2.process (work, n);

    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (int c = 0; c < ch; ++c)
        {
            const double y = work.getReadPointer (c)[i];
            s += y * y;
        }

        runningSum += s - window[(size_t) writeIndex];
        window[(size_t) writeIndex] = s;
        writeIndex = (writeIndex + 1) % length;
        filled = juce::jmin (filled + 1, length);
    }

    float lufs = -100.0f;
    if (filled > 0 && runningSum / filled > 1e-12)
        lufs = (float) (10.0 * std::log10 (runningSum / filled) - 0.691);
    loudnessLufs = juce::jlimit (-100.0f, 12.0f, lufs);
}
