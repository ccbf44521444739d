#include "audio/CompressorReading.h"
#include "audio/MasterEffectsChain.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using velmora::test::fillSine;

namespace
{
juce::AudioBuffer<float> noiseBlock (int channels, int samples, float amplitude, int seed)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
    return buffer;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST (GainRamp, RampsLinearlyAndIgnoresAnEqualTarget)
{
    GainRamp ramp;
    ramp.rampLength = 4;
    ramp.snapTo (1.0f);
    ramp.setTarget (2.0f);

    juce::AudioBuffer<float> buffer (1, 6);
    for (int i = 0; i < 6; ++i)
        buffer.setSample (0, i, 1.0f);
    ramp.process (buffer, 6);

    const float expected[] = { 1.25f, 1.5f, 1.75f, 2.0f, 2.0f, 2.0f }; // first sample carries one step
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), expected[i]);

    ramp.setTarget (1.0f);
    ramp.process (buffer, 1);
    EXPECT_EQ (ramp.stepsLeft, 3);
    ramp.setTarget (1.0f + 1.0e-8f); // the same target within float tolerance: no restart
    EXPECT_EQ (ramp.stepsLeft, 3);

    GainRamp instant;
    instant.rampLength = 0;
    instant.setTarget (0.5f);
    EXPECT_EQ (instant.current, 0.5f);
    EXPECT_FALSE (instant.isRamping());
}

TEST (MasterEffectsChain, EverythingOffIsBitExactEvenAboveFullScale)
{
    MasterEffectsChain chain;
    MusicProject project;
    project.masterVolume = 1.0f;
    project.masterEq.eqEnabled = false;
    project.masterComp.enabled = false;

    const auto input = noiseBlock (2, 512, 3.0f, 1);

    // Before prepare nothing happens either.
    auto buffer = input;
    chain.process (buffer, project);
    EXPECT_TRUE (identical (buffer, input));

    chain.prepare (48000.0, 512, 2);
    for (int block = 0; block < 4; ++block)
    {
        buffer = input;
        chain.process (buffer, project);
        EXPECT_TRUE (identical (buffer, input)) << "block " << block;
    }
    EXPECT_EQ (chain.gainReductionDb.load(), 0.0f);
}

TEST (MasterEffectsChain, VolumeChangeReachesTargetAfterFiveMilliseconds)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        MasterEffectsChain chain;
        chain.prepare (rate, 256, 2);
        MasterEffectsChain::BlockSettings settings;
        settings.masterVolume = 1.0f;

        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        chain.process (buffer, settings);

        settings.masterVolume = 2.0f;
        const auto rampLength = (int) std::floor (rate * 0.005);
        std::vector<float> left, right;
        for (int block = 0; block < 4; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 1.0f);
            chain.process (buffer, settings);
            for (int i = 0; i < 256; ++i)
            {
                left.push_back (buffer.getSample (0, i));
                right.push_back (buffer.getSample (1, i));
            }
        }

        EXPECT_EQ (left, right);
        EXPECT_LT (left[(size_t) rampLength - 2], 2.0f);
        EXPECT_EQ (left[(size_t) rampLength - 1], 2.0f); // the rampLength-th sample
        EXPECT_NEAR (20.0 * std::log10 (left[(size_t) rampLength - 1]), 6.02, 0.005);
        for (size_t i = 1; i < (size_t) rampLength; ++i)
            ASSERT_GT (left[i], left[i - 1]);
    }
}

TEST (MasterEffectsChain, FirstBlockAfterPrepareOrResetHasNoRampAndVolumeIsClamped)
{
    struct Case { float volume; float expectedGain; };
    const Case cases[] = { { 0.5f, 0.5f }, { -1.0f, 0.0f }, { 3.0f, 2.0f }, { 2.0f, 2.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.volume);
        MasterEffectsChain chain;
        chain.prepare (48000.0, 64, 2);
        MasterEffectsChain::BlockSettings settings;
        settings.masterVolume = c.volume;

        juce::AudioBuffer<float> buffer (2, 64);
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int i = 0; i < 64; ++i)
                buffer.setSample (0, i, 1.0f), buffer.setSample (1, i, -1.0f);
            chain.process (buffer, settings);
            EXPECT_EQ (buffer.getSample (0, 0), c.expectedGain);
            EXPECT_EQ (buffer.getSample (1, 63), -c.expectedGain);
            chain.reset();
            settings.masterVolume = c.volume; // after reset: starts at the volume again, no ramp
        }
    }

    // The engine's override wins over the project's volume.
    MasterEffectsChain chain;
    chain.prepare (48000.0, 64, 2);
    chain.volumeOverride = 0.25f;
    MasterEffectsChain::BlockSettings settings;
    settings.masterVolume = 1.0f;
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 1.0f), buffer.setSample (1, i, 1.0f);
    chain.process (buffer, settings);
    EXPECT_EQ (buffer.getSample (0, 10), 0.25f);
}

