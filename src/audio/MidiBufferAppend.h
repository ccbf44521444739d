#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// juce::MidiBuffer::addEvent looks for the insertion point from the start of the buffer, so adding
// n events costs n^2. These append in constant time when the caller knows that no event of the
// buffer lies after the new one's position; the buffer then holds exactly what addEvent would have
// made of it. Audio thread safe: allocates only when the buffer has to grow.
namespace MidiBufferAppend
{
// The bytes addEvent would store for a message of up to maxBytes, or 0 when the message is not a
// channel message (system and SysEx messages go through addEvent).
inline int channelMessageLength (const juce::uint8* bytes, int maxBytes) noexcept
{
    if (maxBytes < 1 || bytes[0] < 0x80 || bytes[0] >= 0xf0)
        return 0;

    return juce::jmin (maxBytes, juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]));
}

// Appends a channel message of numBytes (its exact length) at position, after every event.
inline void appendAtEnd (juce::MidiBuffer& buffer, const juce::uint8* bytes, int numBytes, int position)
{
    juce::uint8 header[sizeof (juce::int32) + sizeof (juce::uint16)];
    juce::writeUnaligned<juce::int32> (header, position);
    juce::writeUnaligned<juce::uint16> (header + sizeof (juce::int32), (juce::uint16) numBytes);
    buffer.data.addArray (static_cast<const juce::uint8*> (header), (int) sizeof (header));
    buffer.data.addArray (bytes, numBytes);
}

// Appends any message: in constant time for a channel message, through addEvent otherwise.
inline void append (juce::MidiBuffer& buffer, const juce::uint8* bytes, int maxBytes, int position)
{
    if (const auto length = channelMessageLength (bytes, maxBytes); length > 0)
        appendAtEnd (buffer, bytes, length, position);
    else
        buffer.addEvent (bytes, maxBytes, position);
}

// Appends every event of source after every event of dest (no event of dest lies after the first
// of source).
inline void appendAll (juce::MidiBuffer& dest, const juce::MidiBuffer& source)
{
    if (! source.data.isEmpty())
        dest.data.addArray (source.data.begin(), source.data.size());
}
} // namespace MidiBufferAppend
