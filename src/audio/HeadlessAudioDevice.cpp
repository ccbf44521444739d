#include "audio/HeadlessAudioDevice.h"

HeadlessAudioDevice::HeadlessAudioDevice (const juce::String& deviceName, const juce::String& typeName,
                                          double sampleRate, int blockSize)
    : juce::AudioIODevice (deviceName, typeName), rate (sampleRate), block (blockSize)
{
}

juce::StringArray HeadlessAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return { deviceName };
}

int HeadlessAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr && ! asInput && device->getName() == deviceName ? 0 : -1;
}

juce::AudioIODevice* HeadlessAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    if (outputDeviceName.isNotEmpty() && outputDeviceName != deviceName)
        return nullptr;
    return new HeadlessAudioDevice (deviceName, typeName, 48000.0, 512);
}
