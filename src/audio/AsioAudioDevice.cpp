#include "audio/AsioAudioDevice.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
std::array<std::atomic<ASIOAudioIODevice*>, ASIOAudioIODevice::maxSlots> slotDevices {};

const double candidateRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0,
                                  88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

// Drivers registered with the system by class id. Only Windows has such a registry; elsewhere
// there is never a system driver, so a device without a factory reports "No such device".
AsioDriver* createSystemDriver (const juce::Uuid&)
{
    return nullptr;
}

// A double as text with at least one decimal: 48000 gives "48000.0", 44100.5 stays as it is.
juce::String doubleText (double value)
{
    auto text = juce::String (value);
    if (std::isfinite (value) && ! text.containsAnyOf (".eE"))
        text << ".0";
    return text;
}

// Reaches the protected notification of the owning device type without subclassing it.
struct DeviceTypeAccess : juce::AudioIODeviceType
{
    using juce::AudioIODeviceType::callDeviceChangeListeners;
};
} // namespace

// Drivers call plain functions without a context, so each device slot has its own set.
template <int Slot>
struct AsioSlotCallbacks
{
    static void bufferSwitch (long index, long)
    {
        if (auto* device = slotDevices[(size_t) Slot].load())
            device->processBuffer (index);
    }

    static void* bufferSwitchTimeInfo (void*, long index, long)
    {
        bufferSwitch (index, 0);
        return nullptr;
    }

    static void sampleRateChanged (double)
    {
        if (auto* device = slotDevices[(size_t) Slot].load())
            device->resetRequest();
    }

    static long message (long selector, long value, void*, double*)
    {
        if (auto* device = slotDevices[(size_t) Slot].load())
            return device->handleDriverMessage (selector, value);
        return 0;
    }

    static asio::Callbacks make()
    {
        asio::Callbacks callbacks;
        callbacks.bufferSwitch = &bufferSwitch;
        callbacks.sampleRateDidChange = &sampleRateChanged;
        callbacks.asioMessage = &message;
        callbacks.bufferSwitchTimeInfo = &bufferSwitchTimeInfo;
        return callbacks;
    }
};

namespace
{
// Drivers keep the callback pointer for as long as their buffers exist.
const asio::Callbacks slotCallbacks[ASIOAudioIODevice::maxSlots] = {
    AsioSlotCallbacks<0>::make(), AsioSlotCallbacks<1>::make(), AsioSlotCallbacks<2>::make(), AsioSlotCallbacks<3>::make()
};

juce::String driverErrorText (AsioDriver& driver, const char* fallback)
{
    char text[256] = {};
    driver.getErrorMessage (text);
    const auto message = juce::String::fromUTF8 (text).trim();
    return message.isNotEmpty() ? message : juce::String (fallback);
}
} // namespace

ASIOAudioIODevice::ASIOAudioIODevice (juce::AudioIODeviceType* ownerType, const juce::String& name,
                                      const juce::Uuid& driverClassId, int slotNumber, AsioDriverFactory factory)
    : juce::AudioIODevice (name, "ASIO"),
      owner (ownerType),
      classId (driverClassId),
      slot (slotNumber),
      driverFactory (factory)
{
    if (slot >= 0 && slot < maxSlots)
        slotDevices[(size_t) slot].store (this);

    loadDriver();
    if (driver != nullptr)
        openDriver();
}

ASIOAudioIODevice::~ASIOAudioIODevice()
{
    stopTimer();
    close();
    releaseDriver();
    if (slot >= 0 && slot < maxSlots)
    {
        ASIOAudioIODevice* self = this;
        slotDevices[(size_t) slot].compare_exchange_strong (self, nullptr);
    }
}

void ASIOAudioIODevice::releaseDriver()
{
    if (driver != nullptr)
    {
        auto* old = driver;
        driver = nullptr;
        old->release();
    }
}

void ASIOAudioIODevice::loadDriver()
{
    releaseDriver();
    driver = driverFactory != nullptr ? driverFactory() : createSystemDriver (classId);
}

juce::String ASIOAudioIODevice::openDriver()
{
    resetPending = false;

    if (driver == nullptr)
        loadDriver();
    if (driver == nullptr)
        return "No such device";

    if (driver->init (nullptr) == 0)
    {
        const auto error = driverErrorText (*driver, "Driver init failed");
        releaseDriver();
        return error;
    }

    reloadChannelNames();
    return {};
}

