#include "audio/TrackProcessor.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

using velmora::test::estimateFrequency;

namespace
{
constexpr double rate = 48000.0;

// Renders the processor's built-in synth (no plug-in) with one note held from sample 0.
std::vector<float> renderNote (TrackProcessor& processor, int note, int numSamples, int blockSize = 128)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int start = 0; start < numSamples; start += blockSize)
    {
        juce::MidiBuffer midi;
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
        buffer.clear();
        processor.renderInstrument (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}

BuiltInTrackSynthVoice& firstVoice (TrackProcessor& processor)
{
    return *dynamic_cast<BuiltInTrackSynthVoice*> (processor.getBuiltInSynth().getVoice (0));
}
} // namespace

TEST (BuiltInTrackSynth, ProgramZeroNote69SoundsAt440Hz)
{
    TrackProcessor processor;
    processor.prepareToPlay (rate, 128);
    processor.setBuiltInProgram (0);

    const auto out = renderNote (processor, 69, 8192);
    const std::vector<float> window (out.begin() + 1024, out.begin() + 1024 + 4096);
    EXPECT_NEAR (estimateFrequency (window, rate, 80, 150), 440.0, 0.5);
    EXPECT_NEAR (firstVoice (processor).getPhaseIncrement (0), juce::MathConstants<double>::twoPi * 440.0 / rate, 1e-12);
}

TEST (BuiltInTrackSynth, AttackTimesFollowTheFamily)
{
    struct Case { int program; int samplesToFullLevel; };
    const Case cases[] = { { 40, 2880 }, { 0, 240 }, { 88, 5760 } }; // strings 60 ms, piano 5 ms, pad 120 ms

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program);
        TrackProcessor processor;
        processor.prepareToPlay (rate, 1);
        processor.setBuiltInProgram (c.program);
        auto& voice = firstVoice (processor);

        juce::AudioBuffer<float> buffer (2, 1);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        for (int n = 1; n <= c.samplesToFullLevel; ++n)
        {
            buffer.clear();
            processor.renderInstrument (buffer, midi);
            midi.clear();
            if (n == c.samplesToFullLevel - 1)
            {
                EXPECT_LT (voice.getLevel(), 1.0);
                EXPECT_EQ (voice.getEnvelopeState(), BuiltInTrackSynthVoice::attack);
            }
        }
        EXPECT_EQ (voice.getLevel(), 1.0);
        EXPECT_EQ (voice.getEnvelopeState(), BuiltInTrackSynthVoice::decay);
    }
}

TEST (BuiltInTrackSynth, Program128PlaysTheDrumKitWithA95HzKick)
{
    TrackProcessor processor;
    processor.prepareToPlay (rate, 128);
    processor.setBuiltInProgram (128);
    EXPECT_TRUE (firstVoice (processor).isDrumMode());

    const auto out = renderNote (processor, 36, 2048);
    EXPECT_EQ (firstVoice (processor).getEnvelopeState(), BuiltInTrackSynthVoice::decay);

    // The tone part of the kick: a sine starting at 95 Hz whose pitch falls by 0.99925 per sample.
    std::vector<double> reference;
    double phase = 0.0, frequency = 95.0;
    for (int i = 0; i < 1024; ++i)
    {
        reference.push_back (std::sin (phase));
        phase += juce::MathConstants<double>::twoPi * frequency / rate;
        frequency = std::max (28.0, frequency * 0.99925);
    }
    auto correlationWith = [&] (const std::vector<double>& ref)
    {
        double sxy = 0, sxx = 0, syy = 0;
        for (size_t i = 0; i < ref.size(); ++i)
        {
            sxy += out[i] * ref[i];
            sxx += (double) out[i] * out[i];
            syy += ref[i] * ref[i];
        }
        return sxy / std::sqrt (sxx * syy);
    };
    EXPECT_GT (correlationWith (reference), 0.9);

    BuiltInTrackSynthVoice voice;
    voice.setCurrentPlaybackSampleRate (rate);
    voice.setProgram (0, true);
    const std::pair<int, double> drums[] = { { 35, 95.0 }, { 36, 95.0 }, { 38, 185.0 }, { 42, 7600.0 }, { 45, 125.0 },
                                             { 49, 6200.0 }, { 50, 185.0 }, { 60, 440.0 * std::pow (2.0, -9.0 / 12.0) } };
    for (const auto& [note, hz] : drums)
    {
        voice.startDrumNote (note);
        EXPECT_DOUBLE_EQ (voice.getDrumFrequency(), hz) << note;
        EXPECT_EQ (voice.getLevel(), 1.0);
    }
}

TEST (BuiltInTrackSynth, PianoDecaysWhileHeldAndStringsSustain)
{
    for (const auto& [program, expectsSilence] : { std::pair { 0, true }, std::pair { 40, false } })
    {
        SCOPED_TRACE (program);
        TrackProcessor processor;
        processor.prepareToPlay (rate, 512);
        processor.setBuiltInProgram (program);
        const auto out = renderNote (processor, 60, (int) rate * 8, 512);
        const auto tail = juce::FloatVectorOperations::findMinAndMax (out.data() + out.size() - 4800, 4800);
        if (expectsSilence)
        {
            EXPECT_EQ (tail.getLength(), 0.0f);
            EXPECT_FALSE (processor.getBuiltInSynth().getVoice (0)->isVoiceActive());
        }
        else
        {
            EXPECT_GT (tail.getLength(), 0.1f);
        }
    }
}

TEST (BuiltInTrackSynth, PresetRowsByFamily)
{
    EXPECT_EQ (&builtInSynthPreset (-5), &builtInSynthPreset (0));
    EXPECT_EQ (&builtInSynthPreset (127), &builtInSynthPreset (120));
    EXPECT_EQ (builtInSynthPreset (7).count, 6);
    EXPECT_EQ (builtInSynthPreset (8).count, 4);
    EXPECT_DOUBLE_EQ (builtInSynthPreset (33).ratios[3], 0.5);
    EXPECT_DOUBLE_EQ (builtInSynthPreset (72).attack, 0.04);
    EXPECT_DOUBLE_EQ (builtInSynthPreset (100).ratios[1], 1.414);
    EXPECT_DOUBLE_EQ (builtInSynthPreset (120).gain, 0.4);
}

TEST (BuiltInTrackSynth, SecondNoteOnAVoiceRisesFromItsLevelAndContinuesPhase)
{
    BuiltInTrackSynthVoice voice;
    voice.setCurrentPlaybackSampleRate (rate);
    voice.setProgram (40, false);
    BuiltInTrackSynthSound sound;

    juce::AudioBuffer<float> buffer (1, 1000);
    buffer.clear();
    voice.startNote (60, 1.0f, &sound, 8192);
    voice.renderNextBlock (buffer, 0, 1000);
    const auto reached = voice.getLevel();
    EXPECT_NEAR (reached, 1000.0 / 2880.0, 1e-9);

    voice.startNote (64, 1.0f, &sound, 8192);
    EXPECT_EQ (voice.getLevel(), reached);
    buffer.clear();
    voice.renderNextBlock (buffer, 0, 1);
    EXPECT_NEAR (voice.getLevel(), reached + 1.0 / 2880.0, 1e-12);

    voice.stopNote (0.0f, false);
    EXPECT_EQ (voice.getEnvelopeState(), BuiltInTrackSynthVoice::idle);
    EXPECT_EQ (voice.getLevel(), 0.0);
}
