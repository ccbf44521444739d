#include "audio/AudioSwitchTestType.h"

AudioSwitchTestType::AudioSwitchTestType (const juce::String& typeName) : juce::AudioIODeviceType (typeName)
{
}

juce::StringArray AudioSwitchTestType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames && separateInputsAndOutputs ? inputDeviceNames : deviceNames;
}

int AudioSwitchTestType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int AudioSwitchTestType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return device != nullptr ? deviceNames.indexOf (device->getName()) : -1;
}

juce::AudioIODevice* AudioSwitchTestType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    ++devicesCreated;
    return new Device (*this, outputDeviceName);
}

//==============================================================================
AudioSwitchTestType::Device::Device (AudioSwitchTestType& ownerType, const juce::String& name)
    : juce::AudioIODevice (name, ownerType.getTypeName()), owner (ownerType)
{
    ++owner.liveDevices;
}

AudioSwitchTestType::Device::~Device()
{
    detachCallback();
    --owner.liveDevices;
}

juce::String AudioSwitchTestType::Device::open (const juce::BigInteger&, const juce::BigInteger& outputChannels,
                                                double sampleRate, int bufferSizeSamples)
{
    owner.lastRequestedSampleRate = sampleRate;
    owner.lastRequestedBufferSize = bufferSizeSamples;
    activeOutputs = outputChannels;
    currentSampleRate = sampleRate;
    currentBufferSize = owner.forcedBufferSize > 0 ? owner.forcedBufferSize : bufferSizeSamples;
    if (owner.refusedBufferSize > 0 && bufferSizeSamples == owner.refusedBufferSize)
    {
        opened = false;
        return "Buffer size refused";
    }
    opened = owner.openError.isEmpty();
    return owner.openError;
}

void AudioSwitchTestType::Device::close()
{
    detachCallback();
    opened = false;
}

void AudioSwitchTestType::Device::start (juce::AudioIODeviceCallback* newCallback)
{
    callback = newCallback;
    if (callback != nullptr)
        callback->audioDeviceAboutToStart (this);
}

void AudioSwitchTestType::Device::stop()
{
    detachCallback();
}

void AudioSwitchTestType::Device::detachCallback()
{
    if (auto* detached = std::exchange (callback, nullptr))
        detached->audioDeviceStopped();
}

juce::AudioBuffer<float> AudioSwitchTestType::Device::pullBlockToOutputs()
{
    if (callback == nullptr)
        return {};
    juce::AudioBuffer<float> outputs (juce::jmax (1, owner.outputChannelNames.size()), currentBufferSize);
    outputs.clear();
    juce::Array<float*> slots;
    for (int channel = 0; channel < outputs.getNumChannels(); ++channel)
        if (activeOutputs[channel])
            slots.add (outputs.getWritePointer (channel));
    callback->audioDeviceIOCallbackWithContext (nullptr, 0, slots.getRawDataPointer(), slots.size(), currentBufferSize, {});
    return outputs;
}

bool AudioSwitchTestType::Device::hasControlPanel() const
{
    return owner.getTypeName() == "ASIO";
}

bool AudioSwitchTestType::Device::showControlPanel()
{
    ++owner.controlPanelOpens;
    return true;
}
