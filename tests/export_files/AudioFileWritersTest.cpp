#include "ExportFilesSupport.h"

#include "export/AudioFileWriters.h"
#include "model/AtomicFile.h"
#include "platform/media/CompressedAudioWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace velmora::test;

namespace
{
MusicProject songWithOneNote()
{
    auto project = emptySong (1);
    addNote (project.tracks[0], 0, 480, 60);
    return project;
}

const juce::String contentText = "There is no audio or MIDI content to export.";
const juce::String rateText = "Invalid sample rate for export.";
const juce::String compressedRateText = "MP3/AAC export supports 44.1 kHz or 48 kHz sample rates.";
const juce::String bitrateText = "Invalid compressed-audio bitrate for export.";
const juce::String bitDepthText = "Invalid bit depth for export.";

// Progress values a writer reported, in order.
struct ProgressLog
{
    std::vector<double> values;
    std::function<void (double)> callback() { return [this] (double p) { values.push_back (p); }; }
};
} // namespace

TEST_F (ExportFilesTest, ValidationChecksInOrder)
{
    enum class Song { note, emptyClip, drumPattern };
    struct Case
    {
        const char* what;
        Song song;
        AudioExportSettings settings;
        juce::String expected;
    };

    const Case cases[] {
        { "mp3 48 kHz 96 kbps", Song::note, formatSettings (AudioExportFormat::Mp3, 48000.0, 24, 96), {} },
        { "mp3 96 kHz", Song::note, formatSettings (AudioExportFormat::Mp3, 96000.0, 24, 96), compressedRateText },
        { "aac 44.1 kHz", Song::note, formatSettings (AudioExportFormat::M4a, 44100.0, 24, 128), {} },
        { "aac 32 kHz", Song::note, formatSettings (AudioExportFormat::M4a, 32000.0, 24, 128), compressedRateText },
        { "wav below 8 kHz", Song::note, formatSettings (AudioExportFormat::Wav, 7999.0), rateText },
        { "mp3 above 192 kHz: the general rate check first", Song::note, formatSettings (AudioExportFormat::Mp3, 192001.0), rateText },
        { "ogg 63 kbps", Song::note, formatSettings (AudioExportFormat::Ogg, 48000.0, 8, 63), bitrateText },
        { "ogg ignores the bit depth", Song::note, formatSettings (AudioExportFormat::Ogg, 48000.0, 8, 192), {} },
        { "mp3 321 kbps", Song::note, formatSettings (AudioExportFormat::Mp3, 44100.0, 24, 321), bitrateText },
        { "wav 8 bit", Song::note, formatSettings (AudioExportFormat::Wav, 48000.0, 8), bitDepthText },
        { "wav 32 bit", Song::note, formatSettings (AudioExportFormat::Wav, 48000.0, 32), {} },
        { "aiff 20 bit", Song::note, formatSettings (AudioExportFormat::Aiff, 48000.0, 20), bitDepthText },
        { "flac 32 bit passes here", Song::note, formatSettings (AudioExportFormat::Flac, 48000.0, 32), {} },
        { "unknown format id is wav", Song::note, [] { auto s = formatSettings (AudioExportFormat::Wav, 48000.0, 12); s.format = 9; return s; }(), bitDepthText },
        { "only an empty MIDI clip", Song::emptyClip, formatSettings (AudioExportFormat::Wav), contentText },
        { "content before the rate", Song::emptyClip, formatSettings (AudioExportFormat::Mp3, 96000.0), contentText },
        { "only a drum pattern", Song::drumPattern, formatSettings (AudioExportFormat::Wav), {} },
    };

    for (const auto& c : cases)
    {
        auto project = emptySong (1);
        if (c.song == Song::note)
            addNote (project.tracks[0], 0, 480, 60);
        else if (c.song == Song::emptyClip)
            project.tracks[0].clips.push_back (MidiClip());
        else
            project.tracks[0].hasDrumPattern = true;

        EXPECT_EQ (validateAudioExport (project, folder.getChildFile ("out.wav"), c.settings), c.expected) << c.what;
    }
}

