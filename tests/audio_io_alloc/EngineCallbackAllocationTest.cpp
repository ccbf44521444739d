// Counts allocations made on the engine's audio thread while audio clips, live MIDI routing, the
// external MIDI output, the audio trace and the take recorder all work. Only the test's own thread
// is counted (the recorder's disk thread may allocate).

#include "../audio_io/AudioIoSupport.h"

#include "audio/AudioTakeRecorder.h"
#include "audio/AudioTrace.h"
#include "audio/MidiEngine.h"
#include "platform/MidiDeviceAccess.h"
#include "platform/TimedMidiSender.h"
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

using namespace velmora::test::allocation;

using namespace velmora::test;

namespace
{
// An output that only counts what reaches it (the shared test fakes keep logs, which allocate).
class CountingPort final : public MidiOutputPort
{
public:
    CountingPort (std::atomic<int>& c, std::atomic<int>& s) : count (c), sysex (s) {}
    juce::String getName() const override { return "Counting"; }
    juce::String getIdentifier() const override { return "out"; }
    void startSendingThread() override { running = true; }
    void stopSendingThread (int) override { running = false; }
    bool isSendingThreadRunning() const override { return running; }
    void discardPendingMessages() override {}
    void sendNow (const juce::MidiMessage&) override { ++count; }
    void sendBlockAt (const juce::MidiBuffer& buffer, double, double) override
    {
        for (const auto metadata : buffer)
        {
            ++count;
            sysex += metadata.numBytes == 64 && metadata.data[0] == 0xf0 ? 1 : 0;
        }
    }

private:
    std::atomic<int>& count;
    std::atomic<int>& sysex;
    bool running = false;
};

class CountingDevices final : public MidiDeviceAccess
{
public:
    std::atomic<int> sent { 0 }, sysexSent { 0 };
    bool canUseInputs() const override { return false; }
    juce::Array<juce::MidiDeviceInfo> getInputDevices() const override { return {}; }
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() const override { return { juce::MidiDeviceInfo ("Counting", "out") }; }
    void setInputEnabled (const juce::String&, bool) override {}
    bool isInputEnabled (const juce::String&) const override { return false; }
    void addInputCallback (const juce::String&, juce::MidiInputCallback*) override {}
    void removeInputCallback (const juce::String&, juce::MidiInputCallback*) override {}
    void setDeviceListChangedCallback (std::function<void()>) override {}
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return std::make_unique<CountingPort> (sent, sysexSent); }
};

// A 64-byte SysEx message (62 data bytes between F0 and F7): longer than a MidiMessage holds inline.
juce::MidiMessage longSysEx()
{
    juce::uint8 payload[62];
    for (int i = 0; i < 62; ++i)
        payload[i] = (juce::uint8) (i & 0x7f);
    return juce::MidiMessage::createSysExMessage (payload, 62);
}
} // namespace

