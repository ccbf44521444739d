#include "audio/LatencyDelayLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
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

TEST (LatencyDelayLine, AFirstDelayReadsTheLastStandbySamplesAndSilenceBeyond)
{
    // Without a delay the line keeps its last 1,024 samples: a first delay within them crossfades
    // to the delayed signal as a full ring would; one longer reads silence before them.
    constexpr int S = 1024;
    struct Case { int blockSize, switchAt, delay; };
    const Case cases[] = {
        { 500, 20000, 300 },   // the span wrapped, the write position inside it
        { 512, 20480, 300 },   // the write position back at the span's start
        { 500, 20000, S - 1 }, // the oldest sample the span holds
        { 500, 20000, 6000 },  // beyond it: silence, then the signal since the switch
        { 256, 1024, 900 },    // before the span filled: nothing lost
        { 500, 20000, 40000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("block " + std::to_string (c.blockSize) + ", delay " + std::to_string (c.delay) + " from sample "
                      + std::to_string (c.switchAt));
        std::vector<float> input ((size_t) c.switchAt + 48000);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = (float) (i + 1);

        LatencyDelayLine line;
        line.prepare (2, 48000);
        line.prefault();
        const auto output = run (line, input, c.blockSize, [&] (int start) { return start < c.switchAt ? 0 : c.delay; });

        for (int i = 0; i < c.switchAt; ++i)
            ASSERT_EQ (output[(size_t) i], input[(size_t) i]) << "sample " << i;
        const auto kept = c.switchAt - juce::jmin (c.switchAt, S);
        for (int i = c.switchAt; i < (int) output.size(); ++i)
        {
            const auto from = i - c.delay;
            const auto delayed = from >= kept ? input[(size_t) from] : 0.0f;
            const auto k = i - c.switchAt;
            const auto expected = k < 128 ? delayed + (input[(size_t) i] - delayed) * (float) (128 - k) / 128.0f : delayed;
            ASSERT_NEAR (output[(size_t) i], expected, 1e-2f) << "sample " << i;
        }
    }
}

namespace
{
// This process's resident memory in bytes (VmRSS).
long long residentBytes()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("VmRSS:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getLargeIntValue() * 1024;
}
} // namespace

TEST (LatencyDelayLine, PrefaultedLinesHoldTheirStandbySpanUntilADelayIsAsked)
{
    // A song's worth of 2 s stereo lines at 48 kHz, made present for a first play: each holds its
    // standby span (8 KB), not the 768 KB a delay of 2 s needs; a line asked for a delay grows.
    constexpr int lines = 200;
    std::vector<std::unique_ptr<LatencyDelayLine>> held;
    const auto before = residentBytes();
    for (int i = 0; i < lines; ++i)
    {
        held.push_back (std::make_unique<LatencyDelayLine>());
        held.back()->prepare (2, 96000);
        held.back()->prefault();
    }
    const auto grown = residentBytes() - before;
    EXPECT_LT (grown, (long long) lines * 64 * 1024) << "resident growth of " << lines << " prefaulted lines";

    // The standby span is what plays; a delay then reaches the whole ring.
    std::vector<float> input (96000 * 3, 0.5f);
    input[10] = 1.0f;
    const auto output = run (*held.front(), input, 512, [] (int start) { return start < 512 ? 0 : 96000; });
    EXPECT_EQ (held.front()->getCurrentDelay(), 96000);
    EXPECT_EQ (output[96000 + 600], 0.5f) << "the delayed signal after the ring filled";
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

namespace
{
// The line sample by sample: write, read, blend, advance.
struct ReferenceLine
{
    std::vector<std::vector<float>> ring;
    int write = 0, current = 0, previous = 0, fade = 0;
    bool primed = false;

    ReferenceLine (int channels, int maximumDelay) : ring ((size_t) channels, std::vector<float> ((size_t) maximumDelay + 1)) {}

    void process (juce::AudioBuffer<float>& buffer, int delay)
    {
        const auto length = (int) ring[0].size();
        const auto d = juce::jlimit (0, length - 1, delay);
        if (d != current)
        {
            previous = current;
            current = d;
            fade = primed ? 128 : 0;
        }
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            for (int c = 0; c < juce::jmin ((int) ring.size(), buffer.getNumChannels()); ++c)
            {
                auto& r = ring[(size_t) c];
                r[(size_t) write] = buffer.getSample (c, i);
                auto out = r[(size_t) ((write + length - current) % length)];
                if (fade > 0)
                    out = out + (r[(size_t) ((write + length - previous) % length)] - out) * (float) fade / 128.0f;
                buffer.setSample (c, i, out);
            }
            write = (write + 1) % length;
            if (fade > 0)
                --fade;
        }
        primed = true;
    }

    void restart()
    {
        for (auto& r : ring)
            std::fill (r.begin(), r.end(), 0.0f);
        write = current = previous = fade = 0;
        primed = false;
    }
};

// Runs the line and the reference side by side for a number of rounds (block sizes and delays
// taken in turn, random stereo blocks, silent in the rounds silentRound picks, both restarted
// before the rounds listed) and asserts every sample equal.
void expectLineMatchesReference (int maximumDelay, const std::vector<int>& blockSizes, const std::vector<int>& delays, int rounds,
                                 const std::function<bool (int round)>& silentRound, const std::vector<int>& restartRounds,
                                 juce::Random& random)
{
    LatencyDelayLine line;
    line.prepare (2, maximumDelay);
    ReferenceLine reference (2, maximumDelay);
    for (int round = 0; round < rounds; ++round)
    {
        if (std::find (restartRounds.begin(), restartRounds.end(), round) != restartRounds.end())
        {
            line.restart();
            reference.restart();
        }
        const auto n = blockSizes[(size_t) round % blockSizes.size()];
        const auto delay = delays[(size_t) round % delays.size()];
        juce::AudioBuffer<float> a (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                a.setSample (ch, i, silentRound (round) ? 0.0f : random.nextFloat() * 2.0f - 1.0f);
        juce::AudioBuffer<float> b (a);
        line.process (a, delay);
        reference.process (b, delay);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i))
                    << "max " << maximumDelay << " round " << round << " channel " << ch << " sample " << i;
    }
}
} // namespace

