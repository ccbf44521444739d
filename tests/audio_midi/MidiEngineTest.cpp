#include "FakeMidiDevices.h"

#include "audio/MidiEngine.h"
#include "LogCapture.h"
#include "core/AppData.h"
#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

using velmora::test::FakeMidiDevices;

namespace
{
double fakeNowMs = 1000.0;
double fakeClock() { return fakeNowMs; }

juce::MidiDeviceInfo device (const juce::String& name, const juce::String& id) { return { name, id }; }

class MidiEngineTest : public ::testing::Test
{
protected:
    MidiEngineTest()
    {
        fakeNowMs = 1000.0;
        devices.inputs = { device ("Keys", "in-a"), device ("Pads", "in-b") };
        devices.outputs = { device ("GM Synth A", "out-a"), device ("GM Synth B", "out-b") };
        engine = std::make_unique<MidiEngine>();
        engine->setDeviceAccess (&devices);
        engine->setClock (&fakeClock);
        engine->onMessage = [this] (const juce::MidiMessage& m) { reported.push_back (m); };
    }

    ~MidiEngineTest() override
    {
        engine.reset();
    }

    void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    std::vector<juce::MidiMessage> drain (double sampleRate = 44100.0, int numSamples = 512)
    {
        juce::MidiBuffer buffer;
        engine->takeIncomingMessages (buffer, sampleRate, numSamples);
        std::vector<juce::MidiMessage> out;
        for (const auto meta : buffer)
        {
            auto m = meta.getMessage();
            m.setTimeStamp (meta.samplePosition);
            out.push_back (m);
        }
        return out;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    velmora::test::LogCapture logger;
    FakeMidiDevices devices;
    std::unique_ptr<MidiEngine> engine;
    std::vector<juce::MidiMessage> reported;
    int sourceA = 0, sourceB = 0; // identities of two input devices
};

TEST_F (MidiEngineTest, KeyOverrideMapsNotesAndReleasesWhatWasSent)
{
    engine->keyOverrideEnabled = true;
    engine->octaveShift = 1;
    engine->transpose = -2;
    EXPECT_EQ (engine->keyOffset(), 10);

    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    engine->transpose = 0; // changed while the key is held
    fakeNowMs += 1;
    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOff (1, 60));

    const auto queued = drain();
    ASSERT_EQ (queued.size(), 2u);
    EXPECT_TRUE (queued[0].isNoteOn());
    EXPECT_EQ (queued[0].getNoteNumber(), 70);
    EXPECT_TRUE (queued[1].isNoteOff());
    EXPECT_EQ (queued[1].getNoteNumber(), 70);

    pump();
    ASSERT_EQ (reported.size(), 2u);
    EXPECT_EQ (reported[0].getNoteNumber(), 70);
    EXPECT_EQ (reported[1].getNoteNumber(), 70);

    // With the offset back to 12, an unmapped release falls back to the current offset.
    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOff (1, 50));
    EXPECT_EQ (drain().at (0).getNoteNumber(), 62);

    // Offsets never leave 0..127; the override off gives the note as played.
    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOn (1, 125, (juce::uint8) 90));
    engine->keyOverrideEnabled = false;
    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOn (2, 40, (juce::uint8) 90));
    const auto more = drain();
    EXPECT_EQ (more.at (0).getNoteNumber(), 127);
    EXPECT_EQ (more.at (1).getNoteNumber(), 40);
}

TEST_F (MidiEngineTest, RepeatedKeyReleasesInPressOrder)
{
    engine->keyOverrideEnabled = true;
    engine->transpose = 5;
    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100));
    engine->transpose = -3;
    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100));
    engine->transpose = 0;
    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOn (3, 60, (juce::uint8) 0)); // note-on velocity 0 = off
    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOff (3, 60));
    const auto queued = drain();
    ASSERT_EQ (queued.size(), 4u);
    EXPECT_EQ (queued[0].getNoteNumber(), 65);
    EXPECT_EQ (queued[1].getNoteNumber(), 57);
    EXPECT_EQ (queued[2].getNoteNumber(), 65);
    EXPECT_EQ (queued[3].getNoteNumber(), 57);
}

TEST_F (MidiEngineTest, PolyAftertouchFollowsTheHeldNoteButIsReportedAsPlayed)
{
    engine->keyOverrideEnabled = true;
    engine->transpose = 2;
    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    engine->transpose = 7;
    engine->handleIncoming (&sourceA, juce::MidiMessage::aftertouchChange (1, 60, 50));
    engine->handleIncoming (&sourceA, juce::MidiMessage::aftertouchChange (1, 61, 50));
    const auto queued = drain();
    ASSERT_EQ (queued.size(), 3u);
    EXPECT_EQ (queued[1].getNoteNumber(), 62);
    EXPECT_EQ (queued[2].getNoteNumber(), 68);
    EXPECT_GT (engine->lastOtherInputMs.load(), 0.0);

    pump();
    ASSERT_EQ (reported.size(), 3u);
    EXPECT_EQ (reported[1].getNoteNumber(), 60); // unchanged by the key offset
}

