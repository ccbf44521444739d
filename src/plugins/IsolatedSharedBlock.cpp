#include "IsolatedSharedBlock.h"

#include <cstring>

namespace IsolatedPlugin
{
namespace
{
template <typename T>
T atomicLoad (const T& element) noexcept
{
    return std::atomic_ref<T> (const_cast<T&> (element)).load (std::memory_order_acquire);
}

template <typename T>
T atomicExchange (T& element, T value) noexcept
{
    return std::atomic_ref<T> (element).exchange (value, std::memory_order_acq_rel);
}

bool validIndex (int index) noexcept { return index >= 0 && index < maxParameters; }

int32_t readInt32 (const uint8_t* p) noexcept
{
    int32_t v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

void writeInt32 (uint8_t* p, int32_t v) noexcept { std::memcpy (p, &v, sizeof (v)); }
} // namespace

static_assert (std::atomic_ref<float>::required_alignment <= alignof (float));
static_assert (std::atomic_ref<int32_t>::required_alignment <= alignof (int32_t));

bool isValidCommand (int32_t number) noexcept { return number >= firstCommand && number <= lastCommand; }

const char* commandName (IsolatedCommand command) noexcept
{
    switch (command)
    {
        case IsolatedCommand::load:           return "load";
        case IsolatedCommand::prepare:        return "prepare";
        case IsolatedCommand::release:        return "release";
        case IsolatedCommand::processBlock:   return "processBlock";
        case IsolatedCommand::getState:       return "getState";
        case IsolatedCommand::setState:       return "setState";
        case IsolatedCommand::setProgram:     return "setProgram";
        case IsolatedCommand::openEditor:     return "openEditor";
        case IsolatedCommand::closeEditor:    return "closeEditor";
        case IsolatedCommand::reset:          return "reset";
        case IsolatedCommand::syncParameters: return "syncParameters";
        case IsolatedCommand::parameterText:  return "parameterText";
        case IsolatedCommand::valueForText:   return "valueForText";
    }
    return "unknown";
}

int commandTimeoutMs (IsolatedCommand command, bool nonRealtime) noexcept
{
    switch (command)
    {
        case IsolatedCommand::load:           return 120000;
        case IsolatedCommand::prepare:        return 30000;
        case IsolatedCommand::release:        return 3000;
        case IsolatedCommand::processBlock:   return nonRealtime ? 30000 : 100;
        case IsolatedCommand::getState:       return 30000;
        case IsolatedCommand::setState:       return 120000;
        case IsolatedCommand::setProgram:     return 120000;
        case IsolatedCommand::openEditor:     return 10000;
        case IsolatedCommand::closeEditor:    return 3000;
        case IsolatedCommand::reset:          return 3000;
        case IsolatedCommand::syncParameters: return 10000;
        case IsolatedCommand::parameterText:  return 10000;
        case IsolatedCommand::valueForText:   return 10000;
    }
    return 3000;
}

int commandSettleTimeoutMs (IsolatedCommand command, int ownTimeoutMs) noexcept
{
    switch (command)
    {
        case IsolatedCommand::prepare:
        case IsolatedCommand::setProgram:
        case IsolatedCommand::setState:       return 120000;
        case IsolatedCommand::parameterText:
        case IsolatedCommand::valueForText:   return 10000;
        default:                              return ownTimeoutMs;
    }
}

// --- Parameter values --------------------------------------------------------------------------

float loadWorkerValue (const IsolatedSharedBlock& block, int index) noexcept
{
    return validIndex (index) ? atomicLoad (block.workerValues[index]) : 0.0f;
}

void storeWorkerValue (IsolatedSharedBlock& block, int index, float value) noexcept
{
    if (validIndex (index))
        atomicExchange (block.workerValues[index], value);
}

float loadHostValue (const IsolatedSharedBlock& block, int index) noexcept
{
    return validIndex (index) ? atomicLoad (block.hostValues[index]) : 0.0f;
}

void storeHostValue (IsolatedSharedBlock& block, int index, float value) noexcept
{
    if (! validIndex (index))
        return;
    // NaN compares false both ways; treat it as 0 rather than let it reach the plug-in.
    const float clamped = value >= 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
    atomicExchange (block.hostValues[index], clamped);
    atomicExchange (block.changed[index], int32_t { 1 });
}

bool takeChangedFlag (IsolatedSharedBlock& block, int index) noexcept
{
    return validIndex (index) && atomicExchange (block.changed[index], int32_t { 0 }) != 0;
}

bool peekChangedFlag (const IsolatedSharedBlock& block, int index) noexcept
{
    return validIndex (index) && atomicLoad (block.changed[index]) != 0;
}

// --- Text -----------------------------------------------------------------------------------------

void writeText (IsolatedSharedBlock& block, const juce::String& text) noexcept
{
    const char* utf8 = text.toRawUTF8();
    size_t length = std::strlen (utf8);
    if (length > (size_t) textBytes - 1)
    {
        length = (size_t) textBytes - 1;
        // Step back over continuation bytes so that no character is cut in half.
        while (length > 0 && (static_cast<unsigned char> (utf8[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy (block.text, utf8, length);
    block.text[length] = 0;
}

juce::String readText (const IsolatedSharedBlock& block)
{
    const auto* end = static_cast<const char*> (std::memchr (block.text, 0, (size_t) textBytes));
    const auto length = end != nullptr ? (size_t) (end - block.text) : (size_t) textBytes;
    return juce::String::fromUTF8 (block.text, (int) length);
}

bool fitsAudioBlock (int numChannels, int numSamples) noexcept
{
    return numChannels >= 0 && numChannels <= maxChannels && numSamples >= 0 && numSamples <= maxSamples;
}

// --- MIDI -----------------------------------------------------------------------------------------

bool writeMidiEvents (IsolatedSharedBlock& block, const juce::MidiBuffer& buffer)
{
    size_t used = 0;
    for (const auto metadata : buffer)
    {
        const int count = metadata.numBytes;
        if (count < 0 || used + (size_t) midiRecordHeadBytes + (size_t) count > (size_t) maxMidiBytes)
            return false;

        writeInt32 (block.midi + used, (int32_t) metadata.samplePosition);
        writeInt32 (block.midi + used + 4, (int32_t) count);
        if (count > 0)
            std::memcpy (block.midi + used + midiRecordHeadBytes, metadata.data, (size_t) count);
        used += (size_t) midiRecordHeadBytes + (size_t) count;
    }
    block.midiBytes = (int32_t) used;
    return true;
}

bool readMidiEvents (const IsolatedSharedBlock& block, juce::MidiBuffer& buffer)
{
    buffer.clear();

    const auto total = (uint32_t) block.midiBytes;
    if (total > (uint32_t) maxMidiBytes)
        return false;

    uint32_t read = 0;
    while (read < total)
    {
        const uint32_t left = total - read;
        if (left < (uint32_t) midiRecordHeadBytes)
            return false;

        const int32_t position = readInt32 (block.midi + read);
        const int32_t count = readInt32 (block.midi + read + 4);
        if (count < 1 || (uint32_t) count > left - (uint32_t) midiRecordHeadBytes)
            return false;

        // A message longer than a MidiBuffer can hold (65,535 bytes) is refused like a bad record.
        if (! buffer.addEvent (block.midi + read + midiRecordHeadBytes, count, position))
            return false;

        read += (uint32_t) midiRecordHeadBytes + (uint32_t) count;
    }
    return true;
}

// --- Host position --------------------------------------------------------------------------------

void writeHostPosition (IsolatedSharedBlock& block, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
{
    const auto info = position.orFallback (juce::AudioPlayHead::PositionInfo {});
    const auto signature = info.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
    const auto loop = info.getLoopPoints().orFallback (juce::AudioPlayHead::LoopPoints {});

    block.bpm = info.getBpm().orFallback (120.0);
    block.ppqPosition = info.getPpqPosition().orFallback (0.0);
    block.timeInSeconds = info.getTimeInSeconds().orFallback (0.0);
    block.ppqPositionOfLastBarStart = info.getPpqPositionOfLastBarStart().orFallback (0.0);
    block.loopStartPpq = info.getLoopPoints().hasValue() ? loop.ppqStart : 0.0;
    block.loopEndPpq = info.getLoopPoints().hasValue() ? loop.ppqEnd : 0.0;
    block.timeInSamples = info.getTimeInSamples().orFallback (0);
    block.timeSignatureNumerator = info.getTimeSignature().hasValue() ? signature.numerator : 4;
    block.timeSignatureDenominator = info.getTimeSignature().hasValue() ? signature.denominator : 4;
    block.isPlaying = info.getIsPlaying() ? 1 : 0;
    block.isRecording = info.getIsRecording() ? 1 : 0;
    block.isLooping = info.getIsLooping() ? 1 : 0;
    block.hasPosition = position.hasValue() ? 1 : 0;
}
} // namespace IsolatedPlugin