void ASIOAudioIODevice::reloadChannelNames()
{
    inputChannelNames.clear();
    outputChannelNames.clear();
    sampleRates.clear();
    if (driver == nullptr)
        return;

    long numInputs = 0, numOutputs = 0;
    if (driver->getChannels (&numInputs, &numOutputs) != asio::ok)
        return;

    for (long i = 0; i < numInputs + numOutputs; ++i)
    {
        asio::ChannelInfo info;
        info.channel = i < numInputs ? i : i - numInputs;
        info.isInput = i < numInputs ? 1 : 0;
        driver->getChannelInfo (&info);
        auto channelName = juce::String::fromUTF8 (info.name, (int) strnlen (info.name, sizeof (info.name))).trim();
        if (channelName.isEmpty())
            channelName = (info.isInput ? "Input " : "Output ") + juce::String (info.channel + 1);
        (info.isInput ? inputChannelNames : outputChannelNames).add (channelName);
    }

    for (auto rate : candidateRates)
        if (driver->canSampleRate (rate) == asio::ok)
            sampleRates.add (rate);

    if (driver->getBufferSize (&minBufferSize, &maxBufferSize, &preferredBufferSize, &bufferGranularity) != asio::ok)
        minBufferSize = maxBufferSize = preferredBufferSize = 1024;
}

juce::Array<int> ASIOAudioIODevice::getAvailableBufferSizes()
{
    juce::Array<int> sizes;
    if (minBufferSize <= 0 || maxBufferSize < minBufferSize)
    {
        if (preferredBufferSize > 0)
            sizes.add ((int) preferredBufferSize);
        return sizes;
    }

    if (bufferGranularity < 0)
    {
        for (long size = minBufferSize; size <= maxBufferSize; size *= 2)
            sizes.add ((int) size);
    }
    else
    {
        const long step = juce::jmax (1L, bufferGranularity == 0 ? maxBufferSize - minBufferSize : bufferGranularity);
        for (long size = minBufferSize; size <= maxBufferSize; size += step)
            sizes.add ((int) size);
    }
    sizes.addIfNotAlreadyThere ((int) preferredBufferSize);
    sizes.sort();
    return sizes;
}

