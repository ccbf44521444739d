#include "audio/BuiltInTrackSynth.h"
#include "audio/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct DrumVoice
{
    BuiltInTrackSynthVoice voice;

    explicit DrumVoice (double rate = 48000.0)
    {
        voice.setCurrentPlaybackSampleRate (rate);
        voice.setProgram (0, true);
    }

    std::vector<float> hit (int note, int samples)
    {
        voice.startNote (note, 1.0f, nullptr, 8192);
        juce::AudioBuffer<float> buffer (1, samples);
        buffer.clear();
        voice.renderNextBlock (buffer, 0, samples);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + samples };
    }
};
} // namespace

TEST (BuiltInDrumVoice, KickDecaysAndFallsToTheFloor)
{
    DrumVoice d;
    d.voice.startNote (36, 1.0f, nullptr, 8192);
    EXPECT_DOUBLE_EQ (d.voice.getDrumFrequency(), 95.0);
    EXPECT_EQ (d.voice.getEnvelopeState(), BuiltInTrackSynthVoice::decay);
    EXPECT_DOUBLE_EQ (d.voice.getLevel(), 1.0);

    juce::AudioBuffer<float> buffer (2, 2000);
    buffer.clear();
    d.voice.renderNextBlock (buffer, 0, 1);
    EXPECT_NEAR (d.voice.getLevel(), 1.0 - 1.0 / 8640.0, 1e-12);  // decay coefficient 1 / (48000 x 0.18)
    EXPECT_NEAR (d.voice.getDrumFrequency(), 95.0 * 0.99925, 1e-9);

    d.voice.renderNextBlock (buffer, 0, 2000); // 95 Hz x 0.99925^n reaches 28 Hz after ~1630 samples
    EXPECT_DOUBLE_EQ (d.voice.getDrumFrequency(), 28.0);

    // A note-off with a tail releases with coefficient 1 / (48000 x 0.05).
    d.voice.stopNote (0.0f, true);
    const double before = d.voice.getLevel();
    d.voice.renderNextBlock (buffer, 0, 1);
    EXPECT_NEAR (d.voice.getLevel(), before * (1.0 - 1.0 / 2400.0), 1e-12);
}

TEST (BuiltInDrumVoice, ToneTable)
{
    const std::pair<int, double> cases[] { { 35, 95.0 }, { 38, 185.0 }, { 42, 7600.0 }, { 44, 7600.0 }, { 45, 125.0 },
                                           { 48, 185.0 }, { 51, 6200.0 }, { 41, 87.307 }, { 60, 261.626 } };
    for (auto [note, hz] : cases)
    {
        DrumVoice d;
        d.voice.startNote (note, 1.0f, nullptr, 8192);
        EXPECT_NEAR (d.voice.getDrumFrequency(), hz, 0.001) << note;
    }
}

TEST (BuiltInDrumVoice, EveryHitDrawsNewNoise)
{
    DrumVoice d;
    const auto first = d.hit (42, 256);
    const auto second = d.hit (42, 256);
    ASSERT_EQ (first.size(), second.size());
    EXPECT_NE (first, second);

    // Same start, same setup: only the noise differs, and it is audible.
    double difference = 0.0;
    for (size_t i = 0; i < first.size(); ++i)
        difference += std::abs (first[i] - second[i]);
    EXPECT_GT (difference, 1.0);
}

TEST (LoudnessMeterReset, ReadsFloorAndForgetsThePast)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 512, 2);

    juce::AudioBuffer<float> loud (2, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            loud.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0));

    for (int block = 0; block < 40; ++block)
        meter.process (loud);
    ASSERT_GT (meter.getLoudnessLufs(), -20.0f);

    meter.reset();
    EXPECT_EQ (meter.getLoudnessLufs(), -100.0f);

    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    meter.process (silence);
    EXPECT_EQ (meter.getLoudnessLufs(), -100.0f); // the window no longer holds the loud blocks
}