TEST_F (ExportFilesTest, ValidationOfTheOutputPlace)
{
    const auto project = songWithOneNote();
    const auto settings = formatSettings (AudioExportFormat::Wav);

    EXPECT_EQ (validateAudioExport (project, juce::File(), settings), "Choose an output file before exporting.");

    const auto nested = folder.getChildFile ("a").getChildFile ("b");
    EXPECT_EQ (validateAudioExport (project, nested.getChildFile ("song.wav"), settings), "");
    EXPECT_TRUE (nested.isDirectory()) << "a missing folder is created";

    const auto plainFile = folder.getChildFile ("plain");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    EXPECT_EQ (validateAudioExport (project, plainFile.getChildFile ("song.wav"), settings),
               "The export destination folder is not available:\n" + plainFile.getFullPathName());

    const auto underFile = plainFile.getChildFile ("deeper");
    EXPECT_EQ (validateAudioExport (project, underFile.getChildFile ("song.wav"), settings),
               "Could not create the export folder:\n" + underFile.getFullPathName());
}

TEST_F (ExportFilesTest, ExtensionsAndOggQualityOptions)
{
    const char* const extensions[] { "wav", "flac", "mp3", "aiff", "ogg", "m4a", "wav", "wav" };
    for (int id = 0; id < 8; ++id)
        EXPECT_EQ (audioFormatExtension (id == 7 ? -1 : id), extensions[id]) << id;

    const auto options = juce::OggVorbisAudioFormat().getQualityOptions();
    const std::pair<int, const char*> cases[] { { 192, "192 kbps" }, { 300, "320 kbps" }, { 64, "64 kbps" },
                                                { 72, "64 kbps" }, { 73, "80 kbps" }, { 1000, "500 kbps" } };
    for (const auto& [kbps, expected] : cases)
        EXPECT_EQ (options[oggQualityOptionForBitrate (kbps)], expected) << kbps;
}

TEST_F (ExportFilesTest, EncoderInputSamples)
{
    const std::pair<float, int> cases[] { { 1.5f, 32767 }, { -1.5f, -32767 }, { 1.0f, 32767 }, { -1.0f, -32767 },
                                          { 0.5f, 16384 }, { -0.5f, -16384 }, { 0.0f, 0 },
                                          { std::numeric_limits<float>::quiet_NaN(), 0 },
                                          { std::numeric_limits<float>::infinity(), 32767 } };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (compressedAudioInputSample (input), expected) << input;
}

TEST_F (ExportFilesTest, WritesInChunksOf8192FramesWithProgressPerChunk)
{
    juce::AudioBuffer<float> buffer (2, 20000);
    for (int i = 0; i < 20000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, 0.25f * std::sin ((float) i * 0.05f + (float) ch));

    for (const auto format : { AudioExportFormat::Wav, AudioExportFormat::Mp3, AudioExportFormat::M4a })
    {
        const auto target = folder.getChildFile ("chunks." + audioFormatExtension ((int) format));
        ProgressLog log;
        juce::String error;
        ASSERT_TRUE (writeAudioFileAtomically (buffer, target, formatSettings (format), log.callback(), 0.2, 0.6, &error))
            << error;

        const std::vector<double> expected { 0.2, 0.2 + 0.4 * 8192.0 / 20000.0, 0.2 + 0.4 * 16384.0 / 20000.0, 0.6 };
        ASSERT_EQ (log.values.size(), expected.size()) << audioFormatExtension ((int) format);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (log.values[i], expected[i], 1.0e-12) << audioFormatExtension ((int) format) << " report " << i;
        EXPECT_GT (target.getSize(), 1000);
    }

    double rate = 0.0;
    int bits = 0;
    const auto wav = readAudioFile (folder.getChildFile ("chunks.wav"), &rate, &bits);
    ASSERT_EQ (wav.getNumSamples(), 20000);
    EXPECT_EQ (wav.getNumChannels(), 2);
    EXPECT_EQ (bits, 24);
    for (const int i : { 0, 8191, 8192, 16383, 16384, 19999 })
        EXPECT_NEAR (wav.getSample (1, i), buffer.getSample (1, i), 1.0e-6) << i;
    EXPECT_TRUE (temporaryLeftovers().isEmpty()) << temporaryLeftovers().joinIntoString (", ");
}