juce::String ASIOAudioIODevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                      double sampleRate, int bufferSizeSamples)
{
    if (deviceIsOpen)
        close();

    const bool usePreferredSize = bufferSizeSamples < 8 || bufferSizeSamples > 32768;

    if (driver == nullptr)
    {
        lastError = openDriver();
        if (driver == nullptr)
            return lastError;
    }

    int blockSize = bufferSizeSamples;

    if (resetPending)
    {
        // The driver asked for the reset: reload it first and follow its own rate and size.
        resetPending = false;
        loadDriver();
        if (driver == nullptr)
        {
            lastError = "Can't reload ASIO driver";
            return lastError;
        }
        if (driver->init (nullptr) == 0)
        {
            lastError = driverErrorText (*driver, "Driver init failed");
            return lastError;
        }

        double driverRate = 0.0;
        driver->getSampleRate (&driverRate);
        sampleRate = driverRate;

        long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
        if (driver->getBufferSize (&minSize, &maxSize, &preferred, &granularity) != asio::ok || preferred <= 0)
            preferred = 1024;
        blockSize = (int) preferred;
    }

    lastError.clear();

    long numInputs = 0, numOutputs = 0;
    driver->getChannels (&numInputs, &numOutputs);
    reloadChannelNames();

    if (sampleRate == 0.0 || ! sampleRates.contains (sampleRate))
        sampleRate = sampleRates.isEmpty() ? 44100.0 : sampleRates.getFirst();

    {
        asio::ClockSource sources[32];
        long numSources = 32;
        if (driver->getClockSources (sources, &numSources) == asio::ok && numSources > 1)
        {
            bool anyCurrent = false;
            for (long i = 0; i < numSources; ++i)
                anyCurrent = anyCurrent || sources[i].isCurrentSource != 0;
            if (! anyCurrent)
                driver->setClockSource (sources[0].index);
        }
    }

    double driverRate = 0.0;
    driver->getSampleRate (&driverRate);
    if (driverRate != sampleRate)
    {
        driver->setSampleRate (sampleRate);
        driver->getSampleRate (&driverRate);
    }
    currentSampleRate = driverRate > 0.0 ? driverRate : sampleRate;

    if (usePreferredSize && ! (blockSize >= 8 && blockSize <= 32768))
        blockSize = (int) preferredBufferSize;
    if (blockSize <= 0)
        blockSize = 1024;
    currentBlockSize = blockSize;

    currentInputChannels.clear();
    currentOutputChannels.clear();
    for (int i = 0; i < (int) numInputs; ++i)
        if (inputChannels[i])
            currentInputChannels.setBit (i);
    for (int i = 0; i < (int) numOutputs; ++i)
        if (outputChannels[i])
            currentOutputChannels.setBit (i);

    numActiveInputs = currentInputChannels.countNumberOfSetBits();
    numActiveOutputs = currentOutputChannels.countNumberOfSetBits();
    const int total = numActiveInputs + numActiveOutputs;

    bufferInfos.calloc ((size_t) juce::jmax (1, total));
    inputTypes.clearQuick();
    outputTypes.clearQuick();
    int index = 0;
    for (int i = 0; i < (int) numInputs; ++i)
        if (currentInputChannels[i])
        {
            bufferInfos[index].isInput = 1;
            bufferInfos[index++].channelNum = i;
        }
    for (int i = 0; i < (int) numOutputs; ++i)
        if (currentOutputChannels[i])
        {
            bufferInfos[index].isInput = 0;
            bufferInfos[index++].channelNum = i;
        }

    for (int i = 0; i < total; ++i)
    {
        asio::ChannelInfo info;
        info.channel = bufferInfos[i].channelNum;
        info.isInput = bufferInfos[i].isInput;
        driver->getChannelInfo (&info);
        (info.isInput ? inputTypes : outputTypes).add (info.type);
    }

    for (auto type : inputTypes)
        if (type != asio::float32LSB && type != asio::int32LSB)
            lastError = "Unsupported sample format";
    for (auto type : outputTypes)
        if (type != asio::float32LSB && type != asio::int32LSB)
            lastError = "Unsupported sample format";
    if (lastError.isNotEmpty())
    {
        bufferInfos.free();
        return lastError;
    }

    workBuffer.setSize (juce::jmax (1, total), blockSize);
    workBuffer.clear();
    inputPointers.calloc ((size_t) juce::jmax (1, numActiveInputs));
    outputPointers.calloc ((size_t) juce::jmax (1, numActiveOutputs));
    for (int i = 0; i < numActiveInputs; ++i)
        inputPointers[i] = workBuffer.getReadPointer (i);
    for (int i = 0; i < numActiveOutputs; ++i)
        outputPointers[i] = workBuffer.getWritePointer (numActiveInputs + i);

    if (slot < 0 || slot >= maxSlots)
    {
        bufferInfos.free();
        lastError = "No free ASIO device slot";
        return lastError;
    }

    if (driver->createBuffers (bufferInfos.get(), total, blockSize, &slotCallbacks[slot]) != asio::ok)
    {
        bufferInfos.free();
        lastError = "Can't create i/o buffers";
        return lastError;
    }

    long inLatency = 0, outLatency = 0;
    if (driver->getLatencies (&inLatency, &outLatency) == asio::ok)
    {
        inputLatency = (int) inLatency;
        outputLatency = (int) outLatency;
    }

    buffersProcessed = 0;
    if (driver->start() != asio::ok)
    {
        driver->disposeBuffers();
        bufferInfos.free();
        lastError = "Can't start device";
        return lastError;
    }

    // A driver proves it runs with its first buffer switch.
    for (int waited = 0; buffersProcessed.load() == 0 && waited < 1000; waited += 10)
        juce::Thread::sleep (10);

    if (buffersProcessed.load() == 0)
    {
        driver->stop();
        driver->disposeBuffers();
        bufferInfos.free();
        lastError = "Device didn't start correctly";
        return lastError;
    }

    deviceIsOpen = true;
    return {};
}

void ASIOAudioIODevice::close()
{
    stop();

    if (! deviceIsOpen)
        return;

    deviceIsOpen = false;
    if (driver != nullptr)
    {
        driver->stop();
        driver->disposeBuffers();
    }

    const juce::ScopedLock lock (callbackLock);
    bufferInfos.free();
}

void ASIOAudioIODevice::start (juce::AudioIODeviceCallback* callback)
{
    if (! deviceIsOpen || callback == nullptr || callback == currentCallback)
        return;

    callback->audioDeviceAboutToStart (this);
    const juce::ScopedLock lock (callbackLock);
    currentCallback = callback;
}

