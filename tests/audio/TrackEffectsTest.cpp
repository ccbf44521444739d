#include "audio/FeedbackDelay.h"
#include "audio/TrackEffects.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

using velmora::test::fillSine;

TEST (TrackEffects, DelaySettingsAreLimited)
{
    struct Case { double rate; float timeMs, feedback, mix; float samples, appliedFeedback, appliedMix; };
    const Case cases[] = {
        { 48000.0, 2000.0f, 1.0f, 1.5f, 96000.0f, 0.95f, 1.0f },
        { 96000.0, 2000.0f, 0.5f, 0.5f, 96000.0f, 0.5f, 0.5f },
        { 48000.0, 250.0f, -1.0f, -0.5f, 12000.0f, 0.0f, 0.0f },
        { 48000.0, 0.0f, 0.35f, 0.3f, 1.0f, 0.35f, 0.3f },
    };

    for (const auto& c : cases)
    {
        TrackEffects effects;
        DelaySettings d;
        d.timeMs = c.timeMs;
        d.feedback = c.feedback;
        d.mix = c.mix;
        effects.setDelaySettings (d); // not prepared: only stored
        EXPECT_EQ (effects.getDelaySamples(), 0.0f);
        effects.prepare (c.rate, 256);
        EXPECT_FLOAT_EQ (effects.getDelaySamples(), c.samples);
        EXPECT_FLOAT_EQ (effects.getDelayFeedback(), c.appliedFeedback);
        EXPECT_FLOAT_EQ (effects.getDelayMix(), c.appliedMix);
    }
}

TEST (TrackEffects, CompressorRatioFloorAndReadingWhenOff)
{
    TrackEffects effects;
    effects.prepare (48000.0, 512);
    CompressorSettings c;
    c.enabled = true;
    c.ratio = 0.5f;
    effects.setCompressorSettings (c);
    EXPECT_EQ (effects.getCompressorRatio(), 1.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    fillSine (buffer, 0, 440.0, 48000.0, 0.8f);
    fillSine (buffer, 1, 440.0, 48000.0, 0.8f);
    const auto input = buffer;
    float reading = 5.0f;
    effects.process (buffer, reading);
    EXPECT_NEAR (buffer.getMagnitude (0, 512), input.getMagnitude (0, 512), 1e-4f); // ratio 1: no compression
    EXPECT_FLOAT_EQ (reading, 5.0f + (0.0f - 5.0f) * 0.25f);

    c.enabled = false;
    effects.setCompressorSettings (c);
    effects.process (buffer, reading);
    EXPECT_EQ (reading, 0.0f);

    c.enabled = true;
    c.ratio = 4.0f;
    c.makeupGainDb = -120.0f;
    effects.setCompressorSettings (c);
    effects.process (buffer, reading);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST (TrackEffects, ReverbMixZeroIsTransparentAndMixOneIsWetOnly)
{
    juce::AudioBuffer<float> input (2, 512);
    fillSine (input, 0, 300.0, 48000.0, 0.5f);
    fillSine (input, 1, 300.0, 48000.0, 0.5f);

    TrackEffects effects;
    effects.prepare (48000.0, 512);
    ReverbSettings r;
    r.enabled = true;
    r.mix = 0.0f;
    effects.setReverbSettings (r);
    auto buffer = input;
    float reading = 0.0f;
    effects.process (buffer, reading);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));

    // Wet only: once the reverb's gain smoothing has settled, an impulse has no direct path.
    TrackEffects wet;
    wet.prepare (48000.0, 512);
    r.mix = 1.0f;
    wet.setReverbSettings (r);
    for (int block = 0; block < 3; ++block)
    {
        buffer.clear();
        wet.process (buffer, reading);
    }
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    wet.process (buffer, reading);
    EXPECT_LT (std::abs (buffer.getSample (0, 0)), 1e-6f);
    buffer.clear();
    for (int block = 0; block < 4; ++block)
        wet.process (buffer, reading);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f); // the tail arrives later
    EXPECT_EQ (wet.getReverbParameters().wetLevel, 1.0f);
    EXPECT_EQ (wet.getReverbParameters().dryLevel, 0.0f);
}

TEST (TrackEffects, DelayEchoesTheInput)
{
    TrackEffects effects;
    effects.prepare (48000.0, 4800);
    DelaySettings d;
    d.enabled = true;
    d.timeMs = 50.0f; // 2400 samples
    d.feedback = 0.0f;
    d.mix = 0.5f;
    effects.setDelaySettings (d);

    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    float reading = 0.0f;
    effects.process (buffer, reading);

    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.5f);
    int echoAt = -1;
    for (int i = 1; i < 4800; ++i)
        if (buffer.getSample (0, i) > 0.25f)
            echoAt = i;
    EXPECT_NEAR (echoAt, 2400, 1);
}