TEST_F (ExportFilesTest, EmptyAndMonoBuffersGiveStereoFiles)
{
    juce::AudioBuffer<float> mono (1, 3000);
    for (int i = 0; i < 3000; ++i)
        mono.setSample (0, i, 0.5f * std::sin ((float) i * 0.06f));
    juce::AudioBuffer<float> empty (2, 0);

    for (const auto format : { AudioExportFormat::Wav, AudioExportFormat::Aiff, AudioExportFormat::Flac, AudioExportFormat::Ogg,
                               AudioExportFormat::Mp3, AudioExportFormat::M4a })
    {
        const auto extension = audioFormatExtension ((int) format);
        for (const auto* buffer : { &mono, &empty })
        {
            const auto target = folder.getChildFile ((buffer == &mono ? "mono." : "empty.") + extension);
            ProgressLog log;
            juce::String error;
            EXPECT_TRUE (writeAudioFileAtomically (*buffer, target, formatSettings (format, 44100.0, 16, 128), log.callback(), 0.0, 1.0, &error))
                << target.getFileName() << ": " << error;
            EXPECT_GT (target.getSize(), 0) << target.getFileName();
            EXPECT_EQ (log.values, (std::vector<double> { 0.0, 1.0 })) << target.getFileName();
        }
    }

    const auto back = readAudioFile (folder.getChildFile ("mono.wav"));
    ASSERT_EQ (back.getNumChannels(), 2);
    ASSERT_EQ (back.getNumSamples(), 3000);
    EXPECT_NEAR (back.getSample (1, 100), mono.getSample (0, 100), 1.0e-4) << "the one channel feeds both";
    EXPECT_EQ (readAudioFile (folder.getChildFile ("empty.wav")).getNumSamples(), 1) << "one silent frame";
}

TEST_F (ExportFilesTest, WriterCreationFailures)
{
    const auto file = folder.getChildFile ("w.bin");
    const struct
    {
        AudioExportSettings settings;
        const char* expected; // null: a writer is made
    } cases[] {
        { formatSettings (AudioExportFormat::Flac, 48000.0, 32), "Failed to create audio writer." },
        { formatSettings (AudioExportFormat::Aiff, 48000.0, 32), "Failed to create audio writer." },
        { formatSettings (AudioExportFormat::Mp3), "Compressed export is handled by the platform media encoder." },
        { formatSettings (AudioExportFormat::M4a), "Compressed export is handled by the platform media encoder." },
        { formatSettings (AudioExportFormat::Wav, 48000.0, 32), nullptr },
        { formatSettings (AudioExportFormat::Ogg, 44100.0, 16, 128), nullptr },
    };

    for (const auto& c : cases)
    {
        file.deleteFile();
        juce::String error;
        auto writer = createExportWriter (std::make_unique<juce::FileOutputStream> (file), c.settings, &error);
        if (c.expected == nullptr)
        {
            ASSERT_NE (writer, nullptr) << c.settings.format;
            EXPECT_EQ (writer->getNumChannels(), 2);
            EXPECT_TRUE (error.isEmpty());
        }
        else
        {
            EXPECT_EQ (writer, nullptr);
            EXPECT_EQ (error, c.expected) << c.settings.format;
        }
    }

    // The temporary file cannot be made in a folder that is gone.
    juce::String error;
    EXPECT_FALSE (writeAudioFileAtomically (sineBuffer (0.1, 48000.0, 440.0, -6.0f), folder.getChildFile ("missing").getChildFile ("x.wav"),
                                            formatSettings (AudioExportFormat::Wav), {}, 0.0, 1.0, &error));
    EXPECT_EQ (error, "Could not open output file for writing.");
}

