#include "ExportFilesSupport.h"

#include "export/AudioExport.h"
#include "export/AudioFileWriters.h"

using namespace velmora::test;

namespace
{
// Four short tracks with one note each, 120 BPM.
MusicProject fourTrackSong()
{
    auto project = emptySong (4);
    const char* const names[] { "Lead Synth!", "***", "Bass", "Two  Words" };
    for (int i = 0; i < 4; ++i)
    {
        project.tracks[(size_t) i].name = names[i];
        addNote (project.tracks[(size_t) i], 0, 240, 48 + 7 * i);
    }
    return project;
}

juce::StringArray fileNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

bool contains (const std::vector<double>& values, double wanted)
{
    return std::any_of (values.begin(), values.end(), [wanted] (double v) { return std::abs (v - wanted) < 1.0e-12; });
}
} // namespace

TEST_F (ExportFilesTest, StemsOfEveryTrackWithNumberedNamesAndProgress)
{
    auto project = fourTrackSong();
    project.tracks[2].muted = true;  // stems ignore mute and solo
    project.tracks[3].solo = true;

    const auto stems = folder.getChildFile ("song_stems");
    std::vector<double> progress;
    juce::String messages;
    ASSERT_TRUE (renderProjectStems (project, stems, formatSettings (AudioExportFormat::Wav),
                                     nullptr, [&progress] (double p) { progress.push_back (p); }, &messages))
        << messages;
    EXPECT_TRUE (messages.isEmpty()) << messages;

    EXPECT_EQ (fileNames (stems), juce::StringArray ({ "01_Lead_Synth.wav", "02_Track_2.wav", "03_Bass.wav", "04_Two__Words.wav" }));
    for (const auto& name : fileNames (stems))
        EXPECT_GT (rmsDb (readAudioFile (stems.getChildFile (name))), -60.0) << name << " holds its track's note";

    for (const auto mark : { 0.0, 0.25, 0.5, 0.75, 1.0 })
        EXPECT_TRUE (contains (progress, mark)) << mark;
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_EQ (progress.front(), 0.0);
    EXPECT_EQ (progress.back(), 1.0);
    EXPECT_FALSE (stems.getChildFile ("validation.wav").exists());
}

TEST_F (ExportFilesTest, AFailingStemDoesNotStopTheOthers)
{
    auto project = fourTrackSong();
    // A plug-in instrument without a plug-in host cannot be rendered.
    project.tracks[1].instrument.kind = "vst3";
    project.tracks[1].instrument.pluginId = "VST3-Missing-0";
    project.tracks[1].instrument.preset = "Missing";

    const auto stems = folder.getChildFile ("stems");
    juce::String messages;
    EXPECT_FALSE (renderProjectStems (project, stems, formatSettings (AudioExportFormat::Flac, 44100.0, 16), nullptr, {}, &messages));
    EXPECT_EQ (fileNames (stems), juce::StringArray ({ "01_Lead_Synth.flac", "03_Bass.flac", "04_Two__Words.flac" }));
    EXPECT_TRUE (messages.isNotEmpty());

    // Without a message string the result is the same.
    stems.deleteRecursively();
    EXPECT_FALSE (renderProjectStems (project, stems, formatSettings (AudioExportFormat::Flac, 44100.0, 16), nullptr, {}, nullptr));
    EXPECT_EQ (fileNames (stems).size(), 3);
}

TEST_F (ExportFilesTest, StemsRefuseAnInvalidRequestOrAnUnusableFolder)
{
    auto project = fourTrackSong();
    juce::String messages;
    EXPECT_FALSE (renderProjectStems (project, folder.getChildFile ("s"), formatSettings (AudioExportFormat::Mp3, 96000.0), nullptr, {}, &messages));
    EXPECT_EQ (messages, "MP3/AAC export supports 44.1 kHz or 48 kHz sample rates.");
    EXPECT_FALSE (folder.getChildFile ("s").exists());

    const auto plainFile = folder.getChildFile ("taken");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    EXPECT_FALSE (renderProjectStems (project, plainFile, formatSettings (AudioExportFormat::Wav), nullptr, {}, &messages));
    // The folder is checked as the parent of a placeholder file before it is used.
    EXPECT_EQ (messages, "The export destination folder is not available:\n" + plainFile.getFullPathName());
    EXPECT_EQ (plainFile.loadFileAsString(), "x");
}

TEST_F (ExportFilesTest, MixedExportWritesOneFileOrExplainsWhyNot)
{
    const auto output = folder.getChildFile ("mix.wav");
    juce::String message;

    auto empty = emptySong (2);
    EXPECT_FALSE (renderProjectToAudioFile (empty, output, formatSettings (AudioExportFormat::Wav), nullptr, {}, &message));
    EXPECT_EQ (message, "There is no audio or MIDI content to export.");
    EXPECT_FALSE (output.exists());

    auto allMuted = fourTrackSong();
    for (auto& track : allMuted.tracks)
        track.muted = true;
    EXPECT_FALSE (renderProjectToAudioFile (allMuted, output, formatSettings (AudioExportFormat::Wav), nullptr, {}, &message));
    EXPECT_EQ (message, "Audio render failed. Check that the project contains unmuted playable content.");
    EXPECT_FALSE (output.exists());

    std::vector<double> progress;
    message = "stale";
    ASSERT_TRUE (renderProjectToAudioFile (fourTrackSong(), output, formatSettings (AudioExportFormat::Wav), nullptr,
                                           [&progress] (double p) { progress.push_back (p); }, &message))
        << message;
    EXPECT_TRUE (message.isEmpty()) << message;
    EXPECT_GT (rmsDb (readAudioFile (output)), -60.0);
    EXPECT_EQ (progress.front(), 0.0);
    EXPECT_EQ (progress.back(), 1.0);
    EXPECT_TRUE (contains (progress, 0.85)) << "rendering ends and writing begins at 0.85";
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_TRUE (temporaryLeftovers().isEmpty());
}