// Whether or not the ring's pages were brought in before use, a reset leaves no echo behind and a
// prefault keeps what the line holds.
TEST (TrackEffects, DelayRingIsSilentAfterResetAndKeptByPrefault)
{
    for (const bool prefaultFirst : { false, true })
    {
        SCOPED_TRACE (prefaultFirst ? "prefaulted" : "pages taken on first write");
        FeedbackDelay line;
        line.prepare (2);
        EXPECT_FALSE (line.isPrefaulted());
        if (prefaultFirst)
            line.prefault();

        juce::AudioBuffer<float> buffer (2, 512);
        const auto run = [&] (float impulse) {
            buffer.clear();
            buffer.setSample (0, 0, impulse);
            buffer.setSample (1, 0, impulse);
            line.process (buffer.getArrayOfWritePointers(), 2, 512, 300.0f, 0.0f, 1.0f);
        };

        run (1.0f);
        EXPECT_NEAR (buffer.getSample (0, 300), 1.0f, 1.0e-6f);
        line.reset();
        run (0.0f);
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);

        // Written but not yet heard: a prefault in between keeps the echo.
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        line.process (buffer.getArrayOfWritePointers(), 2, 100, 300.0f, 0.0f, 1.0f);
        line.prefault();
        EXPECT_TRUE (line.isPrefaulted());
        buffer.clear();
        line.process (buffer.getArrayOfWritePointers(), 2, 512, 300.0f, 0.0f, 1.0f);
        EXPECT_NEAR (buffer.getSample (0, 200), 0.5f, 1.0e-6f);
    }
}

TEST (TrackEffects, EffectsMatchComparesEveryValueExactly)
{
    TrackEffects effects;
    Track track;
    EXPECT_TRUE (effects.matches (track));

    track.reverb.preset = "Hall"; // preset names are not compared
    track.delay.preset = "Echo";
    EXPECT_TRUE (effects.matches (track));

    const std::vector<std::function<void (Track&)>> edits {
        [] (Track& t) { t.eq.midGainDb = 1.0f; },
        [] (Track& t) { t.eq.eqEnabled = true; },
        [] (Track& t) { t.comp.attackMs = 11.0f; },
        [] (Track& t) { t.reverb.width = 0.5f; },
        [] (Track& t) { t.delay.feedback = 0.4f; },
        [] (Track& t) { t.eq.highQ = std::numeric_limits<float>::quiet_NaN(); },
    };
    for (size_t i = 0; i < edits.size(); ++i)
    {
        Track changed;
        edits[i] (changed);
        EXPECT_FALSE (effects.matches (changed)) << "edit " << i;
    }

    Track nan;
    nan.delay.mix = std::numeric_limits<float>::quiet_NaN();
    effects.setDelaySettings (nan.delay);
    EXPECT_FALSE (effects.matches (nan)); // a NaN never matches, not even itself
}

TEST (TrackEffects, EqGainAndFrequencyAreLimited)
{
    // +24 dB acts as +18 dB; 5 Hz as 20 Hz: both give the same coefficients as the limits.
    EqSettings over, limit;
    over.lowGainDb = 24.0f;
    over.lowFreq = 5.0f;
    over.midQ = 0.0f;
    limit.lowGainDb = 18.0f;
    limit.lowFreq = 20.0f;
    limit.midQ = 0.1f;
    EXPECT_EQ (ThreeBandEq::lowShelf (over, 48000.0), ThreeBandEq::lowShelf (limit, 48000.0));
    EXPECT_EQ (ThreeBandEq::peak (over, 48000.0), ThreeBandEq::peak (limit, 48000.0));
}

TEST (TrackEffects, SilenceAfterTheTailLeavesNoTrace)
{
    // Once every stage's memory has run out, silence is skipped; sound afterwards comes out as from
    // a chain that never played (the compressor's envelope had fallen by e^-20 and is reset).
    const auto configure = [] (TrackEffects& effects) {
        EqSettings eq;
        eq.eqEnabled = true;
        eq.midGainDb = 6.0f;
        effects.setEqSettings (eq);
        CompressorSettings comp;
        comp.enabled = true;
        comp.thresholdDb = -30.0f;
        comp.releaseMs = 50.0f;
        effects.setCompressorSettings (comp);
        DelaySettings delay;
        delay.enabled = true;
        delay.timeMs = 100.0f;
        delay.feedback = 0.3f;
        delay.mix = 0.4f;
        effects.setDelaySettings (delay);
        // (The reverb's combs settle into a tiny limit cycle instead of exact zero, so a chain with
        // the reverb on never rests.)
    };

    // As in the device callback: denormals flush to zero, so decaying states reach exact zero.
    const juce::ScopedNoDenormals noDenormals;
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    juce::AudioBuffer<float> burst (2, block);
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            burst.setSample (ch, i, random.nextFloat() - 0.5f);

    TrackEffects played, fresh;
    played.prepare (rate, block);
    fresh.prepare (rate, block);
    configure (played);
    configure (fresh);

    float reading = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        juce::AudioBuffer<float> buffer (burst);
        played.process (buffer, reading);
    }
    // 40 s of silence: the EQ's filters and the delay's feedback reach exact zero, the
    // compressor's envelope falls far below its threshold.
    for (int b = 0; b < (int) (40.0 * rate / block); ++b)
    {
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        played.process (buffer, reading);
        if (b > 40 * 375 - 4)
        {
            ASSERT_TRUE (buffer.hasBeenCleared() || buffer.getMagnitude (0, block) == 0.0f);
        }
    }

    float freshReading = 0.0f;
    for (int b = 0; b < 10; ++b)
    {
        juce::AudioBuffer<float> a (burst), c (burst);
        played.process (a, reading);
        fresh.process (c, freshReading);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_NEAR (a.getSample (ch, i), c.getSample (ch, i), 1.0e-6f) << "block " << b << " sample " << i;
    }
}