TEST_F (ExportFilesTest, EncoderFailureNamesTheLibraryReason)
{
    const auto buffer = sineBuffer (0.1, 48000.0, 440.0, -6.0f);
    // A stream that takes nothing, as a full disk does.
    struct RefusingStream final : juce::OutputStream
    {
        void flush() override {}
        bool setPosition (juce::int64) override { return false; }
        juce::int64 getPosition() override { return 0; }
        bool write (const void*, size_t) override { return false; }
    };
    for (const auto format : { AudioExportFormat::Mp3, AudioExportFormat::M4a })
    {
        RefusingStream out;
        juce::String error;
        ProgressLog log;
        EXPECT_FALSE (writeMediaFoundationAudio (buffer, out, formatSettings (format), log.callback(), 0.0, 1.0, &error));
        EXPECT_TRUE (error.startsWith ("Audio encoder failed: ")) << error;
        EXPECT_GT (error.length(), juce::String ("Audio encoder failed: ").length()) << "the library's reason follows";
    }
}

// A failed final step leaves the earlier file (or folder) as it was and no temporary file.
TEST_F (ExportFilesTest, FailedReplaceKeepsTheOldTargetAndRemovesTheTemporaryFile)
{
    const auto buffer = sineBuffer (0.2, 48000.0, 440.0, -6.0f);
    enum class Place { oldFileRenameFails, folderAtTarget, noTargetRenameFails };
    const struct
    {
        Place place;
        AudioExportFormat format;
        const char* expected;
    } cases[] {
        { Place::oldFileRenameFails, AudioExportFormat::Wav, "Could not replace existing output file." },
        { Place::oldFileRenameFails, AudioExportFormat::Mp3, "Could not replace existing output file." },
        { Place::folderAtTarget, AudioExportFormat::Flac, "Could not replace existing output file." },
        { Place::folderAtTarget, AudioExportFormat::M4a, "Could not replace existing output file." },
        { Place::noTargetRenameFails, AudioExportFormat::Aiff, "Could not move completed export into place." },
    };

    for (const auto& c : cases)
    {
        const auto what = juce::String ((int) c.place) + "/" + audioFormatExtension ((int) c.format);
        const auto target = folder.getChildFile ("song." + audioFormatExtension ((int) c.format));
        target.deleteRecursively();
        if (c.place == Place::oldFileRenameFails)
            ASSERT_TRUE (target.replaceWithText ("old content"));
        if (c.place == Place::folderAtTarget)
            ASSERT_TRUE (target.createDirectory() && target.getChildFile ("keep.txt").replaceWithText ("kept"));

        bool hookRan = false;
        if (c.place != Place::folderAtTarget)
            setAtomicWriteHookForTesting ([&hookRan] (const juce::File& temp)
            {
                hookRan = temp.getSize() > 0;
                return false;
            });

        juce::String error;
        const auto ok = writeAudioFileAtomically (buffer, target, formatSettings (c.format), {}, 0.0, 1.0, &error);
        setAtomicWriteHookForTesting ({});

        EXPECT_FALSE (ok) << what;
        EXPECT_EQ (error, c.expected) << what;
        EXPECT_TRUE (temporaryLeftovers().isEmpty()) << what << ": " << temporaryLeftovers().joinIntoString (", ");
        if (c.place != Place::folderAtTarget)
            EXPECT_TRUE (hookRan) << what << ": the complete file was ready";
        if (c.place == Place::oldFileRenameFails)
            EXPECT_EQ (target.loadFileAsString(), "old content") << what;
        if (c.place == Place::folderAtTarget)
            EXPECT_EQ (target.getChildFile ("keep.txt").loadFileAsString(), "kept") << what;
        if (c.place == Place::noTargetRenameFails)
            EXPECT_FALSE (target.exists()) << what;
    }

    // Without the hook the same write replaces the old file.
    const auto target = folder.getChildFile ("song.wav");
    ASSERT_TRUE (target.replaceWithText ("old content"));
    juce::String error;
    ASSERT_TRUE (writeAudioFileAtomically (buffer, target, formatSettings (AudioExportFormat::Wav), {}, 0.0, 1.0, &error)) << error;
    EXPECT_EQ (readAudioFile (target).getNumSamples(), buffer.getNumSamples());
}

// The files as real readers see them: a 2 s sine at -6 dBFS, 48 kHz, in every format.
class ExportReadersTest : public ExportFilesTest
{
protected:
    void SetUp() override
    {
        ExportFilesTest::SetUp();
        source = sineBuffer (2.0, 48000.0, 440.0, -6.0f);
    }

