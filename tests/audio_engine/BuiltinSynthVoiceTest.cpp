#include "audio/AudioEngine.h"
#include "audio/BuiltinSynthVoice.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double voiceRate = 48000.0;

struct EngineSynth
{
    EngineSynth() { AudioEngine::createBuiltinSynth (synth, voiceRate); }

    juce::AudioBuffer<float> render (int numSamples, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, numSamples);
        return buffer;
    }

    juce::Synthesiser synth;
};

juce::MidiBuffer one (const juce::MidiMessage& message)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    return midi;
}
} // namespace

TEST (BuiltinSynthVoice, EngineSynthHas64VoicesOfOneSound)
{
    EngineSynth s;
    EXPECT_EQ (s.synth.getNumVoices(), 64);
    EXPECT_EQ (s.synth.getNumSounds(), 1);
}

TEST (BuiltinSynthVoice, NoteRisesIn5msAndPlaysItsPitchOnEveryChannel)
{
    EngineSynth s;
    const auto out = s.render (4800, one (juce::MidiMessage::noteOn (10, 69, 1.0f))); // channel 10 is pitched too

    auto* voice = dynamic_cast<BuiltinSynthVoice*> (s.synth.getVoice (0));
    ASSERT_NE (voice, nullptr);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));

    // The attack reaches full level after 240 samples (5 ms).
    EXPECT_LT (out.getMagnitude (0, 0, 24), 0.06f);
    EXPECT_GT (out.getMagnitude (0, 240, 240), 0.3f);

    // First harmonic over 11 whole periods (1200 samples) after the attack: 0.5 x 0.55 at full
    // level, less the slow decay (about 1.7 % on average over this stretch).
    double re = 0.0, im = 0.0;
    for (int i = 0; i < 1200; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * 440.0 * i / voiceRate;
        re += out.getSample (0, 240 + i) * std::cos (phase);
        im += out.getSample (0, 240 + i) * std::sin (phase);
    }
    EXPECT_NEAR (2.0 * std::sqrt (re * re + im * im) / 1200.0, 0.5 * 0.55 * 0.983, 0.006);

    // 440 Hz: zero crossings over 0.05 s after the attack.
    int crossings = 0;
    for (int i = 481; i < 481 + 2400; ++i)
        crossings += (out.getSample (0, i - 1) < 0.0f) != (out.getSample (0, i) < 0.0f) ? 1 : 0;
    EXPECT_NEAR (crossings / 2.0 / 0.05, 440.0, 25.0);
}

TEST (BuiltinSynthVoice, SoftStopFadesAndHardStopSilences)
{
    struct Case
    {
        bool allowTailOff;
        float maxAfter100ms;
        float minAfter100ms;
    };
    const Case cases[] = { { true, 0.35f, 0.05f }, { false, 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        EngineSynth s;
        s.render (4800, one (juce::MidiMessage::noteOn (1, 60, 1.0f)));
        s.synth.allNotesOff (0, c.allowTailOff);
        s.render (4800); // 100 ms after the stop
        const auto after = s.render (480);
        EXPECT_LE (after.getMagnitude (0, 0, 480), c.maxAfter100ms) << c.allowTailOff;
        EXPECT_GE (after.getMagnitude (0, 0, 480), c.minAfter100ms) << c.allowTailOff;
    }
}
