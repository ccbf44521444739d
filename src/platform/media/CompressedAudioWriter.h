#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

struct AudioExportSettings;

// MP3 and AAC file writing. M4a settings give AAC-LC in an MPEG-4 container (libavcodec's AAC
// encoder, libavformat's muxer); every other format gives constant-bit-rate MP3 (libmp3lame) at
// settings.bitrateKbps clamped to 64..320. Both encode 2 channels at settings.sampleRate rounded to
// a whole number.
//
// The buffer is handed to the encoder as 16-bit stereo in chunks of at most 8192 frames; progress
// gets progressFrom first and then one value per chunk up to progressTo (each clamped to 0..1).
// The encoded file goes to the stream, which must allow seeking back (the MP3 info frame and the
// MPEG-4 index are written last); the caller owns the stream and checks that it was completed. On
// an encoder or stream failure *error (when not null) reads "Audio encoder failed: " followed by
// the library's message, and false is returned.
//
// Runs on the calling thread; allocates and does file I/O, so never on the audio thread.
bool writeMediaFoundationAudio (const juce::AudioBuffer<float>& buffer, juce::OutputStream& out,
                                const AudioExportSettings& settings, std::function<void (double)> progress,
                                double progressFrom, double progressTo, juce::String* error);

// The same encoding fed block by block, for a caller that renders while it writes: open, then
// write blocks of at most 8192 frames of 2 channels, then finish. Each returns false with *error
// (when not null) set as writeMediaFoundationAudio sets it; after a failure only the destructor
// is called.
class CompressedAudioStream final
{
public:
    CompressedAudioStream();
    ~CompressedAudioStream();

    bool open (juce::OutputStream& out, const AudioExportSettings& settings, juce::String* error);
    bool write (const float* const* channels, int numFrames, juce::String* error);
    bool finish (juce::String* error);

    static constexpr int maxBlockFrames = 8192;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// One sample as the encoders receive it: clamp (x, -1, 1) x 32767, rounded half away from zero;
// a value that is not a number gives 0.
juce::int16 compressedAudioInputSample (float x) noexcept;

// "Audio encoder failed: " (localised) followed by the library's message.
juce::String audioEncoderErrorMessage (const juce::String& libraryMessage);
