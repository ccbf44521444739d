// The track delay and reverb against the JUCE processors they replaced, driven as the effect chain
// drove them: the same samples, bit for bit, and once a tail sleeps, nothing above -120 dBFS lost.

#include "audio/BlockReverb.h"
#include "audio/FeedbackDelay.h"
#include "audio/ThreeBandEq.h"
#include "model/MusicProject.h"
#include "audio/TrackEffects.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Noise bursts with silent gaps: block boundaries, wraps and tails all get exercised.
float testSignal (juce::int64 n, int channel, juce::int64 burstEnd, juce::int64 secondBurst) noexcept
{
    const auto inBurst = n < burstEnd || (n >= secondBurst && n < secondBurst + burstEnd);
    if (! inBurst)
        return 0.0f;
    auto x = (std::uint32_t) (n * 2654435761u + (std::uint32_t) channel * 40503u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return ((float) (x & 0xffffu) / 32768.0f - 1.0f) * 0.5f;
}

// The old chain's delay: juce::dsp::DelayLine, a pop and a push per sample.
struct JuceDelay
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line { FeedbackDelay::maxDelaySamples };

    explicit JuceDelay (double rate) { line.prepare ({ rate, 512, 2 }); }

    void process (juce::AudioBuffer<float>& buffer, int numSamples, float delay, float feedback, float mix)
    {
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = data[i];
                const auto d = line.popSample (ch, delay);
                line.pushSample (ch, x + d * feedback);
                data[i] = x * (1.0f - mix) + d * mix;
            }
        }
    }
};
} // namespace

TEST (EffectEquivalence, FeedbackDelayMatchesTheJuceDelayLineSampleForSample)
{
    struct Case { float delay, feedback, mix; int blockSize; };
    const Case cases[] = {
        { 1.0f, 0.5f, 0.5f, 128 },        // shorter than a block: one-sample stretches
        { 37.25f, 0.9f, 0.3f, 128 },      // fractional and shorter than a block
        { 127.5f, 0.35f, 1.0f, 128 },
        { 128.0f, 0.95f, 0.3f, 128 },
        { 300.75f, 0.6f, 0.4f, 500 },     // blocks larger than the stretch
        { 18000.0f, 0.35f, 0.3f, 128 },
        { 96000.0f, 0.2f, 0.5f, 1000 },   // the longest delay: the ring wraps every 96002 samples
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "delay " << c.delay << " block " << c.blockSize);
        JuceDelay reference (48000.0);
        FeedbackDelay delay;
        delay.prepare (2);

        const int total = 250000;
        juce::AudioBuffer<float> a (2, c.blockSize), b (2, c.blockSize);
        for (int start = 0; start < total; start += c.blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    a.setSample (ch, i, testSignal (start + i, ch, 20000, 150000));
            b.makeCopyOf (a, true);

            reference.process (a, c.blockSize, c.delay, c.feedback, c.mix);
            delay.process (b.getArrayOfWritePointers(), 2, c.blockSize, c.delay, c.feedback, c.mix);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "sample " << start + i << " channel " << ch;
        }
    }
}