TEST_F (MidiEngineTest, DuplicateNotesFromASecondDeviceAreDroppedWithin20Ms)
{
    struct Case { const char* name; bool sameDevice; double gapMs; bool noteOff; size_t expected; };
    const Case cases[] = {
        { "two devices 5 ms apart", false, 5.0, false, 1 },
        { "two devices 25 ms apart", false, 25.0, false, 2 },
        { "two devices 19.9 ms apart", false, 19.9, false, 1 },
        { "two devices exactly 20 ms apart", false, 20.0, false, 2 },
        { "same device 1 ms apart", true, 1.0, false, 2 },
        { "note-offs from two devices 5 ms apart", false, 5.0, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine->closeInputs(); // clears the duplicate tables
        fakeNowMs += 1000.0;
        const auto message = c.noteOff ? juce::MidiMessage::noteOff (1, 64) : juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100);
        engine->handleIncoming (&sourceA, message);
        fakeNowMs += c.gapMs;
        engine->handleIncoming (c.sameDevice ? (const void*) &sourceA : (const void*) &sourceB, message);
        EXPECT_EQ (drain().size(), c.expected);
    }

    // A note-on does not hide a note-off of the other device, and other notes are independent.
    fakeNowMs += 1000.0;
    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    engine->handleIncoming (&sourceB, juce::MidiMessage::noteOff (1, 64));
    engine->handleIncoming (&sourceB, juce::MidiMessage::noteOn (1, 65, (juce::uint8) 100));
    engine->handleIncoming (&sourceB, juce::MidiMessage::noteOn (2, 64, (juce::uint8) 100));
    EXPECT_EQ (drain().size(), 4u);
}

TEST_F (MidiEngineTest, MessagesArePlacedInTheBlockByArrivalTime)
{
    struct Case { double ageMs; double rate; int samples; int expected; };
    const Case cases[] = {
        { 3.0, 44100.0, 512, 379 },
        { 20.0, 44100.0, 512, 0 },
        { 0.0, 44100.0, 512, 511 },   // clamped to the last sample
        { -5.0, 44100.0, 512, 511 },  // clock skew never goes past the block
        { 3.0, 44100.0, 1, 0 },
        { 3.0, 0.0, 512, 0 },
        { 5.0, 48000.0, 480, 240 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ageMs << " ms, " << c.rate << " Hz, " << c.samples);
        fakeNowMs += 1000.0;
        engine->handleIncoming (&sourceA, juce::MidiMessage::controllerEvent (1, 7, 100));
        fakeNowMs += c.ageMs;
        const auto queued = drain (c.rate, c.samples);
        ASSERT_EQ (queued.size(), 1u);
        EXPECT_EQ ((int) queued[0].getTimeStamp(), c.expected);
    }

    // Each message is delivered exactly once, also across blocks without new input.
    EXPECT_TRUE (drain().empty());
    EXPECT_TRUE (drain().empty());
    engine->handleIncoming (&sourceA, juce::MidiMessage::controllerEvent (1, 10, 1));
    engine->handleIncoming (&sourceA, juce::MidiMessage::controllerEvent (1, 11, 1));
    const auto next = drain();
    ASSERT_EQ (next.size(), 2u);
    EXPECT_EQ (next[0].getControllerNumber(), 10);
    EXPECT_EQ (next[1].getControllerNumber(), 11);
    EXPECT_TRUE (drain().empty());
}

