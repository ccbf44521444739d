// The self-tests' stand-in instruments: names, programs, state blocks, failures and their blocks.

#include "selftest/fixtures/TestInstruments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace
{
using PluginStateRestoreSmoke::TestInstrument;

juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

TEST (TestInstruments, BaseStateIsFourLittleEndianBytes)
{
    TestInstrument instrument;
    EXPECT_EQ (instrument.getName(), "State restore test");
    instrument.stateValue = 0x01020304;
    const auto block = stateOf (instrument);
    ASSERT_EQ (block.getSize(), 4u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (bytes[0], 0x04);
    EXPECT_EQ (bytes[3], 0x01);

    TestInstrument restored;
    restored.setStateInformation (block.getData(), 4);
    EXPECT_EQ (restored.stateValue, 0x01020304);

    // Other sizes are ignored.
    const char five[] = { 9, 9, 9, 9, 9 };
    restored.setStateInformation (five, 3);
    restored.setStateInformation (five, 5);
    EXPECT_EQ (restored.stateValue, 0x01020304);

    // A withheld state leaves the block as it came.
    restored.withholdState = true;
    juce::MemoryBlock given ("abcdefg", 7);
    restored.getStateInformation (given);
    EXPECT_EQ (given, juce::MemoryBlock ("abcdefg", 7));

    // A failing restore throws and keeps the value.
    restored.failRestore = true;
    try
    {
        restored.setStateInformation (block.getData(), 4);
        FAIL() << "no throw";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Test restore failure");
    }
    EXPECT_EQ (restored.stateValue, 0x01020304);

    // Preparing and selecting a program both start from 0.
    restored.prepareToPlay (44100.0, 512);
    EXPECT_EQ (restored.prepareCount, 1);
    EXPECT_EQ (restored.stateValue, 0);
    restored.stateValue = 5;
    restored.setCurrentProgram (0);
    EXPECT_EQ (restored.stateValue, 0);

    juce::PluginDescription description;
    restored.fillInPluginDescription (description);
    EXPECT_EQ (description.name, "State restore test");
}

TEST (TestInstruments, StatelessSavesNoBytes)
{
    PluginStateRestoreSmoke::Stateless instrument;
    instrument.stateValue = 7;
    juce::MemoryBlock block ("old", 3);
    instrument.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 0u);
    instrument.setStateInformation ("abcd", 4);
    EXPECT_EQ (instrument.stateValue, 7);
}

TEST (TestInstruments, ProgramNamesAndProgramFailures)
{
    PluginSoundSmoke::ProgramInstrument programs;
    EXPECT_EQ (programs.getNumPrograms(), 2);
    EXPECT_EQ (programs.getProgramName (0), "Warm Piano");
    EXPECT_EQ (programs.getProgramName (1), "Bright Piano");
    EXPECT_EQ (programs.getProgramName (7), "Bright Piano");
    programs.setCurrentProgram (1);
    EXPECT_EQ (programs.getCurrentProgram(), 1);

    PluginSoundSmoke::RejectingInstrument rejecting;
    EXPECT_EQ (rejecting.getProgramName (0), "Warm");
    EXPECT_EQ (rejecting.getProgramName (1), "Bright");
    rejecting.setCurrentProgram (1);
    EXPECT_EQ (rejecting.getCurrentProgram(), 0);

    PluginSoundSmoke::FaultingProgramInstrument faulting;
    EXPECT_EQ (faulting.getNumPrograms(), 2);
    try
    {
        faulting.setCurrentProgram (1);
        FAIL() << "no throw";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "synthetic program fault");
    }
    EXPECT_EQ (faulting.getCurrentProgram(), 0);

    TestInstrument base;
    EXPECT_EQ (base.getNumPrograms(), 1);
    EXPECT_EQ (base.getProgramName (0), "Default");
}

