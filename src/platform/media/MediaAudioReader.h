#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// A reader of an MP3 file from outside, decoded by the system media decoder (libavformat's MP3
// demuxer and libavcodec) as it is read: its length is counted from the stream's packets when the
// reader is made (the encoder's delay and padding trimmed where a gapless tag states them), so a
// caller can size a buffer for the whole file once, and no more than one decoded frame is held.
// Reads in order continue one pass; an earlier read starts a new pass. It reports "MP3 file" as
// its format and float samples.
namespace MediaAudioReader
{
// The reader of the MP3 data in stream (taken in every case), or null with reason set ("not a
// supported audio format" when no frame decodes or the stream is not Layer III; "it holds more
// than ... samples" when the counted length passes maxFrames; "its audio data could not be
// decoded" when the first decoded frame holds a sample that is not a number within +-4, a later
// such frame failing the read). Caller's thread; never the audio thread.
std::unique_ptr<juce::AudioFormatReader> openMp3 (std::unique_ptr<juce::InputStream> stream, juce::int64 maxFrames,
                                                  juce::String& reason);

// The sample frames every reader of this process has decoded so far: what a file's reads cost.
juce::int64 framesDecoded() noexcept;
} // namespace MediaAudioReader
