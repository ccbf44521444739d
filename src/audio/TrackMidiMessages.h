#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <span>
#include <vector>

struct Track;
struct MidiClip;
struct MidiClipEvent;

// A note the MIDI output scheduler has started and not yet ended on one track.
// The key identifies the note across blocks and across published snapshots.
struct SoundingNote
{
    std::uint64_t key = 0;
    int pitch = 0;
};

// The MIDI channel (1..16) a track plays on. Plug-in tracks without source MIDI always
// play on channel 1; everything else on the instrument's channel, clamped.
int outputMidiChannel (const Track& track) noexcept;

// The channels built-in-synth tracks play on outside the program (the General MIDI output and
// the exported MIDI file), handed out in song order: a track whose instrument is on channel 10 plays
// drums there; every other built-in track takes the next of 1..9, 11..16, then 1 again. Walk the
// song's tracks in order and call next() for each built-in one. Audio thread safe.
class BuiltInChannelCycle final
{
public:
    int next (bool drumChannel) noexcept;
    int next (const Track& track) noexcept;

private:
    int position = 0;
};

// True for a track the built-in synth plays (no plug-in instrument).
bool usesBuiltInSynth (const Track& track) noexcept;

// True when any MIDI clip of the track carries its note messages as raw events.
bool hasSourceMidiClip (const Track& track) noexcept;

// The buffer to hand a juce::Synthesiser: `midi` itself, or, when it holds events longer than
// three bytes (SysEx), `scratch` filled with its channel messages only. The synthesiser makes a
// MidiMessage of every event, which for a long one means a heap block on the audio thread; the
// voices ignore SysEx anyway. `scratch` has its room reserved by the owner.
const juce::MidiBuffer& channelMessagesOnly (const juce::MidiBuffer& midi, juce::MidiBuffer& scratch) noexcept;

// Bank select, program, volume, pan and expression for a built-in track's General MIDI
// channel, all at sample position 0. Plug-in tracks and tracks with source MIDI get nothing.
// Audio thread safe: allocates only when the buffer has to grow.
void appendChannelSetupMessages (const Track& track, juce::MidiBuffer& buffer);

// The same messages on an explicit channel (1..16), whatever the track's kind and clips: the MIDI
// file export writes them for every track without source MIDI.
void appendChannelSetupMessages (const Track& track, int channel, juce::MidiBuffer& buffer);

// Sustain off, all notes off, then a zero-velocity note-off for every sounding pitch, all at
// sample position 0 on the track's output channel. Audio thread safe as above.
void appendNoteReleaseMessages (const Track& track, std::span<const SoundingNote> soundingNotes,
                                juce::MidiBuffer& buffer);

// The same on an explicit channel (1..16), for notes started before the track's channel changed.
void appendNoteReleaseMessages (int channel, std::span<const SoundingNote> soundingNotes,
                                juce::MidiBuffer& buffer);

// Every MIDI message of an imported (source-MIDI) clip as clip-relative events: the clip's raw
// events, then per note a note-on (order = midiOnOrder) and its release (order = midiOffOrder): a
// zero-velocity note-on when the note was released that way, else a note-off with its release
// velocity. Stable-sorted by tick, then order. channel 1..16 (clamped).
std::vector<MidiClipEvent> buildSourceMidiEvents (const MidiClip& clip, int channel);
