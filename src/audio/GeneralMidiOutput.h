#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

class MidiDeviceAccess;
class MidiOutputPort;

// The one external General MIDI output device of the MIDI engine. The message thread opens,
// closes and names it; the audio thread hands it one block per callback. The spin lock guards
// the device pointer only: the message thread never holds it while sending or stopping.
class GeneralMidiOutput final
{
public:
    GeneralMidiOutput();
    ~GeneralMidiOutput();

    // Closes any open device, then opens the one with that identifier through the device layer.
    bool openOutput (MidiDeviceAccess& devices, const juce::String& identifier);
    // Silences all sixteen channels of the open device (CC 123 then CC 120 per channel) and closes it.
    void closeOutput();

    juce::String getOutputName() const;
    juce::String getOutputIdentifier() const;

    // Audio thread. startMs <= 0 means now on the high-resolution millisecond counter. The device
    // lock is only tried; a busy block's messages go out with the next block.
    void sendBlockToOutput (const juce::MidiBuffer& buffer, double sampleRate, double startMs);

    // Read by the audio thread without the lock to decide whether to build the output buffer.
    bool isOpen() const noexcept { return outputOpen.load (std::memory_order_acquire); }

    // The identifier to open at start: the stored one when the key exists (empty = none), else
    // the first output whose name contains "Microsoft GS Wavetable", ignoring case.
    static juce::String chooseStartupIdentifier (bool keyExists, const juce::String& storedValue,
                                                 const juce::Array<juce::MidiDeviceInfo>& outputs);

private:
    void sendLocked (const juce::MidiBuffer& buffer, double sampleRate, double startMs);

    std::unique_ptr<MidiOutputPort> output;
    std::atomic<int> deviceGeneration { 0 }; // changes with every open and close, under outputLock
    juce::MidiBuffer deferred;   // audio thread only: messages of blocks that found the lock busy
    int deferredGeneration = 0;  // audio thread only: the device generation they were meant for
    mutable juce::SpinLock outputLock;
    std::atomic<bool> outputOpen { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeneralMidiOutput)
};
