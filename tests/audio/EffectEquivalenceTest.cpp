// The block-wise track effects and synth rendering against the JUCE processors and the per-channel
// rendering they replaced, driven the same way: the same samples, bit for bit, and once a tail
// sleeps, nothing above -120 dBFS lost.

#include "audio/BlockReverb.h"
#include "audio/FeedbackDelay.h"
#include "audio/ThreeBandEq.h"
#include "audio/TrackProcessor.h"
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

// The built-in synth rendered once and copied to the second channel gives exactly what its voices
// give when each adds into both channels, as they did before.
TEST (EffectEquivalence, BuiltInSynthRenderedOnceMatchesVoicesAddingIntoBothChannels)
{
    struct Case { int program; int blockSize; };
    const Case cases[] = { { 0, 128 }, { 48, 128 }, { 128, 128 }, { 81, 100 } };
    constexpr double rate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "program " << c.program << " block " << c.blockSize);
        TrackProcessor processor;
        processor.prepareToPlay (rate, c.blockSize);
        processor.setBuiltInProgram (c.program);

        BuiltInTrackSynthesiser reference;
        for (int v = 0; v < 16; ++v)
        {
            auto* voice = new BuiltInTrackSynthVoice();
            voice->setProgram (c.program >= 128 ? 0 : c.program, c.program >= 128);
            reference.addVoice (voice);
        }
        reference.addSound (new BuiltInTrackSynthSound());
        reference.setCurrentPlaybackSampleRate (rate);

        juce::AudioBuffer<float> a (2, c.blockSize), b (2, c.blockSize);
        for (int block = 0; block < 400; ++block)
        {
            // Chords that overlap and steal voices, with events inside blocks.
            juce::MidiBuffer midi;
            if (block % 7 == 0)
                for (int k = 0; k < 6; ++k)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (block * 5 + k * 7) % 48, 0.4f + 0.1f * (float) k), (k * 13) % c.blockSize);
            if (block % 7 == 4)
                for (int k = 0; k < 6; ++k)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 36 + ((block - 4) * 5 + k * 7) % 48), (k * 11) % c.blockSize);

            a.clear();
            reference.renderNextBlock (a, midi, 0, c.blockSize);
            b.clear();
            processor.renderInstrument (b, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << block << " sample " << i << " channel " << ch;
        }
    }
}

// A delay or reverb left with silence sleeps once its tail is below -120 dBFS, and sound that
// comes back wakes it: against the chain that never sleeps (the JUCE processors), nothing above
// that level is lost, before the sleep, during it or after it. The JUCE reverb never gets there:
// its denormal guard leaves a rounding residue humming at about -105 dBFS fully wet; it sleeps on
// that residue, and what is lost is the residue (-100 dBFS at most at the mix used here).
TEST (EffectEquivalence, DelayAndReverbTailsSleepBelowMinus120DbAndWakeWithoutLoss)
{
    struct Case { bool delay; float feedback; float timeMs; int blockSize; };
    const Case cases[] = {
        { true, 0.5f, 375.0f, 128 },
        { true, 0.9f, 40.0f, 256 },   // a delay shorter than two blocks, long feedback tail
        { false, 0.0f, 0.0f, 128 },   // reverb
        { false, 0.0f, 0.0f, 480 },
    };
    constexpr double rate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.delay ? "delay" : "reverb") << " feedback " << c.feedback << " block " << c.blockSize);
        TrackEffects effects;
        DelaySettings d;
        ReverbSettings r;
        if (c.delay)
        {
            d.enabled = true;
            d.timeMs = c.timeMs;
            d.feedback = c.feedback;
            d.mix = 0.4f;
            effects.setDelaySettings (d);
        }
        else
        {
            r.enabled = true;
            r.mix = 0.35f;
            r.roomSize = 0.8f;
            effects.setReverbSettings (r);
        }
        effects.prepare (rate, c.blockSize);

        JuceDelay juceDelay (rate);
        juce::dsp::Reverb juceReverb;
        juceReverb.setParameters (effects.getReverbParameters());
        juceReverb.prepare ({ rate, (juce::uint32) c.blockSize, 2 });
        juce::AudioBuffer<float> wet (2, c.blockSize);

        // A burst, silence long enough for the tail to fall far below the floor, a second burst.
        const juce::int64 burst = 24000, second = 48000 * 30;
        const juce::int64 total = second + 48000 * 3;
        bool slept = false, sleptBeforeSecond = false, awakeAfterSecond = false;
        float worst = 0.0f;
        juce::AudioBuffer<float> a (2, c.blockSize), b (2, c.blockSize);
        for (juce::int64 start = 0; start < total; start += c.blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    a.setSample (ch, i, testSignal (start + i, ch, burst, second));
            b.makeCopyOf (a, true);

            if (c.delay)
            {
                juceDelay.process (a, c.blockSize, effects.getDelaySamples(), effects.getDelayFeedback(), effects.getDelayMix());
            }
            else
            {
                wet.makeCopyOf (a, true);
                juce::dsp::AudioBlock<float> block (wet);
                juceReverb.process (juce::dsp::ProcessContextReplacing<float> (block));
                a.applyGain (1.0f - r.mix);
                for (int ch = 0; ch < 2; ++ch)
                    a.addFrom (ch, 0, wet, ch, 0, c.blockSize, r.mix);
            }
            float reduction = 0.0f;
            effects.process (b, reduction);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                {
                    const auto difference = std::abs (a.getSample (ch, i) - b.getSample (ch, i));
                    worst = juce::jmax (worst, difference);
                    if (! slept)
                        ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "sample " << start + i;
                }

            const auto sleeping = c.delay ? effects.isDelaySleeping() : effects.isReverbSleeping();
            slept = slept || sleeping;
            if (start + c.blockSize < second)
                sleptBeforeSecond = sleeping;
            else if (start > second + burst)
                awakeAfterSecond = awakeAfterSecond || ! sleeping;
        }

        EXPECT_TRUE (sleptBeforeSecond);
        EXPECT_TRUE (awakeAfterSecond);
        EXPECT_LT (worst, c.delay ? TrackEffects::tailFloor * 2.0f : 1.0e-5f);
    }
}