TEST (TestInstruments, SoundAndParameterStates)
{
    PluginSoundSmoke::SoundInstrument sound;
    sound.sound->setValueNotifyingHost (1.0f);
    ASSERT_EQ (sound.sound->getCurrentChoiceName(), "Bright Piano");
    const auto block = stateOf (sound);
    ASSERT_EQ (block.getSize(), 4u);
    EXPECT_EQ ((int) juce::ByteOrder::littleEndianInt (block.getData()), 1);
    EXPECT_EQ (sound.stateCaptures, 1);

    PluginSoundSmoke::SoundInstrument restored;
    restored.setStateInformation (block.getData(), 4);
    EXPECT_EQ (restored.sound->getCurrentChoiceName(), "Bright Piano");
    stateOf (restored);
    stateOf (restored);
    EXPECT_EQ (restored.stateCaptures, 2);

    PluginParameterSmoke::Instrument parameters;
    const auto& list = parameters.getParameters();
    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list[0]->getName (32), "Cutoff");
    EXPECT_EQ (list[1]->getName (32), "Cutoff");
    EXPECT_EQ (list[2]->getName (32), "Filter mode");
    const auto defaults = stateOf (parameters);
    ASSERT_EQ (defaults.getSize(), 12u);
    float values[3];
    std::memcpy (values, defaults.getData(), sizeof (values));
    EXPECT_FLOAT_EQ (values[0], 0.4f);
    EXPECT_FLOAT_EQ (values[1], 0.2f);
    EXPECT_FLOAT_EQ (values[2], 0.0f);

    const float changed[] = { 0.9f, 0.1f, 1.0f };
    PluginParameterSmoke::Instrument other;
    other.setStateInformation (changed, 8); // wrong size: ignored
    EXPECT_FLOAT_EQ (other.cutoff->get(), 0.4f);
    other.setStateInformation (changed, 12);
    EXPECT_FLOAT_EQ (other.cutoff->get(), 0.9f);
    EXPECT_FLOAT_EQ (other.otherCutoff->get(), 0.1f);
    EXPECT_EQ (other.mode->getIndex(), 1);

    AudioStopFlowSmokeAccess::Instrument flow;
    EXPECT_EQ (stateOf (flow), juce::MemoryBlock ("flow", 4));
    EXPECT_EQ (flow.stateCaptures, 1);
}

TEST (TestInstruments, BaseBlockMarksEventsWhenItHasOutputs)
{
    for (const bool enabled : { true, false })
    {
        TestInstrument instrument (enabled);
        EXPECT_EQ (instrument.getTotalNumOutputChannels(), enabled ? 2 : 0);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.setSample (1, 10, 0.5f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 30);
        instrument.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getSample (0, 0), enabled ? 0.25f : 0.0f);
        EXPECT_EQ (buffer.getSample (1, 0), enabled ? 0.25f : 0.0f);
        EXPECT_EQ (buffer.getSample (1, 10), 0.0f);
    }
}

TEST (TestInstruments, DelayedImpulseComesOutLatencyLater)
{
    for (const int latency : { 0, 300, 600 })
    {
        AudioFidelitySmoke::DelayedImpulse impulse (latency);
        EXPECT_EQ (impulse.getLatencySamples(), latency);
        impulse.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> output (2, 2 * 512);
        for (int b = 0; b < 2; ++b)
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
            impulse.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, b * 512, block, ch, 0, 512);
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (output.getSample (ch, 10 + latency), 0.25f) << latency;
            EXPECT_EQ (output.getMagnitude (ch, 0, output.getNumSamples()), 0.25f);
            float total = 0.0f;
            for (int i = 0; i < output.getNumSamples(); ++i)
                total += std::abs (output.getSample (ch, i));
            EXPECT_EQ (total, 0.25f) << "one impulse only, latency " << latency;
        }
    }
}

