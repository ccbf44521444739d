#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace juce
{
class AudioFormatManager;
class AudioFormatReader;
} // namespace juce

// The one way audio files from outside are opened and decoded. A header states the channel count,
// the rate and the length; a file may lie in each. Before anything is allocated for the samples,
// these are checked against sane limits and against what the file's real size can hold, and
// decoding stops where the real data ends, so that the memory a file takes is bounded by its size.
namespace AudioFileCheck
{
constexpr int maxChannels = 64;
constexpr double minSampleRate = 1000.0, maxSampleRate = 1536000.0;
// The most sample frames a byte of a compressed file may stand for (a lossless block of 65,535
// constant samples needs about 11 bytes).
constexpr juce::int64 maxCompressedFramesPerByte = 6000;

// A reader whose header passed the checks, or null with error holding the clip's message
// ("Cannot read audio file <name>: <reason>").
std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                     juce::String& error);

// The checks on a reader made from a file of fileSize bytes: empty when they pass, else the reason.
juce::String checkHeader (const juce::AudioFormatReader& reader, juce::int64 fileSize);

// Reads the first keptChannels channels (fewer when the file has fewer) of a checked file block by
// block: onStart once with the channel count, the rate and the checked length (no more frames
// follow), then onBlock with each block. Reading stops at the stated length, or where a compressed
// stream's data ends (its input is used up and a block decodes to silence; trailing silence is
// dropped with it, except in an Ogg Vorbis stream whose data lasts to its stated length). A set
// stop flag (checked between blocks) ends the read early: false, error "... reading was stopped".
// Exceptions of the callbacks pass through.
using StartFunction = std::function<void (int channels, double sampleRate, juce::int64 statedFrames)>;
using BlockFunction = std::function<void (const float* const* data, int channels, int numFrames)>;
bool readBlocks (const juce::File& file, int keptChannels, const StartFunction& onStart, const BlockFunction& onBlock,
                 juce::String& error, const std::atomic<bool>* stop = nullptr);

// The clip's message when its samples do not fit in memory.
juce::String memoryFailureText (const juce::File& file, int channels, juce::int64 frames);

// The whole of readBlocks's samples in out, sized once by the checked length. False with error and
// out empty when the read fails, is stopped, or its samples do not fit in memory.
bool decode (const juce::File& file, int keptChannels, juce::AudioBuffer<float>& out, double& sampleRate, juce::String& error,
             const std::atomic<bool>* stop = nullptr);
} // namespace AudioFileCheck
