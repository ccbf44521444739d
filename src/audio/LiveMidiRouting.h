#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

// State of the live MIDI routing and the external General MIDI output, kept in fixed tables so
// that the audio thread never allocates (about 2 MB, allocated once at construction).
//
// Live input: every held note and every pressed sustain pedal remembers the track processor that
// received it, by the 64-bit hash of the processor's track id, so that the release reaches the
// same track after a rebuild or a change of the input target.
// External output: per track index, the song's last CC 7 / CC 10 values and the values last sent
// after folding in the mixer's volume and pan.
//
// Audio thread only, except construction.
class LiveMidiRouter final
{
public:
    static constexpr int maxOwnersPerNote = 128;
    static constexpr int cachedTracks = 256;

    LiveMidiRouter();

    static juce::uint64 ownerHash (const juce::String& trackId) noexcept
    {
        return (juce::uint64) trackId.hashCode64();
    }

    // A note-on (channel 1..16) pushes its owner; the 129th held note-on overwrites the newest slot.
    void noteOn (int channel, int note, juce::uint64 owner) noexcept;
    // Removes and returns the oldest owner of the note; hadOwner false when none was held.
    juce::uint64 noteOff (int channel, int note, bool& hadOwner) noexcept;
    int heldCount (int channel, int note) const noexcept;

    juce::uint64 sustainOwner (int channel) const noexcept { return sustainOwners[(size_t) channel - 1]; }
    void setSustainOwner (int channel, juce::uint64 owner) noexcept { sustainOwners[(size_t) channel - 1] = owner; }

    // Note release (stop, pause, jump, hard reset): every note and pedal forgets its owner.
    void releaseAll() noexcept;
    void resetControllerCache() noexcept;

    // Per track index: song CC 7, song CC 10, sent CC 7, sent CC 10; -1 for unknown.
    std::array<std::array<int, 4>, cachedTracks> externalControllerCache;
    // Output channel given to each built-in-synth processor, refreshed every block.
    std::array<int, cachedTracks> assignedChannel;
    juce::MidiBuffer externalMidi;

private:
    struct NoteOwners
    {
        std::array<juce::uint64, maxOwnersPerNote> owners;
        juce::uint8 count = 0;
    };

    std::unique_ptr<std::array<std::array<NoteOwners, 128>, 16>> heldNoteOwners;
    std::array<juce::uint64, 16> sustainOwners {};
};
