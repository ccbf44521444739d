// Exported files of a song of many short clips with every track effect on, compared byte for byte
// (by digest) with the files the export wrote while it still rendered the whole song into memory
// before writing it: mixes in each writer format with an export range, a master chain of plug-ins
// with latency, and stems.

#include "ClipDenseSong.h"
#include "ExportTestSupport.h"

#include "export/AudioExport.h"

#include <map>

using namespace velmora::test;

namespace
{
juce::String digestOf (const juce::File& file)
{
    // An Ogg stream carries a random serial number: its decoded samples are compared instead.
    if (file.hasFileExtension ("ogg"))
    {
        juce::OggVorbisAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return "unreadable";
        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        juce::MemoryBlock bytes;
        for (int ch = 0; ch < samples.getNumChannels(); ++ch)
            bytes.append (samples.getReadPointer (ch), sizeof (float) * (size_t) samples.getNumSamples());
        return "decoded " + juce::SHA256 (bytes).toHexString();
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.isEmpty())
        return "unreadable";
    return juce::SHA256 (bytes).toHexString();
}

AudioExportSettings settingsFor (AudioExportFormat format, int bits, double rate = 48000.0)
{
    auto settings = exportSettings (rate, 512);
    settings.format = (int) format;
    settings.bitDepth = bits;
    settings.bitrateKbps = 192;
    return settings;
}

class ClipDenseSongExport : public ExportPluginTest
{
protected:
    juce::File folder() const { return appData().getChildFile ("exports"); }

    juce::String exportMix (const MusicProject& song, const AudioExportSettings& settings, const juce::String& name, PluginHost* withHost)
    {
        const auto file = folder().getChildFile (name);
        juce::String message;
        EXPECT_TRUE (renderProjectToAudioFile (song, file, settings, withHost, {}, &message)) << name << ": " << message;
        return digestOf (file);
    }
};
} // namespace

TEST_F (ClipDenseSongExport, FilesMatchTheirDigests)
{
    const auto song = clipDenseSong (6);

    // Each format once; the 24-bit WAV and the FLAC with an export range from bar 2 to bar 5.
    struct Case
    {
        const char* name;
        AudioExportSettings settings;
        bool ranged;
        const char* digest;
    };
    const Case cases[] {
        { "mix16.wav", settingsFor (AudioExportFormat::Wav, 16), false, "757bade8dc7477abbb0d5b06634e69a6927c482a19ae30396868cd53f13c869d" },
        { "mix24-range.wav", settingsFor (AudioExportFormat::Wav, 24, 44100.0), true, "336c93d948084172565f14bc7cba8f96d36ca5236b441cdcbb7ae3b148210b26" },
        { "mix32.wav", settingsFor (AudioExportFormat::Wav, 32), false, "e189287342f21012715ce111d1f81d53caeabdaee713430a40ceb5bb7583d426" },
        { "mix24.aiff", settingsFor (AudioExportFormat::Aiff, 24), false, "7187deb04238bea9fb096b7b77ea0207e7ff3469e4f80a2648cd576e7a735af1" },
        { "mix16-range.flac", settingsFor (AudioExportFormat::Flac, 16), true, "e4c57301fa693e61b3760201a3f31ce07802468c3fefb4aa17d47602eaeed2fc" },
        { "mix.ogg", settingsFor (AudioExportFormat::Ogg, 16), false, "decoded 6a43fcd8651b436da2f64065e578ea0d8c6291eef81770eb6f1d9976047053a5" },
        { "mix.mp3", settingsFor (AudioExportFormat::Mp3, 16), false, "3174b0a900b5f8c0741d786afdb5ff2547ec23fec7759cca721cd1cef2d94afd" },
    };
    for (const auto& c : cases)
    {
        auto settings = c.settings;
        if (c.ranged)
        {
            settings.startTick = 2 * 1920 + 300;
            settings.endTick = 5 * 1920;
        }
        EXPECT_EQ (exportMix (song, settings, c.name, nullptr), juce::String (c.digest)) << c.name;
    }
}

TEST_F (ClipDenseSongExport, MasterPluginsWithLatencyAndStemsMatchTheirDigests)
{
    auto song = clipDenseSong (4);
    song.masterFxChain = { slotFor (latency), slotFor (gain) };
    song.tracks[1].fxChain = { slotFor (latency) };

    EXPECT_EQ (exportMix (song, settingsFor (AudioExportFormat::Wav, 32), "master.wav", &host),
               "d326f20edb2d911cf8c04a5ac678eed473d32c5edb70e33dd35d80bacbf42169");

    auto ranged = settingsFor (AudioExportFormat::Wav, 24);
    ranged.startTick = 1920;
    ranged.endTick = 3 * 1920 + 17;
    EXPECT_EQ (exportMix (song, ranged, "master-range.wav", &host), "60bb22752a5ac5dfc33e5a5e90ae842a7fe0792c2d8275ecaa9874288b6546d8");

    const auto stems = folder().getChildFile ("stems");
    juce::String messages;
    ASSERT_TRUE (renderProjectStems (song, stems, settingsFor (AudioExportFormat::Wav, 16), &host, {}, &messages)) << messages;
    std::map<juce::String, juce::String> digests;
    for (const auto& file : stems.findChildFiles (juce::File::findFiles, false, "*.wav"))
        digests[file.getFileName()] = digestOf (file);
    ASSERT_EQ (digests.size(), song.tracks.size());
    juce::String all;
    for (const auto& [name, digest] : digests)
        all << name << "=" << digest.substring (0, 16) << ";";
    EXPECT_EQ (all, "01_Track_1.wav=b19c649748dbe4b5;02_Track_2.wav=01d99f812863a039;03_Track_3.wav=8c3d6e58bed41d96;"
                    "04_Track_4.wav=7f3bf2e121e3e876;05_Track_5.wav=8be68f1ee8a69d11;06_Track_6.wav=cad1e2948e82ef63;"
                    "07_Track_7.wav=35201fbedb4b14a2;08_Track_8.wav=4a43452bcafcf40b;");
}
