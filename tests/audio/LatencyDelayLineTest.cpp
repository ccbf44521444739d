#include "audio/LatencyDelayLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Feeds `input` through the line in blocks of blockSize (2 channels, same signal) and returns channel 0.
std::vector<float> run (LatencyDelayLine& line, const std::vector<float>& input, int blockSize,
                        const std::function<int (int blockStart)>& delayAt)
{
    std::vector<float> output;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, input.size() - start);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, input[start + (size_t) i]);

        line.process (buffer, delayAt ((int) start));

        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
            output.push_back (buffer.getSample (0, i));
        }
    }
    return output;
}
} // namespace

TEST (LatencyDelayLine, ImpulseMovesExactlyByTheDelayAtAnyBlockSize)
{
    for (const auto blockSize : { 64, 512, 1000 })
    {
        for (const auto impulseAt : { 0, 63, 500, 999, 1700 })
        {
            SCOPED_TRACE ("block " + std::to_string (blockSize) + ", impulse at " + std::to_string (impulseAt));
            LatencyDelayLine line;
            line.prepare (2, 96000);

            std::vector<float> input (4000, 0.0f);
            input[(size_t) impulseAt] = 1.0f;
            const auto output = run (line, input, blockSize, [] (int) { return 300; });

            for (size_t i = 0; i < output.size(); ++i)
                ASSERT_EQ (output[i], i == (size_t) impulseAt + 300 ? 1.0f : 0.0f) << "sample " << i;
        }
    }
}

TEST (LatencyDelayLine, DelayZeroIsBitExactAndOutOfRangeDelaysAreClamped)
{
    LatencyDelayLine line;
    line.prepare (2, 1000);

    std::vector<float> input (3000);
    juce::Random random (7);
    for (auto& x : input)
        x = random.nextFloat() * 4.0f - 2.0f;

    EXPECT_EQ (run (line, input, 256, [] (int) { return 0; }), input);

    line.prepare (2, 1000);
    std::vector<float> impulse (3000, 0.0f);
    impulse[10] = 1.0f;
    const auto output = run (line, impulse, 256, [] (int) { return 5000; });
    EXPECT_EQ (line.getCurrentDelay(), 1000);
    EXPECT_EQ (output[1010], 1.0f);

    line.prepare (2, 1000);
    EXPECT_EQ (run (line, input, 256, [] (int) { return -20; }), input);
}

TEST (LatencyDelayLine, ChangeDuringPlaybackCrossfadesOver128SamplesButNotAfterPrepare)
{
    // A constant ramp signal makes the blend easy to predict: old = x[i], new = x[i - 300].
    std::vector<float> input (4096);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) i;

    LatencyDelayLine line;
    line.prepare (2, 2000);
    const auto output = run (line, input, 512, [] (int start) { return start < 1024 ? 0 : 300; });

    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (output[(size_t) i], input[(size_t) i]);

    for (int k = 0; k < 128; ++k)
    {
        const auto i = (size_t) (1024 + k);
        const auto oldValue = input[i];
        const auto newValue = input[i - 300];
        const auto expected = newValue + (oldValue - newValue) * (float) (128 - k) / 128.0f;
        ASSERT_NEAR (output[i], expected, 1e-3f) << "crossfade sample " << k;
    }
    EXPECT_EQ (output[1024], input[1024]); // the first sample after the change is all old signal

    for (size_t i = 1024 + 128; i < output.size(); ++i)
        ASSERT_EQ (output[i], input[i - 300]);

    // After prepare the first delay applies at once.
    line.prepare (2, 2000);
    const auto fresh = run (line, input, 512, [] (int) { return 300; });
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ (fresh[i], 0.0f);
    for (size_t i = 300; i < fresh.size(); ++i)
        ASSERT_EQ (fresh[i], input[i - 300]);
}

TEST (LatencyDelayLine, ExtraChannelsPassAndAnUnpreparedLineDoesNothing)
{
    juce::AudioBuffer<float> buffer (3, 16);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 16; ++i)
            buffer.setSample (ch, i, (float) (i + 1));

    LatencyDelayLine unprepared;
    auto copy = buffer;
    unprepared.process (copy, 4);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (copy.getSample (ch, i), buffer.getSample (ch, i));

    LatencyDelayLine line;
    line.prepare (2, 100);
    line.process (buffer, 4);
    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 4), 1.0f);
    EXPECT_EQ (buffer.getSample (2, 0), 1.0f); // third channel untouched
}