TEST (MasterEffectsChain, EqRunsOnlyWithItsSwitchAndTakesHandedOverCoefficients)
{
    MasterEffectsChain chain;
    chain.prepare (48000.0, 1024, 2);
    MasterEffectsChain::BlockSettings settings;
    settings.eq.lowGainDb = 12.0f; // bands enabled, switch off
    settings.eq.eqEnabled = false;

    juce::AudioBuffer<float> input (2, 1024);
    fillSine (input, 0, 60.0, 48000.0, 0.25f);
    fillSine (input, 1, 60.0, 48000.0, 0.25f);

    auto buffer = input;
    chain.process (buffer, settings);
    EXPECT_TRUE (identical (buffer, input));

    // The message thread hands the settings over; the next block takes them without recomputing.
    settings.eq.eqEnabled = true;
    chain.setEqSettings (settings.eq);
    EXPECT_FALSE (ThreeBandEq::differs (chain.getAppliedEq(), EqSettings {}));
    for (int block = 0; block < 8; ++block)
    {
        buffer = input;
        chain.process (buffer, settings);
    }
    EXPECT_FALSE (ThreeBandEq::differs (chain.getAppliedEq(), settings.eq));
    EXPECT_GT (buffer.getMagnitude (0, 512, 512), 0.25f * 3.0f); // about +12 dB at 60 Hz

    // A disabled band is skipped while the others run.
    settings.eq.lowEnabled = false;
    settings.eq.highGainDb = -18.0f;
    chain.setEqSettings (settings.eq);
    for (int block = 0; block < 8; ++block)
    {
        buffer = input;
        chain.process (buffer, settings);
    }
    EXPECT_NEAR (buffer.getMagnitude (0, 512, 512), 0.25f, 0.02f);
}

TEST (MasterEffectsChain, HandOverUnderConcurrentRequestsEndsWithTheLastSettings)
{
    MasterEffectsChain chain;
    chain.prepare (48000.0, 128, 2);
    // The project ends at `last`; the message thread's requests run through other settings first.
    EqSettings last;
    last.eqEnabled = true;
    last.lowGainDb = 5.0f;
    MasterEffectsChain::BlockSettings settings;
    settings.eq = last;

    std::atomic<bool> done { false };
    std::thread messageThread ([&]
    {
        for (int i = 0; i < 3000; ++i)
        {
            EqSettings request;
            request.eqEnabled = true;
            request.lowGainDb = (float) (i % 37) - 18.0f;
            request.highFreq = 2000.0f + (float) i;
            chain.setEqSettings (request);
        }
        chain.setEqSettings (last);
        done = true;
    });

    juce::AudioBuffer<float> buffer (2, 128);
    long blocks = 0;
    while (! done || blocks < 10)
    {
        fillSine (buffer, 0, 100.0, 48000.0, 0.5f, blocks * 128);
        fillSine (buffer, 1, 100.0, 48000.0, 0.5f, blocks * 128);
        chain.process (buffer, settings);
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, 127)));
        ++blocks;
        if (done && blocks >= 10)
            break;
    }
    messageThread.join();

    // One more block takes whatever was still pending.
    chain.process (buffer, settings);
    EXPECT_FALSE (ThreeBandEq::differs (chain.getAppliedEq(), last));
}

TEST (MasterEffectsChain, HandOverPendingAcrossARateChangeIsNotTaken)
{
    MasterEffectsChain::BlockSettings settings;
    settings.eq.eqEnabled = true;
    settings.eq.lowGainDb = 9.0f;
    settings.eq.lowFreq = 300.0f;

    MasterEffectsChain direct;
    direct.prepare (96000.0, 512, 2);

    MasterEffectsChain restarted;
    restarted.prepare (44100.0, 512, 2);
    restarted.setEqSettings (settings.eq); // built for 44.1 kHz, never taken
    restarted.prepare (96000.0, 512, 2);

    juce::AudioBuffer<float> a (2, 512), b (2, 512);
    for (int block = 0; block < 4; ++block)
    {
        fillSine (a, 0, 250.0, 96000.0, 0.5f, block * 512);
        fillSine (a, 1, 250.0, 96000.0, 0.5f, block * 512);
        b.makeCopyOf (a);
        direct.process (a, settings);
        restarted.process (b, settings);
        EXPECT_TRUE (identical (a, b)) << "block " << block;
    }
}

