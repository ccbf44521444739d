#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace juce
{
class AudioFormatWriter;
}
class MusicProject;
struct AudioExportSettings;

// "wav", "flac", "mp3", "aiff", "ogg", "m4a" for the AudioExportFormat ids 0 to 5; "wav" otherwise.
juce::String audioFormatExtension (int format);

// Checks an export request before anything is rendered: content, sample rate, bit depth or bitrate,
// then the output file and its folder (a missing folder is created). Empty when the request is
// valid, else the text to show.
juce::String validateAudioExport (const MusicProject& project, const juce::File& output,
                                  const AudioExportSettings& settings);

// Writes a rendered stereo buffer as the settings' format through writeStreamFileAtomically: an
// existing target is only ever replaced by a complete file. The buffer goes out in chunks of at most
// 8192 frames; progress gets progressFrom and then one value per chunk up to progressTo. On failure
// *error (when not null) holds the text and no temporary file remains: the writer's or encoder's
// own text, "Audio writer failed while writing sample data." when the file could not be completed
// (a full disk during the last flush included), "Could not replace existing output file." when a
// target existed (or is a folder or read-only), "Could not open output file for writing." or "Could
// not move completed export into place." otherwise. Calling thread; file I/O, never the audio thread.
bool writeAudioFileAtomically (const juce::AudioBuffer<float>& buffer, const juce::File& target,
                               const AudioExportSettings& settings, std::function<void (double)> progress,
                               double progressFrom, double progressTo, juce::String* error);

// Hands the frames of a file to its writer: 2 channels, any number of frames per call, in order;
// false when the writer failed (the producer then stops).
using AudioBlockWrite = std::function<bool (const float* const* channels, int numFrames)>;
// Makes the frames of a file and hands them to `write` as they come; false gives the file up.
using AudioBlockProducer = std::function<bool (const AudioBlockWrite& write)>;

// The file writeAudioFileAtomically writes for a buffer, written from the frames a producer hands
// over while it makes them (a render that streams into the file): the same chunks reach the
// writer, so the file is the same. No frames at all give one silent frame. When the producer gives
// up, *producerGaveUp (when not null) is set, *error is left alone and no file is written; a
// writer's failure is reported as writeAudioFileAtomically reports it.
bool writeAudioStreamAtomically (const juce::File& target, const AudioExportSettings& settings, const AudioBlockProducer& produce,
                                 juce::String* error, bool* producerGaveUp);

// Whether the format stores samples beyond full scale as they are: only 32-bit WAV, whose samples
// are floats. Integer formats and the lossy encoders clip them.
bool exportFormatKeepsSamplesBeyondFullScale (const AudioExportSettings& settings);

// How many samples (over both channels) the settings' writer clips: those with a magnitude above
// 1.0 for a clipping format, 0 for a float format. Non-finite samples do not count; the renderer
// has silenced them.
juce::int64 countSamplesClippedByExport (const juce::AudioBuffer<float>& buffer, const AudioExportSettings& settings);
// The same for numFrames frames of the given channels.
juce::int64 countSamplesClippedByExport (const float* const* channels, int numChannels, int numFrames,
                                         const AudioExportSettings& settings);

// The export's warning for a clipped file: "<n> samples exceeded full scale and were clipped; ...".
juce::String clippedSamplesWarning (juce::int64 count);

// A JUCE writer (WAV, AIFF, FLAC, Ogg Vorbis) for 2 channels on the stream, which it then owns,
// without metadata; null with *error set for MP3 and AAC or when the writer cannot be made.
std::unique_ptr<juce::AudioFormatWriter> createExportWriter (std::unique_ptr<juce::OutputStream> stream,
                                                             const AudioExportSettings& settings, juce::String* error);

// The Ogg Vorbis quality option whose kilobit number lies nearest the bitrate (the first on ties).
int oggQualityOptionForBitrate (int bitrateKbps);