TEST (TestInstruments, ProbeFillsAndRecordsItsBlock)
{
    auto probe = AudioFidelitySmoke::createProbe();
    EXPECT_EQ (probe->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (probe->lastChannelCount, 0);
    EXPECT_FALSE (probe->lastPosition.hasValue());

    juce::AudioBuffer<float> buffer (3, 32);
    juce::MidiBuffer midi;
    probe->processBlock (buffer, midi);
    EXPECT_EQ (probe->lastChannelCount, 3);
    EXPECT_FALSE (probe->lastPosition.hasValue()); // no play head
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ (buffer.getMagnitude (ch, 0, 32), 0.25f);
    EXPECT_EQ (buffer.findMinMax (2, 0, 32).getStart(), 0.25f);
}

// Renders blocks of 512 samples, each with its events, into one stereo buffer.
juce::AudioBuffer<float> renderReleasing (StopPlaybackSmoke::ReleasingInstrument& instrument,
                                          const std::vector<std::vector<std::pair<juce::MidiMessage, int>>>& blocks)
{
    constexpr int size = 512;
    juce::AudioBuffer<float> output (2, size * (int) blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        juce::AudioBuffer<float> block (2, size);
        juce::MidiBuffer midi;
        for (const auto& [message, position] : blocks[b])
            midi.addEvent (message, position);
        instrument.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, (int) b * size, block, ch, 0, size);
    }
    return output;
}

TEST (TestInstruments, ReleasingInstrumentFallsOverTenMilliseconds)
{
    const auto on = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    const auto off = juce::MidiMessage::noteOff (1, 60);
    const auto onZero = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0);

    // Note-on in block 0, note-off (as a note-on with velocity 0) late in block 2.
    StopPlaybackSmoke::ReleasingInstrument instrument;
    instrument.prepareToPlay (48000.0, 512);
    EXPECT_EQ (instrument.releaseLength, 480);
    EXPECT_EQ (instrument.prepareCount, 0) << "the base's preparation is replaced";
    const auto out = renderReleasing (instrument, { { { on, 200 } }, {}, { { onZero, 300 } }, {} });
    EXPECT_EQ (instrument.blockCount, 4);
    for (int i = 0; i < 2 * 512; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.25f) << i;
    for (int k = 0; k <= 480; ++k)
        ASSERT_FLOAT_EQ (out.getSample (1, 1024 + k), (float) (480 - k) * 0.25f / 480.0f) << k;
    EXPECT_EQ (out.getMagnitude (0, 1024 + 480, 512 + 32), 0.0f);

    // All-sound-off in the note-off's block silences that block.
    StopPlaybackSmoke::ReleasingInstrument cut;
    cut.prepareToPlay (48000.0, 512);
    const auto silenced = renderReleasing (cut, { { { on, 0 } }, { { off, 100 }, { juce::MidiMessage::allSoundOff (1), 400 } } });
    EXPECT_EQ (silenced.getMagnitude (0, 512, 512), 0.0f);
    EXPECT_EQ (cut.allSoundOffCount, 1);
    EXPECT_EQ (cut.noteOffsInBlock, 1);
    EXPECT_EQ (cut.lastEventCount, 2);

    // Note-on and its note-off in one block: the fall starts at that block's first sample.
    StopPlaybackSmoke::ReleasingInstrument quick;
    quick.prepareToPlay (48000.0, 512);
    const auto both = renderReleasing (quick, { { { on, 10 }, { off, 20 } } });
    EXPECT_FLOAT_EQ (both.getSample (0, 0), 0.25f);
    EXPECT_FLOAT_EQ (both.getSample (0, 1), 479.0f * 0.25f / 480.0f);
    EXPECT_EQ (both.getSample (0, 480), 0.0f);

    quick.holding = true;
    quick.releaseRemaining = 5;
    quick.reset();
    EXPECT_EQ (quick.resetCount, 1);
    EXPECT_FALSE (quick.holding);
    EXPECT_EQ (quick.releaseRemaining, 0);
}
} // namespace