namespace
{
// Eight tracks of loud chords under a doubled master volume: the mix goes well past full scale.
MusicProject songBeyondFullScale()
{
    auto project = emptySong (8);
    project.masterVolume = 2.0f;
    for (int i = 0; i < 8; ++i)
        for (const int pitch : { 48, 52, 55, 60, 64, 67 })
            addNote (project.tracks[(size_t) i], 0, 1920, pitch + i, 127);
    return project;
}

int samplesBeyondFullScale (const juce::AudioBuffer<float>& buffer)
{
    int count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            count += std::abs (buffer.getSample (ch, i)) > 1.0f ? 1 : 0;
    return count;
}
} // namespace

TEST_F (ExportFilesTest, FloatFilesKeepPeaksBeyondFullScaleAndOtherFormatsCountTheClippedSamples)
{
    const auto project = songBeyondFullScale();
    juce::AudioBuffer<float> mix;
    ASSERT_TRUE (renderProjectOffline (project.cloneNormalised(), mix, formatSettings (AudioExportFormat::Wav, 48000.0, 32),
                                       nullptr, -1, true, {}, 0.0, 1.0, nullptr));
    const float peak = mix.getMagnitude (0, mix.getNumSamples());
    const int beyond = samplesBeyondFullScale (mix);
    ASSERT_GT (peak, 1.2f) << "the fixture must go past full scale";

    // 32-bit float WAV: the samples reach the file as they are, without a warning.
    juce::String message;
    const auto floatFile = folder.getChildFile ("float.wav");
    ASSERT_TRUE (renderProjectToAudioFile (project, floatFile, formatSettings (AudioExportFormat::Wav, 48000.0, 32), nullptr, {},
                                           &message)) << message;
    EXPECT_TRUE (message.isEmpty()) << message;
    int bits = 0;
    const auto floatRead = readAudioFile (floatFile, nullptr, &bits);
    EXPECT_EQ (bits, 32);
    EXPECT_FLOAT_EQ (floatRead.getMagnitude (0, floatRead.getNumSamples()), peak);

    // Integer and lossy formats clip: the export succeeds and says how many samples were cut.
    const auto warning = juce::String (beyond) + " samples exceeded full scale and were clipped; lower the master volume";
    struct Case { const char* name; AudioExportSettings settings; bool readBack; };
    const Case cases[] { { "wav16.wav", formatSettings (AudioExportFormat::Wav, 48000.0, 16), true },
                         { "wav24.wav", formatSettings (AudioExportFormat::Wav, 48000.0, 24), true },
                         { "aiff24.aiff", formatSettings (AudioExportFormat::Aiff, 48000.0, 24), true },
                         { "flac24.flac", formatSettings (AudioExportFormat::Flac, 48000.0, 24), true },
                         { "vorbis.ogg", formatSettings (AudioExportFormat::Ogg, 48000.0, 24, 192), false },
                         { "lossy.mp3", formatSettings (AudioExportFormat::Mp3, 48000.0, 24, 192), false } };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.name);
        message = "stale";
        ASSERT_TRUE (renderProjectToAudioFile (project, file, c.settings, nullptr, {}, &message)) << c.name << ": " << message;
        EXPECT_EQ (message, warning) << c.name;
        EXPECT_TRUE (file.existsAsFile()) << c.name;
        if (c.readBack)
        {
            const auto read = readAudioFile (file);
            ASSERT_GT (read.getNumSamples(), 0) << c.name;
            EXPECT_LE (read.getMagnitude (0, read.getNumSamples()), 1.0f) << c.name << " clips by its nature";
        }
    }

    // Stems name the file whose samples were clipped: a loud first track, a quiet second one.
    auto two = emptySong (2);
    for (int pitch = 40; pitch < 88; pitch += 2)
        addNote (two.tracks[0], 0, 1920, pitch, 127);
    addNote (two.tracks[1], 0, 480, 60, 20);
    const auto stems = folder.getChildFile ("stems");
    message = {};
    ASSERT_TRUE (renderProjectStems (two, stems, formatSettings (AudioExportFormat::Wav, 48000.0, 16), nullptr, {}, &message))
        << message;
    EXPECT_TRUE (message.startsWith ("01_Track_1.wav: ")) << message;
    EXPECT_TRUE (message.endsWith (" samples exceeded full scale and were clipped; lower the master volume"))
        << message;
    EXPECT_FALSE (message.contains ("02_")) << message;
}