    juce::File write (AudioExportFormat format, int bitDepth, int bitrateKbps = 192)
    {
        const auto file = folder.getChildFile ("sine." + audioFormatExtension ((int) format));
        juce::String error;
        EXPECT_TRUE (writeAudioFileAtomically (source, file, formatSettings (format, 48000.0, bitDepth, bitrateKbps), {}, 0.0, 1.0, &error))
            << error;
        return file;
    }

    juce::AudioBuffer<float> source;
};

TEST_F (ExportReadersTest, PcmFilesBySoxi)
{
    VELMORA_REQUIRE_TOOL (soxi, "soxi");
    const struct
    {
        AudioExportFormat format;
        int bits;
    } cases[] { { AudioExportFormat::Wav, 24 }, { AudioExportFormat::Aiff, 16 } };

    for (const auto& c : cases)
    {
        const auto file = write (c.format, c.bits);
        const auto path = file.getFullPathName();
        EXPECT_EQ (runTool (soxi, { "-c", path }).output.trim(), "2") << path;
        EXPECT_EQ (runTool (soxi, { "-r", path }).output.trim(), "48000") << path;
        EXPECT_EQ (runTool (soxi, { "-b", path }).output.trim(), juce::String (c.bits)) << path;
        EXPECT_EQ (runTool (soxi, { "-s", path }).output.trim(), "96000") << path;
    }
}

TEST_F (ExportReadersTest, FlacPassesItsOwnTest)
{
    VELMORA_REQUIRE_TOOL (flac, "flac");
    const auto file = write (AudioExportFormat::Flac, 24);
    const auto result = runTool (flac, { "-t", "-s", file.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;

    int bits = 0;
    EXPECT_EQ (readAudioFile (file, nullptr, &bits).getNumSamples(), 96000);
    EXPECT_EQ (bits, 24);
}

TEST_F (ExportReadersTest, OggPassesOgginfo)
{
    VELMORA_REQUIRE_TOOL (ogginfo, "ogginfo");
    const auto file = write (AudioExportFormat::Ogg, 16, 192);
    const auto result = runTool (ogginfo, { file.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Channels: 2")) << result.output;
    EXPECT_TRUE (result.output.contains ("Rate: 48000")) << result.output;
}

TEST_F (ExportReadersTest, Mp3AndAacProbeAndDecodeBack)
{
    VELMORA_REQUIRE_TOOL (ffprobe, "ffprobe");
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");

    const struct
    {
        AudioExportFormat format;
        const char* codec;
    } cases[] { { AudioExportFormat::Mp3, "mp3" }, { AudioExportFormat::M4a, "aac" } };

    for (const auto& c : cases)
    {
        const auto file = write (c.format, 16, 192);
        const auto probe = runTool (ffprobe, { "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                                               file.getFullPathName() });
        ASSERT_EQ (probe.exitCode, 0) << probe.output;
        juce::StringPairArray fields;
        for (const auto& line : juce::StringArray::fromLines (probe.output))
            if (line.contains ("="))
                fields.set (line.upToFirstOccurrenceOf ("=", false, false).trim(), line.fromFirstOccurrenceOf ("=", false, false).trim());
        EXPECT_EQ (fields["codec_name"], c.codec) << probe.output;
        EXPECT_EQ (fields["sample_rate"], "48000") << probe.output;
        EXPECT_EQ (fields["channels"], "2") << probe.output;

        const auto decoded = folder.getChildFile (juce::String ("decoded-") + c.codec + ".wav");
        const auto run = runTool (ffmpeg, { "-v", "error", "-y", "-i", file.getFullPathName(), "-c:a", "pcm_f32le",
                                            decoded.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto back = readAudioFile (decoded);
        ASSERT_EQ (back.getNumChannels(), 2) << c.codec;
        EXPECT_NEAR (back.getNumSamples(), source.getNumSamples(), 4096) << c.codec;
        EXPECT_NEAR (rmsDb (back), rmsDb (source), 1.0) << c.codec;
    }
}
