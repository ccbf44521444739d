#include "audio/GeneralMidiOutput.h"

#include "platform/MidiDeviceAccess.h"

namespace
{
// Room for the MIDI of blocks that found the device pointer busy; reserved up front so that the
// audio thread never allocates for it.
constexpr int deferredBytes = 65536;

// A MidiBuffer event's storage: sample position, size and the bytes.
int storedSize (const juce::MidiBuffer& buffer) noexcept
{
    return (int) buffer.data.size();
}
} // namespace

GeneralMidiOutput::GeneralMidiOutput()
{
    deferred.ensureSize (deferredBytes);
}

GeneralMidiOutput::~GeneralMidiOutput()
{
    closeOutput();
}

bool GeneralMidiOutput::openOutput (MidiDeviceAccess& devices, const juce::String& identifier)
{
    closeOutput();

    auto device = devices.openOutput (identifier);
    if (device == nullptr)
    {
        juce::Logger::writeToLog ("Failed to open MIDI output: " + identifier);
        return false;
    }

    device->startSendingThread();
    juce::Logger::writeToLog ("MIDI output opened: " + device->getName());

    std::unique_ptr<MidiOutputPort> previous;
    {
        const juce::SpinLock::ScopedLockType lock (outputLock);
        previous = std::move (output);
        output = std::move (device);
        ++deviceGeneration;
        outputOpen.store (true, std::memory_order_release);
    }
    // closeOutput above left nothing behind; a device that raced in is dropped outside the lock.
    previous.reset();
    return true;
}

void GeneralMidiOutput::closeOutput()
{
    std::unique_ptr<MidiOutputPort> device;
    {
        const juce::SpinLock::ScopedLockType lock (outputLock);
        device = std::move (output);
        ++deviceGeneration;
        outputOpen.store (false, std::memory_order_release);
    }

    if (device == nullptr)
        return;

    device->discardPendingMessages();
    for (int channel = 1; channel <= 16; ++channel)
    {
        device->sendNow (juce::MidiMessage::controllerEvent (channel, 123, 0));
        device->sendNow (juce::MidiMessage::controllerEvent (channel, 120, 0));
    }
    device->stopSendingThread (5000);
}

juce::String GeneralMidiOutput::getOutputName() const
{
    const juce::SpinLock::ScopedLockType lock (outputLock);
    return output != nullptr ? output->getName() : juce::String();
}

juce::String GeneralMidiOutput::getOutputIdentifier() const
{
    const juce::SpinLock::ScopedLockType lock (outputLock);
    return output != nullptr ? output->getIdentifier() : juce::String();
}

void GeneralMidiOutput::sendBlockToOutput (const juce::MidiBuffer& buffer, double sampleRate, double startMs)
{
    if (buffer.isEmpty() && deferred.isEmpty())
        return;

    // Only tried: the message thread holds the lock for a pointer swap, and a block that finds it
    // busy goes out with the next block instead of waiting.
    const juce::SpinLock::ScopedTryLockType lock (outputLock);
    if (! lock.isLocked())
    {
        // Kept for the device open now; messages kept for an earlier one are dropped.
        const auto generation = deviceGeneration.load (std::memory_order_acquire);
        if (deferredGeneration != generation)
            deferred.clear();
        deferredGeneration = generation;
        if (storedSize (deferred) + storedSize (buffer) <= deferredBytes)
            deferred.addEvents (buffer, 0, -1, 0);
        return;
    }

    if (! deferred.isEmpty())
    {
        if (output != nullptr && deferredGeneration == deviceGeneration.load (std::memory_order_relaxed))
            sendLocked (deferred, sampleRate, startMs);
        deferred.clear();
    }

    if (output == nullptr)
        return;

    sendLocked (buffer, sampleRate, startMs);
}

void GeneralMidiOutput::sendLocked (const juce::MidiBuffer& buffer, double sampleRate, double startMs)
{
    if (buffer.isEmpty())
        return;

    if (sampleRate > 1000.0 && output->isSendingThreadRunning())
    {
        const double start = startMs > 0.0 ? startMs : juce::Time::getMillisecondCounterHiRes();
        output->sendBlockAt (buffer, start, sampleRate);
        return;
    }

    for (const auto metadata : buffer)
        output->sendNow (metadata.getMessage());
}

juce::String GeneralMidiOutput::chooseStartupIdentifier (bool keyExists, const juce::String& storedValue,
                                                         const juce::Array<juce::MidiDeviceInfo>& outputs)
{
    if (keyExists)
        return storedValue;

    for (const auto& info : outputs)
        if (info.name.containsIgnoreCase ("Microsoft GS Wavetable"))
            return info.identifier;

    return {};
}
