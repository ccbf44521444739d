#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// A reader of an MP3 file from outside, decoded by the system media decoder (libavformat's MP3
// demuxer and libavcodec): the whole stream is decoded once when the reader is made, so its
// length is exact (the encoder's delay and padding trimmed where a gapless tag states them) and
// reads are served from memory. It reports "MP3 file" as its format and float samples.
namespace MediaAudioReader
{
// The reader of the MP3 data in stream (taken in every case), or null with reason set ("not a
// supported audio format" when no frame decodes or the stream is not Layer III; "it holds more
// than ... samples" when the decoded length passes maxFrames, where decoding stops; "its audio
// data could not be decoded" when a decoded sample is not a number within +-4). Caller's thread; never the audio thread.
std::unique_ptr<juce::AudioFormatReader> openMp3 (std::unique_ptr<juce::InputStream> stream, juce::int64 maxFrames,
                                                  juce::String& reason);
} // namespace MediaAudioReader
