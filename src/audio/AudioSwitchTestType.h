#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// A device type for tests of device set-up and switching. Its devices open without hardware,
// can be told to fail (openError) or to force a buffer size (forcedBufferSize), and record what
// was asked of them. Fields are public: the test sets and reads them directly. The devices run no
// thread: start calls the callback's audioDeviceAboutToStart on the calling thread and the test
// pulls blocks itself.
class AudioSwitchTestType final : public juce::AudioIODeviceType
{
public:
    class Device;

    explicit AudioSwitchTestType (const juce::String& typeName);

    juce::StringArray deviceNames { "Working" };
    juce::StringArray inputDeviceNames; // listed only when separateInputsAndOutputs
    bool separateInputsAndOutputs = false;
    juce::Array<int> bufferSizes { 256, 512 };
    int inputLatencySamples = 0, outputLatencySamples = 0;
    int refusedBufferSize = 0; // open fails for this size with "Buffer size refused"
    juce::StringArray outputChannelNames { "L", "R" };
    int forcedBufferSize = 0;
    int controlPanelOpens = 0;
    double lastRequestedSampleRate = 0.0;
    int lastRequestedBufferSize = 0;
    juce::String openError;
    int devicesCreated = 0;
    int liveDevices = 0;

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return separateInputsAndOutputs; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;
};

class AudioSwitchTestType::Device final : public juce::AudioIODevice
{
public:
    Device (AudioSwitchTestType& owner, const juce::String& name);
    ~Device() override;

    juce::StringArray getOutputChannelNames() override { return owner.outputChannelNames; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return owner.bufferSizes; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return owner.openError; }

    int getCurrentBufferSizeSamples() override { return currentBufferSize; }
    double getCurrentSampleRate() override { return currentSampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return owner.outputLatencySamples; }
    int getInputLatencyInSamples() override { return owner.inputLatencySamples; }

    bool hasControlPanel() const override;
    bool showControlPanel() override;

    // One block of the current buffer size pulled through the started callback as a driver does
    // it: the callback fills one compact slot per active output, in channel order, and each slot
    // lands on its physical output. Returns one channel per physical output (silent where not
    // active); no channels when nothing is started. Test thread; allocates.
    juce::AudioBuffer<float> pullBlockToOutputs();

    AudioSwitchTestType& owner;
    juce::AudioIODeviceCallback* callback = nullptr;
    double currentSampleRate = 44100.0;
    int currentBufferSize = 256;
    bool opened = false;
    juce::BigInteger activeOutputs { 3 };

private:
    void detachCallback();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Device)
};
