#pragma once

#include "audio/AsioDriver.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>

// The ASIO output device with driver-reset handling: when a driver asks for a reset (its own
// control panel changed the buffer size or rate), the restart reloads the driver and reopens at
// the driver's current rate and preferred buffer size instead of writing the old ones back; a
// failed reopen stops the stream and reports the error to the callback.
//
// Drivers come from the injectable factory, or else from the system registration by class id.
// There is no system registration outside Windows, so only a factory-made driver opens here,
// and no ASIO device type is offered in the device list on Linux.
class ASIOAudioIODevice final : public juce::AudioIODevice,
                                private juce::Timer
{
public:
    static constexpr int maxSlots = 4;

    ASIOAudioIODevice (juce::AudioIODeviceType* owner, const juce::String& name, const juce::Uuid& classId,
                       int slotNumber, AsioDriverFactory factory);
    ~ASIOAudioIODevice() override;

    juce::StringArray getOutputChannelNames() override { return outputChannelNames; }
    juce::StringArray getInputChannelNames() override { return inputChannelNames; }
    juce::Array<double> getAvailableSampleRates() override { return sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return preferredBufferSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return deviceIsOpen; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return deviceIsOpen && currentCallback != nullptr; }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return currentBlockSize; }
    double getCurrentSampleRate() override { return currentSampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return currentOutputChannels; }
    juce::BigInteger getActiveInputChannels() const override { return currentInputChannels; }
    int getOutputLatencyInSamples() override { return outputLatency; }
    int getInputLatencyInSamples() override { return inputLatency; }
    bool hasControlPanel() const override { return true; }
    bool showControlPanel() override;
    int getXRunCount() const noexcept override { return xruns.load(); }

    // What a driver's reset, buffer-size-change or resync message does: the restart runs on the
    // message thread 500 ms later.
    void resetRequest();
    // The restart itself (message thread). Public so that the self-test can run it at once.
    void timerCallback() override;

    // The loaded driver, or null (self-test inspection).
    AsioDriver* getDriver() const noexcept { return driver; }

private:
    void loadDriver();
    void releaseDriver();
    juce::String openDriver();
    void reloadChannelNames();
    void processBuffer (long bufferIndex);
    long handleDriverMessage (long selector, long value);

    template <int Slot> friend struct AsioSlotCallbacks;

    juce::AudioIODeviceType* owner;
    const juce::Uuid classId;
    const int slot;
    const AsioDriverFactory driverFactory;

    AsioDriver* driver = nullptr;
    bool deviceIsOpen = false;
    bool resetPending = false;
    bool controlPanelShowing = false;
    juce::String lastError;

    juce::StringArray inputChannelNames, outputChannelNames;
    juce::Array<double> sampleRates;
    long minBufferSize = 0, maxBufferSize = 0, preferredBufferSize = 0, bufferGranularity = 0;

    juce::BigInteger currentInputChannels, currentOutputChannels;
    double currentSampleRate = 0.0;
    int currentBlockSize = 0;
    int inputLatency = 0, outputLatency = 0;

    // Set while open: the driver's buffers and their sample types, by active channel.
    juce::HeapBlock<asio::BufferInfo> bufferInfos;
    juce::Array<long> inputTypes, outputTypes;
    int numActiveInputs = 0, numActiveOutputs = 0;
    juce::AudioBuffer<float> workBuffer;
    juce::HeapBlock<const float*> inputPointers;
    juce::HeapBlock<float*> outputPointers;

    juce::CriticalSection callbackLock; // the audio thread only tries it
    juce::AudioIODeviceCallback* currentCallback = nullptr;
    std::atomic<int> buffersProcessed { 0 };
    std::atomic<int> xruns { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ASIOAudioIODevice)
};

namespace juce
{
// The built-in ASIO reset self-test (flag "--asio-reset-smoke"): runs the whole reset sequence
// against an in-memory driver, prints PASS/FAIL lines, returns the verdict.
bool runZervAsioResetSmoke();
} // namespace juce
