#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Output formats of an audio export; the numbers travel in job files and settings, keep them.
enum class AudioExportFormat : int
{
    Wav = 0,
    Flac = 1,
    Mp3 = 2,
    Aiff = 3,
    Ogg = 4,
    M4a = 5
};

// The settings of one audio export, handed unchanged from the export dialog to the renderer and
// the writers. A plain value: copy it freely. Without a range (endTick <= startTick) the whole
// song is exported; without a cancel flag the export cannot be cancelled.
struct AudioExportSettings
{
    int format = (int) AudioExportFormat::Wav; // an AudioExportFormat value
    double sampleRate = 48000.0;
    int blockSize = 512;
    int bitDepth = 24;                         // 16, 24 or 32, checked by the writers
    int bitrateKbps = 320;                     // MP3 and AAC
    bool stems = false;                        // one file per track instead of the mix
    double maxSeconds = 0.0;                   // render length limit; 0 = none
    int startTick = 0;
    int endTick = 0;                           // a range only when greater than startTick
    std::atomic<bool>* cancelFlag = nullptr;   // owned by the caller; read while the export runs
};

// The known plug-ins that travel with an export job. Empty means no hosted plug-in is available.
struct PluginDescriptionList
{
    juce::Array<juce::PluginDescription> descriptions;
};
