#pragma once

#include "../export/ExportTestSupport.h"
#include "ExternalTools.h"

#include "core/Localisation.h"

#include <cmath>

namespace velmora::test
{
// English texts, fresh app data and a private folder for the files of one test.
class ExportFilesTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        previousLanguage = setCurrentUiLanguage (UiLanguage::English);
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("velmora-export-files-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        setCurrentUiLanguage (previousLanguage);
    }

    // Names of the folder's entries that look like an unfinished export.
    juce::StringArray temporaryLeftovers() const
    {
        juce::StringArray names;
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            if (entry.getFileName().startsWith (".velmora-") || entry.getFileName().contains (".tmp-") || entry.getFileName().contains ("_temp"))
                names.add (entry.getFileName());
        return names;
    }

    juce::File folder;
    UiLanguage previousLanguage = UiLanguage::English;
};

inline AudioExportSettings formatSettings (AudioExportFormat format, double rate = 48000.0, int bitDepth = 24,
                                           int bitrateKbps = 192)
{
    AudioExportSettings settings;
    settings.format = (int) format;
    settings.sampleRate = rate;
    settings.bitDepth = bitDepth;
    settings.bitrateKbps = bitrateKbps;
    return settings;
}

// A stereo sine at the given peak level in dBFS.
inline juce::AudioBuffer<float> sineBuffer (double seconds, double rate, double frequency, float peakDb)
{
    const auto frames = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> buffer (2, frames);
    const auto gain = juce::Decibels::decibelsToGain (peakDb);
    for (int i = 0; i < frames; ++i)
    {
        const auto value = gain * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }
    return buffer;
}

inline double rmsDb (const juce::AudioBuffer<float>& buffer)
{
    double sum = 0.0;
    juce::int64 count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++count)
            sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
    return count > 0 ? 10.0 * std::log10 (std::max (sum / (double) count, 1.0e-20)) : -200.0;
}

// A WAV, AIFF or FLAC file read back with JUCE's readers; empty when unreadable.
inline juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* rate = nullptr, int* bits = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> buffer;
    if (reader == nullptr)
        return buffer;
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    return buffer;
}
} // namespace velmora::test