TEST_F (MidiEngineTest, FiltersDropTheirMessagesAndNothingElse)
{
    const juce::uint8 sysexData[] = { 0x7e, 0x7f, 0x09, 0x01 };
    const auto sysex = juce::MidiMessage::createSysExMessage (sysexData, (int) sizeof (sysexData));

    engine->handleIncoming (&sourceA, sysex);
    EXPECT_TRUE (drain().empty()) << "SysEx is filtered by default";
    engine->filterSysEx = false;
    engine->handleIncoming (&sourceA, sysex);
    EXPECT_EQ (drain().size(), 1u);

    struct Case { const char* name; std::atomic<bool>* flag; juce::MidiMessage message; };
    const Case cases[] = {
        { "poly aftertouch", &engine->filterAftertouch, juce::MidiMessage::aftertouchChange (1, 60, 20) },
        { "channel pressure", &engine->filterAftertouch, juce::MidiMessage::channelPressureChange (1, 20) },
        { "program change", &engine->filterProgramChange, juce::MidiMessage::programChange (1, 5) },
        { "pitch wheel", &engine->filterPitchBend, juce::MidiMessage::pitchWheel (1, 9000) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine->handleIncoming (&sourceA, c.message);
        EXPECT_EQ (drain().size(), 1u);
        c.flag->store (true);
        engine->handleIncoming (&sourceA, c.message);
        engine->handleIncoming (&sourceA, juce::MidiMessage::controllerEvent (1, 1, 3));
        EXPECT_EQ (drain().size(), 1u) << "only the control change passes";
        c.flag->store (false);
    }
}

TEST_F (MidiEngineTest, CallbacksReachTheMessageThreadAndClockMessagesAreNotQueued)
{
    std::vector<std::tuple<int, int, int>> controllers;
    std::vector<std::pair<int, int>> programs;
    engine->onController = [&] (int ch, int cc, int v) { controllers.emplace_back (ch, cc, v); };
    engine->onProgramChange = [&] (int ch, int p) { programs.emplace_back (ch, p); };

    engine->handleIncoming (&sourceA, juce::MidiMessage::controllerEvent (4, 64, 127));
    engine->handleIncoming (&sourceA, juce::MidiMessage::programChange (2, 33));
    engine->handleIncoming (&sourceA, juce::MidiMessage::midiClock());
    EXPECT_EQ (drain().size(), 2u);
    EXPECT_EQ (engine->lastNoteInputMs.load(), 0.0);

    pump();
    ASSERT_EQ (controllers.size(), 1u);
    EXPECT_EQ (controllers[0], std::make_tuple (4, 64, 127));
    ASSERT_EQ (programs.size(), 1u);
    EXPECT_EQ (programs[0], std::make_pair (2, 33));
    ASSERT_EQ (reported.size(), 3u);
    EXPECT_TRUE (reported[2].isMidiClock());
}

TEST_F (MidiEngineTest, PostedCallsDoNothingAfterDestruction)
{
    engine->handleIncoming (&sourceA, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_GT (engine->lastNoteInputMs.load(), 0.0);
    engine.reset();
    pump();
    EXPECT_TRUE (reported.empty());
}

TEST_F (MidiEngineTest, InputsConnectFollowDeviceChangesAndClose)
{
    int changes = 0;
    engine->onDevicesChanged = [&] { ++changes; };

    engine->openAllInputs();
    EXPECT_EQ (engine->getSelectedInput(), "__ALL__");
    EXPECT_EQ (engine->getEnabledInputs(), juce::StringArray ({ "in-a", "in-b" }));
    EXPECT_EQ (devices.callbacks["in-a"], engine.get());
    EXPECT_TRUE (engine->isReconnecting());
    EXPECT_TRUE (logger.contains ("MIDI: input connected: in-b"));

    // A device goes away, a new one appears that refuses to enable at first.
    devices.inputs = { device ("Pads", "in-b"), device ("Drums", "in-c") };
    devices.refuseEnable = { "in-c" };
    ASSERT_TRUE (devices.changed != nullptr);
    devices.changed();
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (engine->getEnabledInputs(), juce::StringArray ({ "in-b" }));
    EXPECT_FALSE (devices.isInputEnabled ("in-a"));
    EXPECT_EQ (devices.callbacks.count ("in-a"), 0u);

    devices.refuseEnable.clear();
    engine->connectInputs(); // the reconnection step retries it
    EXPECT_EQ (engine->getEnabledInputs(), juce::StringArray ({ "in-b", "in-c" }));

    // An input disabled behind the engine's back is dropped and enabled again.
    devices.enabled["in-b"] = false;
    engine->connectInputs();
    EXPECT_TRUE (devices.isInputEnabled ("in-b"));
    EXPECT_EQ (engine->getEnabledInputs(), juce::StringArray ({ "in-c", "in-b" }));

    engine->openInput ("in-c");
    EXPECT_EQ (engine->getEnabledInputs(), juce::StringArray ({ "in-c" }));
    EXPECT_FALSE (devices.isInputEnabled ("in-b"));

    engine->openCustomInputs ({ "in-b", "missing" });
    EXPECT_EQ (engine->getEnabledInputs(), juce::StringArray ({ "in-b" }));

    engine->openCustomInputs ({});
    EXPECT_TRUE (engine->getEnabledInputs().isEmpty());
    EXPECT_TRUE (engine->isReconnecting()) << "an empty custom list keeps the timer";

    engine->closeInputs();
    EXPECT_FALSE (engine->isReconnecting());
    EXPECT_TRUE (engine->getSelectedInput().isEmpty());
    EXPECT_TRUE (devices.callbacks.empty());
}

TEST_F (MidiEngineTest, WithoutADeviceManagerInputOperationsDoNothing)
{
    devices.usable = false;
    engine->openAllInputs();
    engine->openInput ("in-a");
    engine->connectInputs();
    EXPECT_TRUE (engine->getEnabledInputs().isEmpty());
    EXPECT_TRUE (devices.enabled.empty());
    EXPECT_FALSE (engine->isReconnecting());
}

TEST_F (MidiEngineTest, StoredSettingsChooseTheInputModeAndOutput)
{
    struct Case { const char* stored; const char* ports; const char* selected; juce::StringArray enabled; };
    const Case cases[] = {
        { nullptr, "", "__ALL__", { "in-a", "in-b" } },
        { "__ALL__", "", "__ALL__", { "in-a", "in-b" } },
        { "in-b", "", "in-b", { "in-b" } },
        { "unplugged", "", "__ALL__", { "in-a", "in-b" } },
        { "__CUSTOM__", "in-a\nnope\n", "__CUSTOM__", { "in-a" } },
        { "__DISABLED__", "", "", {} }, // stays off across starts
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "(absent)");
        engine->openAllInputs();
        juce::PropertySet settings;
        if (c.stored != nullptr)
            settings.setValue ("midi.inputDeviceId", c.stored);
        settings.setValue ("midi.inputPorts", c.ports);
        settings.setValue ("midi.gmOutputDeviceId", "");
        applyMidiSettings (*engine, settings, devices.inputs, devices.outputs);
        EXPECT_EQ (engine->getSelectedInput(), c.selected);
        EXPECT_EQ (engine->getEnabledInputs(), c.enabled);
        EXPECT_FALSE (engine->isOutputOpen());
    }

    juce::PropertySet settings;
    settings.setValue ("midi.keyOverrideEnabled", true);
    settings.setValue ("midi.octaveShift", 9);
    settings.setValue ("midi.transpose", -30);
    settings.setValue ("midi.filterSysEx", false);
    settings.setValue ("midi.gmOutputDeviceId", "out-b");
    applyMidiSettings (*engine, settings, devices.inputs, devices.outputs);
    EXPECT_EQ (engine->keyOffset(), 4 * 12 - 12);
    EXPECT_FALSE (engine->filterSysEx.load());
    EXPECT_EQ (engine->getOutputIdentifier(), "out-b");
}
TEST_F (MidiEngineTest, TheReconnectionTimerPicksUpALateDevice)
{
    devices.refuseEnable = { "in-b" };
    engine->openAllInputs();
    EXPECT_EQ (engine->getEnabledInputs(), juce::StringArray ({ "in-a" }));

    devices.refuseEnable.clear();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    EXPECT_EQ (engine->getEnabledInputs().size(), 1) << "not before 2000 ms";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
    EXPECT_EQ (engine->getEnabledInputs(), juce::StringArray ({ "in-a", "in-b" }));
}

TEST (SystemMidiDevices, WithoutADeviceManagerOnlyOutputsCanBeTried)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto access = createSystemMidiDeviceAccess (nullptr);
    EXPECT_FALSE (access->canUseInputs());
    EXPECT_EQ (access->openOutput ("no such output"), nullptr);

    // The engine on a real device manager: nothing to connect in a container, nothing breaks.
    juce::AudioDeviceManager manager;
    MidiEngine engine;
    engine.setDeviceManager (&manager);
    EXPECT_TRUE (engine.getDeviceAccess().canUseInputs());
    engine.openAllInputs();
    EXPECT_EQ (engine.getSelectedInput(), "__ALL__");
    EXPECT_FALSE (engine.openOutput ("no such output"));
    engine.closeInputs();
}
TEST (MidiSettingsAtStart, ADisabledInputStaysClosedAcrossStarts)
{
    velmora::test::ScopedAppData appData;
    juce::ScopedJuceInitialiser_GUI gui;
    {
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("midi.inputDeviceId", "__DISABLED__");
        settings.setValue ("midi.filterPitchBend", true);
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    FakeMidiDevices devices;
    devices.inputs = { device ("Keys", "in-a") };
    MidiEngine engine;
    engine.setDeviceAccess (&devices);
    applyStoredMidiSettings (engine);
    EXPECT_TRUE (engine.getEnabledInputs().isEmpty());
    EXPECT_FALSE (engine.isReconnecting());
    EXPECT_TRUE (devices.enabled.empty());
    EXPECT_TRUE (engine.filterPitchBend.load());
}
} // namespace
