#pragma once

#include "LogCapture.h"
#include "TestAppData.h"

#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

namespace velmora::test
{

// Writes a WAV file of the given channels (32-bit float unless bits says otherwise).
inline void writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto* stream = new juce::FileOutputStream (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream, rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline juce::AudioBuffer<float> readWavFile (const juce::File& file, double* rate = nullptr, int* bits = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    return audio;
}

// An engine driven block by block through a headless device of the given rate.
class PulledEngine
{
public:
    explicit PulledEngine (double sampleRate = 48000.0, int blockSize = 480)
        : rate (sampleRate), block (blockSize), device ("Pulled", "Test", sampleRate, blockSize)
    {
        scheduler.setTransportClock (&transport);
        engine = std::make_unique<AudioEngine> (false);
        engine->transport = &transport;
        engine->midiOutputScheduler = &scheduler;
    }

    ~PulledEngine() { engine.reset(); }

    // Publishes the project and gives every track a built-in-synth processor.
    void load (const MusicProject& project)
    {
        engine->setProject (project);
        std::vector<std::unique_ptr<TrackProcessor>> processors;
        for (const auto& track : project.tracks)
        {
            auto processor = std::make_unique<TrackProcessor>();
            processor->trackId = track.id;
            processor->volume = track.volume;
            processor->pan = track.pan;
            processor->muted = track.muted;
            processor->soloed = track.solo;
            processors.push_back (std::move (processor));
        }
        engine->installTrackProcessors (std::move (processors));
    }

    void start() { engine->audioDeviceAboutToStart (&device); }

    juce::AudioBuffer<float> render (int numBlocks, const float* const* inputs = nullptr, int numInputs = 0)
    {
        juce::AudioBuffer<float> out (2, numBlocks * block);
        out.clear();
        for (int b = 0; b < numBlocks; ++b)
        {
            float* channels[2] = { out.getWritePointer (0, b * block), out.getWritePointer (1, b * block) };
            engine->audioDeviceIOCallbackWithContext (inputs, numInputs, channels, 2, block, {});
        }
        return out;
    }

    const double rate;
    const int block;
    TransportState transport;
    MidiOutputScheduler scheduler;
    HeadlessAudioDevice device;
    std::unique_ptr<AudioEngine> engine;
};

inline Track makeTrack (const juce::String& id, int channel = 1)
{
    Track track;
    track.id = id;
    track.name = id;
    track.instrument.midiChannel = channel;
    return track;
}
} // namespace velmora::test
