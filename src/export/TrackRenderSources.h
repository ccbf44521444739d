#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class MusicProject;
struct Track;
struct AudioClip;

// One timed MIDI event of a rendered track, in output samples from tick 0 of the song.
struct RenderMidiEvent
{
    int sample = 0;
    int channel = 1;         // 1..16, for messages built from the fields
    int note = 0;            // 0..127; 0 for raw events
    int velocity = 0;        // 1..127 for a note-on built from the fields, else 0
    bool isNoteOn = false;   // a note-on built from the fields (bytes empty)
    juce::MemoryBlock bytes; // a complete MIDI message; empty for a note-on built from the fields
    int order = 0;           // tie-break among byte events at one sample
};

// An audio clip decoded and resampled for an export.
struct DecodedAudioClip
{
    juce::AudioBuffer<float> buffer; // 1 channel for a mono file, else the file's first two
    double sampleRate = 44100.0;     // rate of buffer: the export rate once loaded
    double startSample = 0.0;        // clip start in output samples (a whole number)
    double lengthSamples = 1.0;      // clip length in output samples, at least 1
};

// A tick position as a fractional sample position at the project's (constant) tempo. The tick,
// ppq, tempo and rate are clamped to 0..536870911, 24..9600, 20..300 BPM and 8000..384000 Hz.
double ticksToSamples (int ticks, const MusicProject& project, double sampleRate) noexcept;

// The track's MIDI clips as one event list inside 0 .. renderLength - 1, sorted so that a
// note-off precedes a note-on at the same sample and simultaneous note-ons go lowest note first.
// Muted clips are left out; a note that ends after the render is released at its last sample.
std::vector<RenderMidiEvent> buildTrackRenderEvents (const Track& track, const MusicProject& project,
                                                     double sampleRate, int renderLength);

// Decodes the clip's file (mono, or its first two channels) and resamples it to sampleRate.
// False for a missing, unreadable or too large file (over 268435456 samples over all channels).
bool loadExportAudioClip (const AudioClip& clip, DecodedAudioClip& out, const MusicProject& project,
                          double sampleRate);

// Adds the part of every clip that falls into output samples blockStart .. blockStart + numSamples - 1
// to the block (a mono clip feeds every channel). A clip that starts or ends in the middle of a
// sound gets a linear 5 ms fade (at most half the clip) at that edge only.
void mixAudioClipsIntoBlock (juce::AudioBuffer<float>& block, const std::vector<DecodedAudioClip>& clips,
                             int blockStart, int numSamples, double sampleRate) noexcept;