// Live input, SysEx included, is routed to the input target's built-in synth and on to the open
// General MIDI output.
TEST_F (AppDataTest, EngineBlocksWithClipsRoutingTraceAndRecordingAllocateNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto traces = appData().getChildFile ("traces");
    const ScopedEnv env ("VELMORA_AUDIO_TRACE_DIR", traces.getFullPathName().toRawUTF8());

    CountingDevices devices;
    MidiEngine midi;
    midi.setDeviceAccess (&devices);
    midi.filterSysEx = false; // the input setting that lets SysEx through
    ASSERT_TRUE (midi.openOutput ("out"));

    AudioTakeRecorder recorder;
    PulledEngine pulled (48000.0, 480);
    pulled.engine->midiEngine = &midi;
    pulled.engine->takeRecorder = &recorder;

    // The default song's tracks without their MIDI content (the scheduler's own buffers are not under
    // test here), plus a clip at another rate on the first track.
    const auto clipFile = appData().getChildFile ("clip.wav");
    juce::AudioBuffer<float> audio (2, 44100 * 4);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.3f * (float) std::sin (i * 0.03)), audio.setSample (1, i, 0.2f);
    writeWavFile (clipFile, audio, 44100.0);

    MusicProject project;
    for (auto& track : project.tracks)
    {
        track.clips.clear();
        track.hasDrumPattern = false;
    }
    AudioClip clip;
    clip.id = "clip";
    clip.filePath = clipFile.getFullPathName();
    clip.lengthTick = 3000;
    project.tracks[0].audioClips.push_back (clip);
    pulled.load (project);
    pulled.engine->setMidiInputTarget (0, 1);
    pulled.start();

    ASSERT_TRUE (recorder.startTake (0, 0, appData().getChildFile ("take.wav"), 48000.0, 0, nullptr));
    pulled.transport.setRecording (true);
    pulled.transport.play();

    juce::AudioBuffer<float> input (2, 480);
    input.clear();
    juce::AudioBuffer<float> out (2, 480);
    float* outputs[2] = { out.getWritePointer (0), out.getWritePointer (1) };
    int source = 0;

    const auto block = [&]
    {
        pulled.engine->audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2, outputs, 2, 480, {});
    };

    // Warm-up with the measured pattern: the per-track MIDI buffers grow to their high-water mark
    // (MidiBuffer keeps its storage from then on).
    for (int b = 0; b < 20; ++b)
    {
        midi.handleIncoming (&source, juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 90));
        midi.handleIncoming (&source, juce::MidiMessage::controllerEvent (1, 64, 127));
        midi.handleIncoming (&source, longSysEx());
        block();
        midi.handleIncoming (&source, juce::MidiMessage::noteOff (1, 60 + b % 12));
        midi.handleIncoming (&source, juce::MidiMessage::controllerEvent (1, 64, 0));
        block();
    }

    long counted = 0;
    for (int b = 0; b < 60; ++b)
    {
        // Input arrives from the "MIDI thread" outside the counted section.
        midi.handleIncoming (&source, b % 2 == 0 ? juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80)
                                                 : juce::MidiMessage::noteOff (1, 64));
        midi.handleIncoming (&source, juce::MidiMessage::controllerEvent (1, 64, b % 2 == 0 ? 127 : 0));
        midi.handleIncoming (&source, longSysEx());
        allocations = 0;
        countingHere = true;
        block();
        countingHere = false;
        counted += allocations.load();
    }
    EXPECT_EQ (counted, 0);

    EXPECT_GT (pulled.engine->getTraceRecorder().getCapturedSamples(), 0);
    EXPECT_GT (recorder.getSamplesWritten(), 0);
    EXPECT_GT (devices.sent.load(), 0);
    EXPECT_EQ (devices.sysexSent.load(), 80); // every one reached the output, unchanged

    pulled.engine->midiEngine = nullptr;
    pulled.engine->takeRecorder = nullptr;
    recorder.abortTake();
    midi.closeOutput();
}

// The song's own MIDI through the engine: the per-track buffers the scheduler fills (and swaps with
// its scratch every block) must have their space before the callback runs, or a denser block than
// any before (a chase after a jump, a busy bar) grows them on the audio thread.
TEST (EngineTrackMidiAllocation, SongMidiAndJumpsAllocateNothingAfterTheFirstBlocks)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PulledEngine pulled (48000.0, 480);
    const MusicProject project;
    pulled.load (project);
    pulled.start();
    pulled.transport.play();

    juce::AudioBuffer<float> out (2, 480);
    float* outputs[2] = { out.getWritePointer (0), out.getWritePointer (1) };
    const auto block = [&] { pulled.engine->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 480, {}); };

    for (int b = 0; b < 4; ++b)
        block();

    long counted = 0;
    float loudest = 0.0f;
    for (const auto tick : { 0, 1920, 7680, 3840, 11520, 960 })
    {
        pulled.transport.setPositionTicks (tick);
        for (int b = 0; b < 50; ++b)
        {
            allocations = 0;
            countingHere = true;
            block();
            countingHere = false;
            counted += allocations.load();
            loudest = juce::jmax (loudest, out.getMagnitude (0, 480));
        }
    }
    EXPECT_GT (loudest, 0.0f); // the song's notes sounded
    EXPECT_EQ (counted, 0);
}

// The system output's timed queue: what the audio thread hands a real device, SysEx included.
TEST (EngineTrackMidiAllocation, TimedOutputQueueTakesBlocksWithoutAllocating)
{
    std::atomic<int> delivered { 0 };
    velmora::platform::TimedMidiSender sender ([&] (const juce::MidiMessage&) { ++delivered; });
    sender.start();

    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
    block.addEvent (longSysEx(), 100);
    block.addEvent (juce::MidiMessage::noteOff (1, 60), 200);

    long counted = 0;
    for (int b = 0; b < 50; ++b)
    {
        allocations = 0;
        countingHere = true;
        sender.queueBlock (block, juce::Time::getMillisecondCounterHiRes(), 48000.0);
        countingHere = false;
        counted += allocations.load();
    }
    EXPECT_EQ (counted, 0);

    for (int i = 0; i < 2000 && delivered.load() < 150; ++i)
        juce::Thread::sleep (1);
    EXPECT_EQ (delivered.load(), 150);
    sender.stop (1000);
}