void ASIOAudioIODevice::stop()
{
    juce::AudioIODeviceCallback* old = nullptr;
    {
        const juce::ScopedLock lock (callbackLock);
        old = std::exchange (currentCallback, nullptr);
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

bool ASIOAudioIODevice::showControlPanel()
{
    if (driver == nullptr)
        return false;

    controlPanelShowing = true;
    driver->controlPanel();
    controlPanelShowing = false;
    return true;
}

long ASIOAudioIODevice::handleDriverMessage (long selector, long value)
{
    switch (selector)
    {
        case asio::selectorSupported:
            return (value == asio::resetRequest || value == asio::bufferSizeChange || value == asio::resyncRequest
                    || value == asio::latenciesChanged || value == asio::engineVersion) ? 1 : 0;
        case asio::engineVersion:
            return 2;
        case asio::resetRequest:
        case asio::bufferSizeChange:
        case asio::resyncRequest:
            resetRequest();
            return 1;
        case asio::latenciesChanged:
            return 1;
        default:
            return 0;
    }
}

void ASIOAudioIODevice::resetRequest()
{
    startTimer (500);
}

void ASIOAudioIODevice::timerCallback()
{
    if (controlPanelShowing)
    {
        startTimer (100); // the reset waits until the driver's panel closes
        return;
    }

    stopTimer();
    auto* oldCallback = currentCallback;
    close();
    resetPending = true;

    open (juce::BigInteger (currentInputChannels), juce::BigInteger (currentOutputChannels),
          currentSampleRate, currentBlockSize);
    reloadChannelNames();

    if (oldCallback != nullptr)
    {
        if (! deviceIsOpen || lastError.isNotEmpty())
        {
            oldCallback->audioDeviceError (lastError);
        }
        else
        {
            oldCallback->audioDeviceAboutToStart (this);
            const juce::ScopedLock lock (callbackLock);
            currentCallback = oldCallback;
        }
    }

    juce::Logger::writeToLog ("[ASIO] Driver reset result: SR=" + doubleText (currentSampleRate)
                              + " BS=" + juce::String (currentBlockSize) + " error=" + lastError);

    if (owner != nullptr)
        (owner->*(&DeviceTypeAccess::callDeviceChangeListeners)) ();
}

void ASIOAudioIODevice::processBuffer (long bufferIndex)
{
    if (bufferIndex < 0 || bufferIndex > 1)
        return;

    const juce::ScopedTryLock lock (callbackLock);
    if (! lock.isLocked() || bufferInfos == nullptr)
    {
        xruns.fetch_add (1);
        return;
    }

    buffersProcessed.fetch_add (1);
    const int numSamples = currentBlockSize;

    for (int i = 0; i < numActiveInputs; ++i)
    {
        auto* dest = workBuffer.getWritePointer (i);
        const void* source = bufferInfos[i].buffers[bufferIndex];
        if (source == nullptr)
        {
            juce::FloatVectorOperations::clear (dest, numSamples);
        }
        else if (inputTypes[i] == asio::float32LSB)
        {
            std::memcpy (dest, source, sizeof (float) * (size_t) numSamples);
        }
        else
        {
            const auto* ints = static_cast<const juce::int32*> (source);
            for (int s = 0; s < numSamples; ++s)
                dest[s] = (float) ints[s] / 2147483648.0f;
        }
    }

    if (currentCallback != nullptr)
    {
        for (int i = 0; i < numActiveOutputs; ++i)
            juce::FloatVectorOperations::clear (outputPointers[i], numSamples);
        currentCallback->audioDeviceIOCallbackWithContext (inputPointers.get(), numActiveInputs, outputPointers.get(),
                                                           numActiveOutputs, numSamples, {});
    }
    else
    {
        for (int i = 0; i < numActiveOutputs; ++i)
            juce::FloatVectorOperations::clear (outputPointers[i], numSamples);
    }

    for (int i = 0; i < numActiveOutputs; ++i)
    {
        void* dest = bufferInfos[numActiveInputs + i].buffers[bufferIndex];
        if (dest == nullptr)
            continue;
        const float* source = outputPointers[i];
        if (outputTypes[i] == asio::float32LSB)
        {
            std::memcpy (dest, source, sizeof (float) * (size_t) numSamples);
        }
        else
        {
            auto* ints = static_cast<juce::int32*> (dest);
            for (int s = 0; s < numSamples; ++s)
                ints[s] = (juce::int32) (juce::jlimit (-1.0, 1.0, (double) source[s]) * 2147483647.0);
        }
    }
}