TEST (EffectEquivalence, BlockReverbMatchesTheJuceReverbSampleForSample)
{
    struct Case { double rate; int channels; int blockSize; float roomSize, damping, width; bool changeMidway; };
    const Case cases[] = {
        { 48000.0, 2, 128, 0.5f, 0.5f, 1.0f, false },
        { 44100.0, 2, 500, 0.9f, 0.2f, 0.6f, true },   // blocks longer than the shortest all-pass; smoothing
        { 96000.0, 2, 64, 0.3f, 0.8f, 0.0f, true },
        { 48000.0, 1, 128, 0.7f, 0.4f, 1.0f, true },   // mono
        { 22050.0, 2, 333, 1.0f, 0.0f, 1.0f, false },  // odd blocks, short filters
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << " channels " << c.channels << " block " << c.blockSize);
        juce::Reverb::Parameters p;
        p.roomSize = c.roomSize;
        p.damping = c.damping;
        p.width = c.width;
        p.wetLevel = 1.0f;
        p.dryLevel = 0.0f;

        juce::dsp::Reverb reference;
        BlockReverb reverb;
        reference.setParameters (p);
        reverb.setParameters (p);
        reference.prepare ({ c.rate, (juce::uint32) c.blockSize, (juce::uint32) c.channels });
        reverb.prepare (c.rate);

        const int total = (int) c.rate * 3;
        juce::AudioBuffer<float> a (c.channels, c.blockSize), b (c.channels, c.blockSize);
        for (int start = 0; start < total; start += c.blockSize)
        {
            if (c.changeMidway && start >= total / 2 && start < total / 2 + c.blockSize)
            {
                auto q = p;
                q.roomSize = 1.0f - p.roomSize;
                q.damping = 1.0f - p.damping;
                q.wetLevel = 0.5f;
                q.dryLevel = 0.25f;
                reference.setParameters (q);
                reverb.setParameters (q);
            }

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    a.setSample (ch, i, testSignal (start + i, ch, (int) c.rate / 4, (int) c.rate));
            b.makeCopyOf (a, true);

            juce::dsp::AudioBlock<float> block (a);
            reference.process (juce::dsp::ProcessContextReplacing<float> (block));
            if (c.channels == 2)
                reverb.processStereo (b.getWritePointer (0), b.getWritePointer (1), c.blockSize);
            else
                reverb.processMono (b.getWritePointer (0), c.blockSize);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "sample " << start + i << " channel " << ch;
        }

        // A cleared reverb gives out silence, as the reference does.
        reference.reset();
        reverb.reset();
        b.clear();
        if (c.channels == 2)
            reverb.processStereo (b.getWritePointer (0), b.getWritePointer (1), c.blockSize);
        else
            reverb.processMono (b.getWritePointer (0), c.blockSize);
        EXPECT_EQ (b.getMagnitude (0, c.blockSize), 0.0f);
    }
}

TEST (EffectEquivalence, ThreeBandEqMatchesJuceFiltersRunBandAfterBand)
{
    struct Case { bool low, mid, high; int channels; int blockSize; };
    const Case cases[] = {
        { true, true, true, 2, 128 },
        { true, false, true, 2, 77 },
        { false, true, false, 2, 512 },
        { true, true, true, 1, 128 },
        { false, false, false, 2, 128 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.low << c.mid << c.high << " channels " << c.channels << " block " << c.blockSize);
        EqSettings eq;
        eq.eqEnabled = true;
        eq.lowEnabled = c.low;
        eq.midEnabled = c.mid;
        eq.highEnabled = c.high;
        eq.lowGainDb = 6.0f;
        eq.midGainDb = -9.0f;
        eq.midQ = 4.0f;
        eq.highGainDb = 12.0f;
        constexpr double rate = 48000.0;

        BiquadBank low, mid, high;
        for (auto* bank : { &low, &mid, &high })
            bank->prepare (rate, c.blockSize, c.channels);
        ThreeBandEq::assign (eq, rate, low, mid, high);

        using Filter = juce::dsp::IIR::Filter<float>;
        std::vector<std::vector<Filter>> reference; // per enabled band, per channel
        const std::pair<bool, std::array<float, 6>> bands[] = { { c.low, ThreeBandEq::lowShelf (eq, rate) },
                                                                 { c.mid, ThreeBandEq::peak (eq, rate) },
                                                                 { c.high, ThreeBandEq::highShelf (eq, rate) } };
        for (const auto& [on, biquad] : bands)
        {
            if (! on)
                continue;
            auto& perChannel = reference.emplace_back ((size_t) c.channels);
            for (auto& f : perChannel)
            {
                f.coefficients = new juce::dsp::IIR::Coefficients<float> (biquad);
                f.prepare ({ rate, (juce::uint32) c.blockSize, 1 });
            }
        }

        juce::AudioBuffer<float> a (c.channels, c.blockSize), b (c.channels, c.blockSize);
        for (int start = 0; start < 48000; start += c.blockSize)
        {
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    a.setSample (ch, i, testSignal (start + i, ch, 8000, 30000));
            b.makeCopyOf (a, true);

            for (auto& perChannel : reference)
                for (int ch = 0; ch < c.channels; ++ch)
                {
                    float* data = a.getWritePointer (ch);
                    juce::dsp::AudioBlock<float> block (&data, 1, (size_t) c.blockSize);
                    perChannel[(size_t) ch].process (juce::dsp::ProcessContextReplacing<float> (block));
                }
            ThreeBandEq::process (eq, b, c.blockSize, low, mid, high);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "sample " << start + i << " channel " << ch;
        }
    }
}
