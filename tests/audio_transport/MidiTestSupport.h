#pragma once

#include "model/MusicProject.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <ostream>
#include <vector>

namespace velmora::test
{
// One MIDI message of a buffer, for readable comparisons.
struct Msg
{
    int pos = 0;
    std::vector<int> bytes;

    bool operator== (const Msg& other) const { return pos == other.pos && bytes == other.bytes; }
};

inline std::ostream& operator<< (std::ostream& os, const Msg& m)
{
    os << "@" << m.pos << " [";
    for (size_t i = 0; i < m.bytes.size(); ++i)
        os << (i ? " " : "") << std::hex << m.bytes[i] << std::dec;
    return os << "]";
}

inline std::vector<Msg> messagesOf (const juce::MidiBuffer& buffer)
{
    std::vector<Msg> out;
    for (const auto meta : buffer)
    {
        Msg m;
        m.pos = meta.samplePosition;
        for (int i = 0; i < meta.numBytes; ++i)
            m.bytes.push_back (meta.data[i]);
        out.push_back (m);
    }
    return out;
}

inline Msg cc (int pos, int channel, int controller, int value) { return { pos, { 0xb0 + channel - 1, controller, value } }; }
inline Msg noteOn (int pos, int channel, int pitch, int velocity) { return { pos, { 0x90 + channel - 1, pitch, velocity } }; }
inline Msg noteOff (int pos, int channel, int pitch, int velocity) { return { pos, { 0x80 + channel - 1, pitch, velocity } }; }
inline Msg program (int pos, int channel, int number) { return { pos, { 0xc0 + channel - 1, number } }; }

inline Note makeNote (int pitch, int start, int duration, int velocity = 100, juce::String id = {})
{
    Note n;
    n.id = id;
    n.pitch = pitch;
    n.startTick = start;
    n.durationTick = duration;
    n.velocity = velocity;
    return n;
}

inline MidiClipEvent rawEvent (int tick, std::vector<juce::uint8> bytes, int order = 0)
{
    MidiClipEvent e;
    e.tick = tick;
    e.data = juce::MemoryBlock (bytes.data(), bytes.size());
    e.order = order;
    return e;
}

// A built-in track on the given channel whose setup is only volume, pan and expression.
inline Track builtInTrack (int channel = 1)
{
    Track t;
    t.instrument.kind = "builtin_synth";
    t.instrument.midiChannel = channel;
    t.instrument.gmProgram = -1;
    return t;
}

inline std::vector<Msg> setupOf (int channel, int volume = 127, int pan = 64, int expression = 127)
{
    return { cc (0, channel, 7, volume), cc (0, channel, 10, pan), cc (0, channel, 11, expression) };
}

inline std::vector<Msg> concat (std::vector<Msg> a, const std::vector<Msg>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace velmora::test
