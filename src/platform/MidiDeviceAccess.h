#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

// One MIDI output port with its own timed sending thread. The message thread opens, closes and
// names it; sendBlockAt is called from the audio thread.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    virtual juce::String getName() const = 0;
    virtual juce::String getIdentifier() const = 0;

    virtual void startSendingThread() = 0;
    // Stops the sending thread, waiting at most timeoutMs for it.
    virtual void stopSendingThread (int timeoutMs) = 0;
    virtual bool isSendingThreadRunning() const = 0;
    // Drops the messages that wait on the sending thread.
    virtual void discardPendingMessages() = 0;

    virtual void sendNow (const juce::MidiMessage& message) = 0;
    // Hands the whole buffer to the sending thread: each message is due at
    // startMs + samplePosition * 1000 / sampleRate on the high-resolution millisecond counter.
    virtual void sendBlockAt (const juce::MidiBuffer& buffer, double startMs, double sampleRate) = 0;
};

// The MIDI devices of the system as the MIDI engine sees them: input enabling and callbacks, the
// device-list change notice and output opening. The production form goes through JUCE (ALSA on
// Linux); tests give a layer of their own that they can feed.
class MidiDeviceAccess
{
public:
    virtual ~MidiDeviceAccess() = default;

    // False while there is nothing that can enable inputs (no audio device manager yet).
    virtual bool canUseInputs() const = 0;

    virtual juce::Array<juce::MidiDeviceInfo> getInputDevices() const = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputDevices() const = 0;

    virtual void setInputEnabled (const juce::String& identifier, bool enabled) = 0;
    virtual bool isInputEnabled (const juce::String& identifier) const = 0;
    virtual void addInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) = 0;
    virtual void removeInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) = 0;

    // Called on the message thread after the system's MIDI device list changed; empty to stop.
    virtual void setDeviceListChangedCallback (std::function<void()> callback) = 0;

    // Null when the device cannot be opened.
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;
};

// JUCE's MIDI devices; inputs go through the given audio device manager (may be null: inputs
// then stay unusable while outputs still open). The device-list change notice is a 1 s poll of
// the system's lists on the message thread, since JUCE 7 on Linux offers no subscription.
std::unique_ptr<MidiDeviceAccess> createSystemMidiDeviceAccess (juce::AudioDeviceManager* deviceManager);
