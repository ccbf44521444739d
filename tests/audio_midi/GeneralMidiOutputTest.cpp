#include "FakeMidiDevices.h"

#include "audio/MidiEngine.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>

using velmora::test::FakeMidiDevices;

namespace
{
struct CapturingLogger final : juce::Logger
{
    juce::StringArray lines;
    void logMessage (const juce::String& message) override { lines.add (message); }
};

class GeneralMidiOutputTest : public ::testing::Test
{
protected:
    GeneralMidiOutputTest()
    {
        devices.outputs = { juce::MidiDeviceInfo ("GM Synth A", "out-a"), juce::MidiDeviceInfo ("GM Synth B", "out-b") };
        engine.setDeviceAccess (&devices);
        juce::Logger::setCurrentLogger (&logger);
    }
    ~GeneralMidiOutputTest() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::ScopedJuceInitialiser_GUI gui;
    CapturingLogger logger;
    FakeMidiDevices devices;
    MidiEngine engine;
};

TEST_F (GeneralMidiOutputTest, ReopeningSilencesAndClosesTheOldDeviceFirst)
{
    EXPECT_EQ (engine.getOutputName(), "");
    ASSERT_TRUE (engine.openOutput ("out-a"));
    EXPECT_TRUE (engine.isOutputOpen());
    EXPECT_EQ (engine.getOutputName(), "GM Synth A");
    EXPECT_TRUE (logger.lines.contains ("MIDI output opened: GM Synth A"));

    ASSERT_TRUE (engine.openOutput ("out-b"));
    EXPECT_EQ (engine.getOutputIdentifier(), "out-b");

    const auto& old = devices.outputLogs["out-a"];
    ASSERT_EQ (old.sentNow.size(), 32u);
    for (int channel = 1; channel <= 16; ++channel)
    {
        const auto& allNotesOff = old.sentNow[(size_t) (channel - 1) * 2];
        const auto& allSoundOff = old.sentNow[(size_t) (channel - 1) * 2 + 1];
        EXPECT_TRUE (allNotesOff.isControllerOfType (123)) << channel;
        EXPECT_EQ (allNotesOff.getChannel(), channel);
        EXPECT_EQ (allNotesOff.getControllerValue(), 0);
        EXPECT_TRUE (allSoundOff.isControllerOfType (120)) << channel;
        EXPECT_EQ (allSoundOff.getChannel(), channel);
    }
    // Pending messages go first, the thread stops last.
    EXPECT_EQ (old.events.strings.getFirst(), "discard");
    EXPECT_EQ (old.events.strings.getLast(), "stop");
    EXPECT_TRUE (devices.outputLogs["out-b"].sentNow.empty());

    engine.closeOutput();
    EXPECT_FALSE (engine.isOutputOpen());
    EXPECT_EQ (engine.getOutputName(), "");
    EXPECT_EQ (devices.outputLogs["out-b"].sentNow.size(), 32u);
    engine.closeOutput(); // closing a closed device sends nothing more
    EXPECT_EQ (devices.outputLogs["out-b"].sentNow.size(), 32u);
}

TEST_F (GeneralMidiOutputTest, AFailedOpenLeavesNoDeviceOpen)
{
    ASSERT_TRUE (engine.openOutput ("out-a"));
    EXPECT_FALSE (engine.openOutput ("gone"));
    EXPECT_FALSE (engine.isOutputOpen());
    EXPECT_EQ (engine.getOutputName(), "");
    EXPECT_EQ (devices.outputLogs["out-a"].sentNow.size(), 32u) << "the old device was silenced";
    EXPECT_TRUE (logger.lines.contains ("Failed to open MIDI output: gone"));
}

TEST_F (GeneralMidiOutputTest, BlocksAreScheduledAtTheirWallClockTime)
{
    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    block.addEvent (juce::MidiMessage::noteOff (1, 60), 480);

    engine.sendBlockToOutput (block, 48000.0, 10000.0); // closed: nothing happens
    ASSERT_TRUE (engine.openOutput ("out-a"));
    engine.sendBlockToOutput ({}, 48000.0, 10000.0);
    EXPECT_TRUE (devices.outputLogs["out-a"].events.isEmpty());

    engine.sendBlockToOutput (block, 48000.0, 10000.0);
    const auto& log = devices.outputLogs["out-a"];
    ASSERT_EQ (log.scheduled.size(), 2u);
    EXPECT_DOUBLE_EQ (log.scheduled[0].second, 10000.0);
    EXPECT_DOUBLE_EQ (log.scheduled[1].second, 10010.0);
    EXPECT_TRUE (log.sentNow.empty());

    // A rate of 1000 Hz or less is sent at once, in buffer order.
    engine.sendBlockToOutput (block, 1000.0, 10000.0);
    ASSERT_EQ (log.sentNow.size(), 2u);
    EXPECT_TRUE (log.sentNow[0].isNoteOn());
    EXPECT_TRUE (log.sentNow[1].isNoteOff());

    // startMs <= 0 means now.
    const double before = juce::Time::getMillisecondCounterHiRes();
    engine.sendBlockToOutput (block, 48000.0, 0.0);
    EXPECT_GE (log.scheduled[2].second, before);
}

TEST_F (GeneralMidiOutputTest, WithoutASendingThreadTheBlockGoesOutAtOnce)
{
    devices.outputsRefuseThread = true;
    ASSERT_TRUE (engine.openOutput ("out-a"));
    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::controllerEvent (3, 7, 90), 100);
    engine.sendBlockToOutput (block, 44100.0, 5000.0);
    EXPECT_TRUE (devices.outputLogs["out-a"].scheduled.empty());
    EXPECT_EQ (devices.outputLogs["out-a"].sentNow.size(), 1u);
}

