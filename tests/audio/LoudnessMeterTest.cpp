#include "audio/LoudnessMeter.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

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
