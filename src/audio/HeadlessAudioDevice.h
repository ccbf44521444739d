#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// An audio device without hardware: two outputs "L" and "R", no inputs, one rate and one block
// size, always open. Also the device of last resort on a machine without a sound card ("Headless"
// device type).
//
// Two ways to drive it:
// - start() (what an AudioDeviceManager does when it opens the device) runs a clocked real-time
//   thread that calls the callback with one block every blockSize / rate seconds, like a sound
//   card that discards its output. Deadlines are absolute, so the clock does not drift; between
//   blocks the thread sleeps.
// - Offline renders never call start(): they hand the device to the callback's
//   audioDeviceAboutToStart and pull every block themselves.
class HeadlessAudioDevice final : public juce::AudioIODevice
{
public:
    HeadlessAudioDevice (const juce::String& deviceName, const juce::String& typeName, double sampleRate, int blockSize);
    ~HeadlessAudioDevice() override;

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override { stop(); }
    bool isOpen() override { return true; }

    // Message thread. start() calls audioDeviceAboutToStart before the first block; stop() returns
    // once the clock thread has left the callback, then calls audioDeviceStopped.
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger (3); }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    class Clock;

    const double rate;
    const int block;
    std::unique_ptr<Clock> clock;
    juce::AudioIODeviceCallback* startedCallback = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeadlessAudioDevice)
};

// The device type that offers one HeadlessAudioDevice, so that the engine has an output on a
// machine where no other type has a device that opens.
class HeadlessAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Headless";
    static constexpr const char* deviceName = "Headless output";

    HeadlessAudioDeviceType() : juce::AudioIODeviceType (typeName) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;
};

// A device name as the interface shows it: the headless output under its translated name
// ("Headless output"), every other name as it is.
juce::String displayedAudioDeviceName (const juce::String& deviceName);
// The same for a device type's name: the headless type in the interface language.
juce::String displayedAudioDeviceTypeName (const juce::String& typeName);