TEST (GeneralMidiOutputStartup, StoredKeyWinsElseTheWavetableSynth)
{
    const juce::Array<juce::MidiDeviceInfo> outputs { juce::MidiDeviceInfo ("USB Synth", "usb"), juce::MidiDeviceInfo ("microsoft gs wavetable synth", "gs") };
    EXPECT_EQ (GeneralMidiOutput::chooseStartupIdentifier (false, {}, outputs), "gs");
    EXPECT_EQ (GeneralMidiOutput::chooseStartupIdentifier (true, "", outputs), "") << "an empty stored value means none";
    EXPECT_EQ (GeneralMidiOutput::chooseStartupIdentifier (true, "usb", outputs), "usb");
    EXPECT_EQ (GeneralMidiOutput::chooseStartupIdentifier (false, {}, { juce::MidiDeviceInfo ("USB Synth", "usb") }), "");
}
} // namespace

// The audio thread only tries the device lock: a block that finds it held (here by a name query on
// the message thread) is kept and goes out, in order, with the next block.
TEST_F (GeneralMidiOutputTest, ABlockThatFindsTheDeviceBusyGoesOutWithTheNextOne)
{
    ASSERT_TRUE (engine.openOutput ("out-a"));
    auto& log = devices.outputLogs["out-a"];

    juce::WaitableEvent naming, release;
    log.whileNaming = [&] { naming.signal(); release.wait (10000); };
    std::thread messageThread ([&] { EXPECT_EQ (engine.getOutputName(), "GM Synth A"); });
    ASSERT_TRUE (naming.wait (10000));

    juce::MidiBuffer first, second;
    first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    juce::uint8 payload[62] = {};
    first.addEvent (juce::MidiMessage::createSysExMessage (payload, 62), 10);
    second.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

    engine.sendBlockToOutput (first, 48000.0, 10000.0); // returns at once: nothing waits for the lock
    EXPECT_TRUE (log.scheduled.empty());

    release.signal();
    messageThread.join();
    log.whileNaming = nullptr;

    engine.sendBlockToOutput (second, 48000.0, 10010.0);
    ASSERT_EQ (log.scheduled.size(), 3u);
    EXPECT_TRUE (log.scheduled[0].first.isNoteOn());
    EXPECT_TRUE (log.scheduled[1].first.isSysEx());
    EXPECT_EQ (log.scheduled[1].first.getRawDataSize(), 64);
    EXPECT_TRUE (log.scheduled[2].first.isNoteOff());

    // A closed device drops what was kept.
    log.whileNaming = [&] { naming.signal(); release.wait (10000); };
    naming.reset();
    release.reset();
    std::thread again ([&] { engine.getOutputName(); });
    ASSERT_TRUE (naming.wait (10000));
    engine.sendBlockToOutput (first, 48000.0, 20000.0);
    release.signal();
    again.join();
    log.whileNaming = nullptr;
    engine.closeOutput();
    log.scheduled.clear();
    ASSERT_TRUE (engine.openOutput ("out-a"));
    engine.sendBlockToOutput (second, 48000.0, 30000.0);
    ASSERT_EQ (log.scheduled.size(), 1u);
    EXPECT_TRUE (log.scheduled[0].first.isNoteOff());
}