TEST (MasterEffectsChain, CompressorReadingAndMakeupGain)
{
    MasterEffectsChain chain;
    chain.prepare (48000.0, 512, 2);
    MasterEffectsChain::BlockSettings settings;
    settings.compressor.enabled = true;
    settings.compressor.thresholdDb = -80.0f; // acts as -60
    settings.compressor.ratio = 50.0f;        // acts as 20
    settings.compressor.attackMs = 0.0f;
    settings.compressor.releaseMs = 5000.0f;

    juce::AudioBuffer<float> buffer (2, 512);
    float reading = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        fillSine (buffer, 0, 1000.0, 48000.0, 0.9f, block * 512);
        fillSine (buffer, 1, 1000.0, 48000.0, 0.9f, block * 512);
        chain.process (buffer, settings);
        EXPECT_GE (chain.gainReductionDb.load(), reading - 1.0f);
        reading = chain.gainReductionDb.load();
    }
    EXPECT_GT (reading, 20.0f);
    EXPECT_LE (reading, 60.0f);
    EXPECT_EQ (chain.getAppliedCompressor().ratio, 50.0f); // the settings copy; the compressor itself uses 20

    // A silent block lowers the reading to three quarters.
    buffer.clear();
    chain.process (buffer, settings);
    EXPECT_FLOAT_EQ (chain.gainReductionDb.load(), reading * 0.75f);

    // Switched off: reading 0.
    settings.compressor.enabled = false;
    chain.process (buffer, settings);
    EXPECT_EQ (chain.gainReductionDb.load(), 0.0f);

    // Make-up -100 dB silences; 0 dB leaves the level (ratio 1: no compression).
    settings.compressor = {};
    settings.compressor.enabled = true;
    settings.compressor.ratio = 1.0f;
    settings.compressor.makeupGainDb = -100.0f;
    fillSine (buffer, 0, 1000.0, 48000.0, 0.5f);
    chain.process (buffer, settings);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);

    settings.compressor.makeupGainDb = 0.0f;
    fillSine (buffer, 0, 1000.0, 48000.0, 0.5f);
    fillSine (buffer, 1, 1000.0, 48000.0, 0.5f);
    chain.process (buffer, settings);
    EXPECT_NEAR (buffer.getMagnitude (0, 512), 0.5f, 1e-3f);
}

TEST (MasterEffectsChain, OutOfRangeSettingsActAsTheirLimits)
{
    struct Case { const char* name; std::function<void (MasterEffectsChain::BlockSettings&)> outOfRange, limit; };
    const Case cases[] = {
        { "threshold", [] (auto& s) { s.compressor.thresholdDb = -80.0f; }, [] (auto& s) { s.compressor.thresholdDb = -60.0f; } },
        { "ratio", [] (auto& s) { s.compressor.ratio = 50.0f; }, [] (auto& s) { s.compressor.ratio = 20.0f; } },
        { "attack", [] (auto& s) { s.compressor.attackMs = 0.0f; }, [] (auto& s) { s.compressor.attackMs = 0.1f; } },
        { "release", [] (auto& s) { s.compressor.releaseMs = 5000.0f; }, [] (auto& s) { s.compressor.releaseMs = 2000.0f; } },
        { "band gain", [] (auto& s) { s.eq.midGainDb = 30.0f; }, [] (auto& s) { s.eq.midGainDb = 18.0f; } },
        { "band frequency", [] (auto& s) { s.eq.lowFreq = 5.0f; }, [] (auto& s) { s.eq.lowFreq = 20.0f; } },
        { "band Q", [] (auto& s) { s.eq.highQ = 0.0f; }, [] (auto& s) { s.eq.highQ = 0.1f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MasterEffectsChain::BlockSettings a, b;
        for (auto* s : { &a, &b })
        {
            s->compressor.enabled = true;
            s->compressor.thresholdDb = -30.0f;
            s->eq.eqEnabled = true;
        }
        c.outOfRange (a);
        c.limit (b);

        MasterEffectsChain chainA, chainB;
        chainA.prepare (48000.0, 256, 2);
        chainB.prepare (48000.0, 256, 2);
        juce::AudioBuffer<float> x (2, 256), y (2, 256);
        for (int block = 0; block < 6; ++block)
        {
            fillSine (x, 0, 440.0, 48000.0, block % 2 == 0 ? 0.9f : 0.05f, block * 256);
            fillSine (x, 1, 60.0, 48000.0, 0.5f, block * 256);
            y.makeCopyOf (x);
            chainA.process (x, a);
            chainB.process (y, b);
            ASSERT_TRUE (identical (x, y)) << "block " << block;
        }
    }
}

TEST (MasterEffectsChain, GainReductionReadingRule)
{
    struct Case { float previous, inPeak, outPeak, expected; };
    const Case cases[] = {
        { 8.0f, 0.00005f, 0.0f, 6.0f },            // silence: three quarters
        { 2.0f, 1.0f, 0.5f, 6.0206f },             // a rise is taken at once
        { 10.0f, 1.0f, 0.5f, 10.0f + (6.0206f - 10.0f) * 0.25f }, // a fall approaches by a quarter
        { 0.0f, 1.0f, 1.0f, 0.0f },
        { 4.0f, 0.5f, 0.0000001f, 3.0f },          // no usable output peak: estimate 0, smoothed
    };

    for (const auto& c : cases)
        EXPECT_NEAR (CompressorReading::next (c.previous, c.inPeak, c.outPeak), c.expected, 1e-3f);
}
