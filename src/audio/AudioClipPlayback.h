#pragma once

#include "audio/AudioEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// A decoded audio file of the clip cache. Never changed once published: a new rate or a new file
// version gives a new entry, so a block that fetched one keeps reading valid samples.
struct AudioEngine::CachedAudioFile
{
    juce::AudioBuffer<float> source;    // at the file's rate; mono, or the file's first two channels
    juce::AudioBuffer<float> resampled; // source converted to resampledRate
    double resampledRate = 0.0;
    double sampleRate = 44100.0;
    juce::Time modificationTime;
    juce::String error; // "Cannot read audio file ..." when the file failed its checks; no samples then
};

// Builds the shared windowed-sinc kernel (thread-safe, once per process). Called where audio
// starts, so that the audio thread never builds it.
void prepareSincTable();

// Value of a sample sequence at a fractional position; ratio = source rate / target rate. Exact
// positions pass unchanged when not downsampling; the kernel is normalised, so DC keeps gain 1.
float sincInterpolate (const float* data, int numSamples, double position, double ratio) noexcept;

// The whole buffer at targetRate: ceil(numSamples * targetRate / sourceRate) samples; equal rates copy.
// A stop flag that is set ends the work between blocks; the buffer returned is then unfinished (the
// caller tells by the flag).
juce::AudioBuffer<float> resampleAudioBuffer (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate,
                                              const std::atomic<bool>* stop = nullptr);