TEST (LatencyDelayLine, BlocksMatchTheSampleBySampleLine)
{
    // Block sizes, delays near 0 and near the ring's end (where a block wraps onto what it reads),
    // changes mid-crossfade and silent stretches, against the sample-by-sample arithmetic.
    struct Case { int maximumDelay; std::vector<int> blockSizes; std::vector<int> delays; };
    const Case cases[] = {
        { 1000, { 128 }, { 0, 0, 300, 300, 10, 999, 999, 950, 0 } },
        { 300, { 64, 200, 7, 256 }, { 5, 290, 299, 1, 150, 299, 0, 180 } },
        { 48000, { 512, 100, 33 }, { 0, 47990, 47990, 20, 21, 400, 400, 0 } },
    };
    juce::Random random (17);
    for (const auto& c : cases)
        ASSERT_NO_FATAL_FAILURE (expectLineMatchesReference (c.maximumDelay, c.blockSizes, c.delays, 40,
                                                             [] (int round) { return round % 5 == 3; }, {}, random));
}

TEST (LatencyDelayLine, SilenceAfterTheRingEmptiedStaysExact)
{
    // Long silence lets the line rest; an impulse afterwards still comes out on time.
    LatencyDelayLine line;
    line.prepare (2, 500);
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    buffer.setSample (0, 3, 1.0f);
    line.process (buffer, 200);
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        line.process (buffer, 200);
    }
    buffer.clear();
    buffer.setSample (1, 100, 0.5f);
    line.process (buffer, 200);
    juce::AudioBuffer<float> next (2, 256);
    next.clear();
    line.process (next, 200);
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ (next.getSample (0, i), 0.0f);
        EXPECT_EQ (next.getSample (1, i), i == 100 + 200 - 128 ? 0.5f : 0.0f) << i;
    }
}

TEST (LatencyDelayLine, PrepareForgetsEverySoundTheRingHeld)
{
    // The ring is only cleared when it took a sound: every road through prepare must still come
    // out silent. Sizes: same again, larger, smaller; before it: sound, silence only, nothing.
    struct Case { int firstMaximum; int secondMaximum; bool sound; bool processed; };
    const Case cases[] = {
        { 300, 300, true, true },  { 300, 600, true, true },  { 600, 300, true, true },
        { 300, 300, false, true }, { 300, 600, false, true }, { 300, 300, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.firstMaximum) + " -> " + juce::String (c.secondMaximum) + (c.sound ? " after sound" : "")
                      + (c.processed ? "" : " unprocessed"));
        LatencyDelayLine line;
        line.prepare (2, c.firstMaximum);
        if (c.processed)
            run (line, std::vector<float> (1000, c.sound ? 0.5f : 0.0f), 64, [] (int) { return 200; });

        line.prepare (2, c.secondMaximum);
        const auto out = run (line, std::vector<float> (700, 0.0f), 64, [&] (int) { return c.secondMaximum; });
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], 0.0f) << "sample " << i;
    }
}

TEST (LatencyDelayLine, RestartForgetsTheRingAsACleanOneWould)
{
    // The callback restarts the lines at a loop wrap or scrub: afterwards nothing from before may
    // come out, whether the next delay reads back into the forgotten part of the ring in whole
    // blocks or sample by sample, crossfades into it, or the ring wraps around past it.
    struct Case { int maximumDelay; int blockSize; std::vector<int> delays; std::vector<int> restartRounds; };
    const Case cases[] = {
        { 1000, 128, { 0, 0, 300, 300, 300, 999, 999, 0, 0, 700 }, { 3, 4, 11, 25 } },
        { 300, 64, { 290, 290, 5, 299, 150, 150, 0, 180 }, { 2, 9, 10, 30 } },
        { 300, 256, { 0, 200, 200, 299, 0, 100 }, { 1, 7, 8, 20 } },
        { 2000, 100, { 0, 0, 0, 0, 1500, 1500, 1500, 40 }, { 6, 18 } },
    };
    juce::Random random (29);
    for (const auto& c : cases)
        ASSERT_NO_FATAL_FAILURE (expectLineMatchesReference (c.maximumDelay, { c.blockSize }, c.delays, 48,
                                                             [] (int round) { return round % 4 == 2; }, c.restartRounds, random));
}
