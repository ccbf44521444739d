#include "audio/TrackMidiMessages.h"

#include "audio/MidiBufferAppend.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <limits>

namespace
{
bool isPluginKind (const juce::String& kind) noexcept
{
    return kind == "vst3" || kind == "vst";
}

void addShortMessage (juce::MidiBuffer& buffer, int status, int data1, int data2, int position)
{
    const juce::uint8 bytes[3] { (juce::uint8) status, (juce::uint8) (data1 & 0x7f), (juce::uint8) (data2 & 0x7f) };
    buffer.addEvent (bytes, 3, position);
}

void addTwoByteMessage (juce::MidiBuffer& buffer, int status, int data1, int position)
{
    const juce::uint8 bytes[2] { (juce::uint8) status, (juce::uint8) (data1 & 0x7f) };
    buffer.addEvent (bytes, 2, position);
}

void addController (juce::MidiBuffer& buffer, int channel, int controller, int value)
{
    addShortMessage (buffer, 0xb0 | (channel - 1), controller, value, 0);
}
} // namespace

bool hasSourceMidiClip (const Track& track) noexcept
{
    return std::any_of (track.clips.begin(), track.clips.end(),
                        [] (const MidiClip& clip) { return clip.sourceMidi; });
}

int BuiltInChannelCycle::next (bool drumChannel) noexcept
{
    if (drumChannel)
        return 10;
    static constexpr int cycle[15] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16 };
    const auto channel = cycle[position];
    position = (position + 1) % 15;
    return channel;
}

int BuiltInChannelCycle::next (const Track& track) noexcept
{
    return next (track.instrument.midiChannel == 10);
}

bool usesBuiltInSynth (const Track& track) noexcept
{
    return track.instrument.kind == "builtin_synth";
}

int outputMidiChannel (const Track& track) noexcept
{
    if (isPluginKind (track.instrument.kind) && ! hasSourceMidiClip (track))
        return 1;

    return std::clamp (track.instrument.midiChannel, 1, 16);
}

void appendChannelSetupMessages (const Track& track, juce::MidiBuffer& buffer)
{
    if (! hasSourceMidiClip (track) && ! isPluginKind (track.instrument.kind))
        appendChannelSetupMessages (track, track.instrument.midiChannel, buffer);
}

void appendChannelSetupMessages (const Track& track, int channel, juce::MidiBuffer& buffer)
{
    const auto& instrument = track.instrument;
    channel = std::clamp (channel, 1, 16);

    if (instrument.gmBankMsb >= 0)
        addController (buffer, channel, 0, std::min (instrument.gmBankMsb, 127));

    if (instrument.gmBankLsb >= 0)
        addController (buffer, channel, 32, std::min (instrument.gmBankLsb, 127));

    // Channel 10 is the drum channel: a program change there would pick a drum kit.
    if (instrument.gmProgram >= 0 && channel != 10)
        addTwoByteMessage (buffer, 0xc0 | (channel - 1), std::min (instrument.gmProgram, 127), 0);

    addController (buffer, channel, 7, std::clamp (track.midiVolume, 0, 127));
    addController (buffer, channel, 10, std::clamp (track.midiPan, 0, 127));
    addController (buffer, channel, 11, std::clamp (track.midiExpression, 0, 127));
}

void appendNoteReleaseMessages (const Track& track, std::span<const SoundingNote> soundingNotes,
                                juce::MidiBuffer& buffer)
{
    appendNoteReleaseMessages (outputMidiChannel (track), soundingNotes, buffer);
}

void appendNoteReleaseMessages (int channel, std::span<const SoundingNote> soundingNotes,
                                juce::MidiBuffer& buffer)
{
    channel = std::clamp (channel, 1, 16);

    // Usually every event already there sits at position 0 too: then the messages are appended
    // without addEvent's search, which would make a long release list quadratic.
    const auto atEnd = buffer.isEmpty() || buffer.getLastEventTime() <= 0;
    const auto add = [&buffer, atEnd] (int status, int data1, int data2) {
        const juce::uint8 bytes[3] { (juce::uint8) status, (juce::uint8) (data1 & 0x7f), (juce::uint8) (data2 & 0x7f) };
        if (atEnd)
            MidiBufferAppend::appendAtEnd (buffer, bytes, 3, 0);
        else
            buffer.addEvent (bytes, 3, 0);
    };

    add (0xb0 | (channel - 1), 64, 0);
    add (0xb0 | (channel - 1), 123, 0);

    for (const auto& note : soundingNotes)
        add (0x80 | (channel - 1), note.pitch, 0);
}

const juce::MidiBuffer& channelMessagesOnly (const juce::MidiBuffer& midi, juce::MidiBuffer& scratch) noexcept
{
    bool hasLongEvents = false;
    for (const auto metadata : midi)
        hasLongEvents = hasLongEvents || metadata.numBytes > 3;
    if (! hasLongEvents)
        return midi;

    scratch.clear();
    for (const auto metadata : midi)
        if (metadata.numBytes <= 3)
            scratch.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
    return scratch;
}

std::vector<MidiClipEvent> buildSourceMidiEvents (const MidiClip& clip, int channel)
{
    const auto status = [channel] (int type) { return (juce::uint8) (type | (std::clamp (channel, 1, 16) - 1)); };
    const auto makeEvent = [] (juce::int64 tick, const juce::uint8* bytes, int order)
    {
        MidiClipEvent event;
        event.tick = (int) std::clamp<juce::int64> (tick, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        event.data = MidiEventBytes (bytes, 3);
        event.order = order;
        return event;
    };

    std::vector<MidiClipEvent> events (clip.midiEvents.begin(), clip.midiEvents.end());
    events.reserve (events.size() + 2 * clip.notes.size());

    for (const auto& note : clip.notes)
    {
        const auto pitch = (juce::uint8) std::clamp (note.pitch, 0, 127);
        const juce::uint8 on[3] { status (0x90), pitch, (juce::uint8) std::clamp (note.velocity, 1, 127) };
        events.push_back (makeEvent (note.startTick, on, note.midiOnOrder));

        const juce::uint8 release[3] { note.releaseAsNoteOn ? status (0x90) : status (0x80), pitch,
                                       note.releaseAsNoteOn ? (juce::uint8) 0
                                                            : (juce::uint8) std::clamp (note.releaseVelocity, 0, 127) };
        events.push_back (makeEvent ((juce::int64) note.startTick + note.durationTick, release, note.midiOffOrder));
    }

    std::stable_sort (events.begin(), events.end(), [] (const MidiClipEvent& a, const MidiClipEvent& b)
    {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    return events;
}
