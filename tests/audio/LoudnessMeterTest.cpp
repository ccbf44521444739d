#include "audio/LoudnessMeter.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

using velmora::test::fillSine;

namespace
{
float measure (double rate, int channelsWithSignal, float amplitude, double seconds, int blockSize = 480)
{
    LoudnessMeter meter;
    meter.prepare (rate, blockSize, 2);
    juce::AudioBuffer<float> block (2, blockSize);
    const auto blocks = (int) std::ceil (seconds * rate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        block.clear();
        for (int ch = 0; ch < channelsWithSignal; ++ch)
            fillSine (block, ch, 1000.0, rate, amplitude, (juce::int64) b * blockSize);
        meter.process (block);
    }
    return meter.getLoudnessLufs();
}
} // namespace

TEST (LoudnessMeter, FullScaleSineReadsMinusThreeInMonoAndZeroInStereo)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        EXPECT_NEAR (measure (rate, 1, 1.0f, 0.5), -3.0f, 0.3f);
        EXPECT_NEAR (measure (rate, 2, 1.0f, 0.5), 0.0f, 0.3f);
    }
}

TEST (LoudnessMeter, SilenceReadsFloorAndLoudSignalsStopAtTwelve)
{
    EXPECT_EQ (measure (48000.0, 0, 0.0f, 0.5), -100.0f);
    EXPECT_EQ (measure (48000.0, 2, 20.0f, 0.5), 12.0f);
}

TEST (LoudnessMeter, WindowForgetsAfter400msAndResetClears)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 480, 2);
    juce::AudioBuffer<float> block (2, 480);

    for (int b = 0; b < 50; ++b)
    {
        fillSine (block, 0, 1000.0, 48000.0, 1.0f, b * 480);
        fillSine (block, 1, 1000.0, 48000.0, 1.0f, b * 480);
        meter.process (block);
    }
    EXPECT_GT (meter.getLoudnessLufs(), -1.0f);

    // Quiet by 20 dB: once the 400 ms window has passed the reading follows.
    for (int b = 0; b < 45; ++b)
    {
        fillSine (block, 0, 1000.0, 48000.0, 0.1f, b * 480);
        fillSine (block, 1, 1000.0, 48000.0, 0.1f, b * 480);
        meter.process (block);
    }
    EXPECT_NEAR (meter.getLoudnessLufs(), -20.0f, 0.3f);

    meter.reset();
    EXPECT_EQ (meter.getLoudnessLufs(), -100.0f);

    // A buffer marked clear counts as silence.
    block.clear();
    meter.process (block);
    EXPECT_EQ (meter.getLoudnessLufs(), -100.0f);
}

namespace
{
// The meter written out sample by sample: both K-weighting stages per channel with the dsp
// module's filters, a window of per-sample sums of squares, the running sum.
struct ReferenceMeter
{
    std::array<juce::dsp::IIR::Filter<float>, 2> shelf, highPass;
    std::vector<double> window;
    size_t index = 0, filled = 0;
    double sum = 0.0;

    explicit ReferenceMeter (double rate) : window ((size_t) std::lround (rate * 0.4))
    {
        using Array = juce::dsp::IIR::ArrayCoefficients<float>;
        const auto a = Array::makeHighShelf (rate, 1681.9745f, 0.70717525f, std::pow (10.0f, 0.1999922f));
        const auto b = Array::makeHighPass (rate, 38.13547f, 0.50032705f);
        for (int c = 0; c < 2; ++c)
        {
            shelf[(size_t) c].coefficients = new juce::dsp::IIR::Coefficients<float> (a);
            highPass[(size_t) c].coefficients = new juce::dsp::IIR::Coefficients<float> (b);
            shelf[(size_t) c].reset();
            highPass[(size_t) c].reset();
        }
    }

    float process (const juce::AudioBuffer<float>& buffer)
    {
        const auto n = buffer.getNumSamples();
        std::vector<std::vector<float>> y (2, std::vector<float> ((size_t) n));
        for (int c = 0; c < 2; ++c)
        {
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, y[(size_t) c].begin());
            float* channels[] = { y[(size_t) c].data() };
            juce::dsp::AudioBlock<float> block (channels, 1, (size_t) n);
            shelf[(size_t) c].process (juce::dsp::ProcessContextReplacing<float> (block));
            highPass[(size_t) c].process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        for (int i = 0; i < n; ++i)
        {
            double s = 0.0;
            for (int c = 0; c < 2; ++c)
                s += (double) y[(size_t) c][(size_t) i] * y[(size_t) c][(size_t) i];
            sum += s - window[index];
            window[index] = s;
            index = (index + 1) % window.size();
            filled = std::min (filled + 1, window.size());
        }
        const auto l = sum / (double) filled > 1e-12 ? (float) (10.0 * std::log10 (sum / (double) filled) - 0.691) : -100.0f;
        return juce::jlimit (-100.0f, 12.0f, l);
    }
};
} // namespace

TEST (LoudnessMeter, ReadingsMatchTheSampleBySampleMeterWhenChannelsMeetAndPart)
{
    // Both sides the same (a centred mono track) lets the meter filter one side for both; the
    // sides parting (a pan, a stereo effect) and meeting again with different filter memories
    // must read exactly as two separately filtered channels.
    enum Kind { same, panned, sameAfterParting, leftOnly, silent };
    const Kind blocks[] = { same, same, panned, panned, sameAfterParting, sameAfterParting, leftOnly, same, silent, same };

    LoudnessMeter meter;
    meter.prepare (48000.0, 256, 2);
    ReferenceMeter reference (48000.0);
    juce::Random random (5);
    juce::AudioBuffer<float> block (2, 256);
    for (int round = 0; round < 60; ++round)
    {
        const auto kind = blocks[(size_t) round % std::size (blocks)];
        for (int i = 0; i < 256; ++i)
        {
            const auto x = kind == silent ? 0.0f : random.nextFloat() * 1.6f - 0.8f;
            block.setSample (0, i, x);
            block.setSample (1, i, kind == panned ? x * 0.6f : kind == leftOnly ? 0.0f : x);
        }
        meter.process (block);
        ASSERT_EQ (meter.getLoudnessLufs(), reference.process (block)) << "round " << round;
    }
}
