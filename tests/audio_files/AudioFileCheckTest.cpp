// Audio files whose headers lie: refused before memory is taken, and decoding stops at the data.
#include "ExternalTools.h"
#include "HostileAudioFiles.h"
#include "LogCapture.h"
#include "TestAppData.h"

#include "audio/AudioFileCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <functional>

using namespace velmora::test;

TEST (AudioFileCheck, LyingHeadersAreRefusedBeforeAnythingIsRead)
{
    velmora::test::ScopedAppData scratch;
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason;
    };
    const std::vector<Case> cases {
        { "8-bit mono, no data bytes, huge length", wavBytes (1, 8, 0xfffffff0u, 0), "it holds no audio" },
        { "16-bit stereo, less than a frame, huge length", wavBytes (2, 16, 0xfffffff0u, 3), "it holds no audio" },
        { "1000 channels", wavBytes (1000, 16, 0x7ffffff0u, 64), "it states 1000 channels (at most 64)" },
        { "65 channels", wavBytes (65, 8, 65 * 10, 65 * 10), "it states 65 channels (at most 64)" },
        { "FLAC stating 2^36 - 1 frames", flacBytes (1000, (1ull << 36) - 1), "bytes can hold" },
        { "LIST before the data stating 2 GB",
          riffWave ({ { "fmt ", pcmFormat (1, 16, 44100) }, { "LIST", bytesOf ("adtl"), 0x80000000u }, { "data", pcm16Samples (8) } }),
          "it holds no audio" },
        { "empty data chunk, then a LIST the RIFF holds",
          riffWave ({ { "fmt ", pcmFormat (1, 16, 44100) }, { "data", {} }, { "LIST", bytesOf (std::string ("INFOICMT\x08\0\0\0Take 12\0", 20)) } }),
          "it holds no audio" },
        { "no format chunk", riffWave ({ { "data", pcm16Samples (8) } }), "not a supported audio format" },
        { "AIFF without sound data", [] { auto b = pipedAiff (0); b.setSize (38); return b; }(), "it holds no audio" },
        { "AIFF of one 32,751-bit sample", [] { auto b = pipedAiff (4100); auto* d = static_cast<char*> (b.getData());
                                                 d[25] = 1; d[26] = 0x7f; d[27] = (char) 0xef; return b; }(),
          "it states 32751 bits per sample" },
        { "WAV of 12-bit samples", riffWave ({ { "fmt ", pcmFormat (1, 12, 44100) }, { "data", pcm16Samples (8) } }),
          "it states 12 bits per sample" },
    };

    for (const auto& c : cases)
    {
        const auto file = scratch.folder().getChildFile (juce::String (c.name).replaceCharacters (" ,^", "___") + ".audio");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        juce::AudioBuffer<float> out;
        double rate = 0.0;
        juce::String error;
        EXPECT_FALSE (AudioFileCheck::decode (file, 2, out, rate, error)) << c.name;
        EXPECT_TRUE (error.startsWith ("Cannot read audio file " + file.getFileName() + ": ")) << c.name << ": " << error;
        EXPECT_TRUE (error.contains (c.reason)) << c.name << ": " << error;
        EXPECT_EQ (out.getNumSamples(), 0) << c.name;
    }
}

// Files that tell the truth, or lie within what their size can hold, decode to their real data.
TEST (AudioFileCheck, DecodingStopsAtTheRealData)
{
    velmora::test::ScopedAppData scratch;

    // 16-bit stereo WAV, 1000 frames of 0x4040, stated exactly.
    {
        const auto file = scratch.folder().getChildFile ("true.wav");
        const auto bytes = wavBytes (2, 16, 4000, 4000);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        juce::String error;
        ASSERT_TRUE (AudioFileCheck::decode (file, 2, out, rate, error)) << error;
        EXPECT_EQ (out.getNumChannels(), 2);
        EXPECT_EQ (out.getNumSamples(), 1000);
        EXPECT_EQ (rate, 44100.0);
        EXPECT_FLOAT_EQ (out.getSample (1, 999), (float) 0x4040 / 32768.0f);
    }

    // A WAV of four channels is read as its first two.
    {
        const auto wide = scratch.folder().getChildFile ("wide.wav");
        const auto bytes = wavBytes (4, 8, 400, 400);
        ASSERT_TRUE (wide.replaceWithData (bytes.getData(), bytes.getSize()));
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        juce::String error;
        ASSERT_TRUE (AudioFileCheck::decode (wide, 2, out, rate, error)) << error;
        EXPECT_EQ (out.getNumChannels(), 2);
        EXPECT_EQ (out.getNumSamples(), 100);
    }

    // A FLAC of 5000 frames stating 1,000,000 (within what its size may hold): 5000 frames, exact.
    {
        const auto file = scratch.folder().getChildFile ("short.flac");
        const auto bytes = flacBytes (5000, 1000000);
        ASSERT_LT ((juce::int64) 1000000, (juce::int64) bytes.getSize() * AudioFileCheck::maxCompressedFramesPerByte);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        juce::String error;
        ASSERT_TRUE (AudioFileCheck::decode (file, 2, out, rate, error)) << error;
        EXPECT_EQ (out.getNumChannels(), 1);
        ASSERT_EQ (out.getNumSamples(), 5000);
        for (const int i : { 0, 1, 2500, 4999 })
            EXPECT_EQ ((int) std::lround (out.getSample (0, i) * 32768.0f), fixtureSample (i)) << i;
    }
}

namespace
{
double processCpuSeconds()
{
    timespec cpu {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return (double) cpu.tv_sec + (double) cpu.tv_nsec * 1.0e-9;
}

// Decodes file as clips are read, promptly; an expectation fails otherwise. A decode that spins
// shows in the processor time it takes (at most 2 s, whatever else the machine runs), one that
// waits forever in the time on the clock (a generous 30 s that only a hang reaches).
bool decodeTimed (const juce::File& file, juce::AudioBuffer<float>& out, double& rate, juce::String& error)
{
    const auto started = std::chrono::steady_clock::now();
    const double cpuBefore = processCpuSeconds();
    const bool decoded = AudioFileCheck::decode (file, 2, out, rate, error);
    EXPECT_LT (processCpuSeconds() - cpuBefore, 2.0) << file.getFileName();
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(), 30.0) << file.getFileName();
    return decoded;
}

void expectFixtureFrames (const juce::AudioBuffer<float>& out, int frames, const juce::String& name)
{
    EXPECT_EQ (out.getNumChannels(), 1) << name;
    ASSERT_EQ (out.getNumSamples(), frames) << name;
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ ((int) std::lround (out.getSample (0, i) * 32768.0f), fixtureSample (i)) << name << ", frame " << i;
}
} // namespace

// WAVs whose metadata chunks crash JUCE's XML parser (deep iXML, deep axml), make it spin (an
// instruction followed by text) or make its cue-label loop spin at the end of the file (a LIST
// stating 2 GB holding "adtl"): their sound opens without the metadata, promptly, and so does the
// shallow iXML and broadcast extension of a field recorder. Through the clips' decode and through
// the checked reader the imports and the waveforms use.
TEST (AudioFileCheck, MetadataChunksNeverReachTheReaders)
{
    velmora::test::ScopedAppData scratch;
    auto forms = hostileMetadataForms();
    forms.push_back ({ "field recorder's shallow iXML", "field.wav", fieldRecorderWav (1000), 1000 });

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        const auto file = scratch.folder().getChildFile (form.fileName);
        ASSERT_TRUE (file.replaceWithData (form.bytes.getData(), form.bytes.getSize()));

        juce::AudioBuffer<float> out;
        double rate = 0.0;
        juce::String error;
        if (! decodeTimed (file, out, rate, error))
        {
            ADD_FAILURE() << error;
            continue;
        }
        EXPECT_EQ (rate, 44100.0);
        expectFixtureFrames (out, form.frames, form.name);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto reader = AudioFileCheck::openReader (formats, file, error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->lengthInSamples, form.frames);
        EXPECT_EQ (reader->metadataValues.size(), 0) << reader->metadataValues.getDescription();
    }
}

// Files written to a pipe, whose writer could not go back to fill in the sizes: a WAV stating RIFF
// and data sizes of 0xFFFFFFFF, an AIFF stating 0 for its FORM, frame count and sound data. Their
// readers take the bytes that are there, whatever the file's name says.
TEST (AudioFileCheck, FilesWrittenToAPipeReadTheBytesThatAreThere)
{
    velmora::test::ScopedAppData scratch;
    struct Case
    {
        const char* fileName;
        juce::MemoryBlock bytes;
        int frames;
    };
    const std::vector<Case> cases {
        { "piped.wav", pipedWav (1000), 1000 },
        { "piped.aiff", pipedAiff (1000), 1000 },
        { "piped-aiff-named.mp3", pipedAiff (777), 777 },
        { "piped-wav-named.flac", pipedWav (3), 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = scratch.folder().getChildFile (c.fileName);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        juce::String error;
        if (! decodeTimed (file, out, rate, error))
        {
            ADD_FAILURE() << error;
            continue;
        }
        EXPECT_EQ (rate, 44100.0);
        expectFixtureFrames (out, c.frames, c.fileName);
    }
}

// The same through a real writer to a pipe: ffmpeg's WAV and AIFF on its standard output decode to
// the samples it writes as raw 16-bit data.
TEST (AudioFileCheck, FfmpegOutputThroughAPipeDecodesToItsSamples)
{
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");
    velmora::test::ScopedAppData scratch;

    // ffmpeg's standard output (a pipe) for the given output format: 0.05 s of a 1 kHz sine at 8 kHz.
    const auto piped = [&] (const char* format)
    {
        juce::ChildProcess process;
        juce::MemoryBlock bytes;
        if (process.start (juce::StringArray { ffmpeg.getFullPathName(), "-loglevel", "quiet", "-f", "lavfi", "-i",
                                               "sine=frequency=1000:sample_rate=8000:duration=0.05", "-f", format, "pipe:1" },
                           juce::ChildProcess::wantStdOut))
        {
            char buffer[4096];
            for (int got; (got = process.readProcessOutput (buffer, (int) sizeof (buffer))) > 0;)
                bytes.append (buffer, (size_t) got);
            process.waitForProcessToFinish (30000);
        }
        return bytes;
    };

    const auto raw = piped ("s16le");
    ASSERT_EQ (raw.getSize(), 800u);
    const auto* reference = static_cast<const juce::int16*> (raw.getData());

    for (const char* format : { "wav", "aiff" })
    {
        SCOPED_TRACE (format);
        const auto bytes = piped (format);
        ASSERT_GT (bytes.getSize(), 800u);
        const auto file = scratch.folder().getChildFile (juce::String ("ffmpeg.") + format);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        juce::AudioBuffer<float> out;
        double rate = 0.0;
        juce::String error;
        if (! decodeTimed (file, out, rate, error))
        {
            ADD_FAILURE() << error;
            continue;
        }
        EXPECT_EQ (rate, 8000.0);
        ASSERT_EQ (out.getNumSamples(), 400);
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ ((int) std::lround (out.getSample (0, i) * 32768.0f), (int) reference[i]) << "frame " << i;
    }
}

// WAVE_FORMAT_EXTENSIBLE files (a quadraphonic layout's channel mask; 24-bit integer and 32-bit
// float subformats) decode to the samples written, their first two channels kept.
TEST (AudioFileCheck, ExtensibleFormatsDecodeToTheirSamples)
{
    velmora::test::ScopedAppData scratch;
    for (const int bits : { 24, 32 })
    {
        SCOPED_TRACE (bits);
        const auto file = scratch.folder().getChildFile ("quad" + juce::String (bits) + ".wav");
        constexpr int frames = 500;
        // Values a 24-bit sample holds exactly: k / 2^23.
        const auto value = [] (int channel, int i) { return (float) ((i * 37 + channel * 1001) % 4000 - 2000) / 8388608.0f; };
        {
            juce::WavAudioFormat wav;
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), 48000.0, juce::AudioChannelSet::quadraphonic(), bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            juce::AudioBuffer<float> buffer (4, frames);
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < frames; ++i)
                    buffer.setSample (ch, i, value (ch, i));
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, frames));
        }
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto* begin = static_cast<const char*> (bytes.getData());
        const char formatTag[] = "fmt ";
        const auto* formatAt = std::search (begin, begin + bytes.getSize(), formatTag, formatTag + 4);
        ASSERT_LT (formatAt + 10, begin + bytes.getSize());
        ASSERT_EQ (juce::ByteOrder::littleEndianShort (formatAt + 8), 0xfffe) << "not extensible";

        juce::AudioBuffer<float> out;
        double rate = 0.0;
        juce::String error;
        ASSERT_TRUE (decodeTimed (file, out, rate, error)) << error;
        EXPECT_EQ (rate, 48000.0);
        ASSERT_EQ (out.getNumChannels(), 2);
        ASSERT_EQ (out.getNumSamples(), frames);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (out.getSample (ch, i), value (ch, i)) << "channel " << ch << ", frame " << i;
    }
}

// MP3 files that wrote past the intensity-stereo scale factors of the framework's decoder: refused
// with the file's name, or decoded without a fault.
TEST (AudioFileCheck, HostileMpegFramesAreRefusedOrDecoded)
{
    const auto folder = juce::File (VELMORA_TEST_DATA_DIR).getChildFile ("fuzz-regressions/audio_headers");
    for (const char* name : { "crash-63b5803cb61d3418c29cf41dbbcce30f36836901", "crash-a3ab0a42dbfb30d5a15d603a2cd527f0ae4f9f2e" })
    {
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.existsAsFile()) << name;
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        juce::String error;
        if (decodeTimed (file, out, rate, error))
        {
            EXPECT_GT (out.getNumSamples(), 0) << name;
            EXPECT_LE (out.getNumChannels(), 2) << name;
            EXPECT_GE (rate, AudioFileCheck::minSampleRate) << name;
        }
        else
        {
            EXPECT_TRUE (error.startsWith ("Cannot read audio file " + file.getFileName() + ": ")) << error;
            EXPECT_EQ (out.getNumSamples(), 0) << name;
        }
    }
}

namespace
{
// A program's standard output, read through a pipe as it writes it.
juce::MemoryBlock outputOf (const juce::StringArray& command)
{
    juce::ChildProcess process;
    juce::MemoryBlock bytes;
    if (process.start (command, juce::ChildProcess::wantStdOut))
    {
        char buffer[4096];
        for (int got; (got = process.readProcessOutput (buffer, (int) sizeof (buffer))) > 0;)
            bytes.append (buffer, (size_t) got);
        process.waitForProcessToFinish (30000);
    }
    return bytes;
}

// What ffmpeg decodes from file: interleaved float samples. With wholeData, its WAV reader takes
// the data chunk to the file's end whatever size it states.
std::vector<float> ffmpegSamples (const juce::File& ffmpeg, const juce::File& file, bool wholeData = false)
{
    juce::StringArray command { ffmpeg.getFullPathName(), "-loglevel", "quiet" };
    if (wholeData)
        command.addArray ({ "-ignore_length", "1" });
    command.addArray ({ "-i", file.getFullPathName(), "-f", "f32le", "pipe:1" });
    const auto raw = outputOf (command);
    const auto* first = static_cast<const float*> (raw.getData());
    return std::vector<float> (first, first + raw.getSize() / sizeof (float));
}

// Decodes file as clips are read and compares it with ffmpeg's decode of it (or of referenceFile,
// where given), sample for sample.
void expectFfmpegSamples (const juce::File& ffmpeg, const juce::File& file, int channels, double expectedRate, float tolerance,
                          bool wholeData = false, const juce::File& referenceFile = {})
{
    const auto reference = ffmpegSamples (ffmpeg, referenceFile == juce::File() ? file : referenceFile, wholeData);
    const int referenceFrames = (int) reference.size() / channels;
    ASSERT_GT (referenceFrames, 0) << "ffmpeg decoded nothing";

    juce::AudioBuffer<float> out;
    double rate = 0.0;
    juce::String error;
    ASSERT_TRUE (AudioFileCheck::decode (file, 2, out, rate, error)) << error;
    EXPECT_EQ (rate, expectedRate);
    ASSERT_EQ (out.getNumChannels(), channels);
    ASSERT_EQ (out.getNumSamples(), referenceFrames);
    float largest = 0.0f;
    for (int i = 0; i < referenceFrames; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            largest = std::max (largest, std::abs (out.getSample (ch, i)));
            ASSERT_NEAR (out.getSample (ch, i), reference[(size_t) (channels * i + ch)], tolerance) << "frame " << i << ", channel " << ch;
        }
    EXPECT_GT (largest, 0.08f) << "silence";
}
} // namespace

// Real MP3 files of each MPEG version (libmp3lame at 44.1, 22.05 and 11.025 kHz, each behind the
// ID3v2 tag and Info frame ffmpeg writes) open at their rate and channels, as long as the system
// decoder's output, and decode to its samples.
TEST (AudioFileCheck, MpegFilesDecodeToTheSamplesOfTheSystemDecoder)
{
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");
    velmora::test::ScopedAppData scratch;
    for (const int rate : { 44100, 22050, 11025 })
    {
        SCOPED_TRACE (rate);
        const auto file = scratch.folder().getChildFile ("sine" + juce::String (rate) + ".mp3");
        const auto made = runTool (ffmpeg, { "-loglevel", "quiet", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2",
                                             "-ar", juce::String (rate), "-c:a", "libmp3lame", file.getFullPathName() });
        ASSERT_EQ (made.exitCode, 0) << made.output;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::String error;
        const auto reader = AudioFileCheck::openReader (formats, file, error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->sampleRate, (double) rate);
        EXPECT_EQ (reader->numChannels, 2u);
        const auto reference = ffmpegSamples (ffmpeg, file);
        const int referenceFrames = (int) reference.size() / 2;
        EXPECT_EQ ((juce::int64) referenceFrames, reader->lengthInSamples);
        expectFfmpegSamples (ffmpeg, file, 2, rate, 1.0e-4f); // ffmpeg's sine has amplitude 1/8

        // The reader decodes as it is read: a later read continues, an earlier one starts over;
        // both give ffmpeg's samples.
        for (const int start : { referenceFrames * 2 / 3, 100, 100, referenceFrames - 1100 })
        {
            juce::AudioBuffer<float> part (2, 1000);
            ASSERT_TRUE (reader->read (part.getArrayOfWritePointers(), 2, start, 1000));
            for (int i = 0; i < 1000 && start + i < referenceFrames; ++i)
                ASSERT_NEAR (part.getSample (1, i), reference[(size_t) (2 * (start + i) + 1)], 1.0e-4f) << "frame " << start + i;
        }
    }
}

// Files from outside that are no MP3, named .mp3: programs and libraries (the system decoder's
// Layer I and II decoders make loud noise of most of them), the same behind 70 KB of zeros or an
// empty ID3v2 tag and 100 KB of padding (where the search for MP3 frames starts past them), and a
// real MPEG audio Layer II file. Each is refused as the program refuses any file it cannot read.
TEST (AudioFileCheck, FilesThatAreNoMp3AreRefusedWhateverTheirName)
{
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");
    velmora::test::ScopedAppData scratch;
    std::vector<juce::File> files;
    for (const char* path : { "/usr/bin/ls", "/usr/bin/bash", "/usr/bin/gzip", "/usr/bin/sox", "/usr/bin/ffmpeg", "/usr/bin/ldd",
                              "/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                              "/usr/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libexpat.so.1", "/usr/lib/os-release" })
        if (const juce::File program (path); program.existsAsFile())
        {
            files.push_back (scratch.folder().getChildFile (program.getFileName() + ".mp3"));
            ASSERT_TRUE (program.copyFileTo (files.back()));
        }
    ASSERT_GE (files.size(), 6u) << "too few of the program files are installed";
    for (const size_t program : { (size_t) 0, (size_t) 6 })
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (files[program].loadFileAsData (bytes));
        juce::MemoryBlock zeros (70 * 1024, true), tagged ("ID3\x03\0\0\0\0\0\0", 10);
        tagged.append (zeros.getData(), zeros.getSize());
        tagged.setSize (10 + 100 * 1024, true);
        for (auto* prefix : { &zeros, &tagged })
        {
            auto padded = *prefix;
            padded.append (bytes.getData(), bytes.getSize());
            files.push_back (scratch.folder().getChildFile ((prefix == &zeros ? "zeros-" : "tag-padding-") + files[program].getFileName()));
            ASSERT_TRUE (files.back().replaceWithData (padded.getData(), padded.getSize()));
        }
    }
    files.push_back (scratch.folder().getChildFile ("layer2.mp3"));
    const auto made = runTool (ffmpeg, { "-loglevel", "quiet", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "mp2",
                                         "-f", "mp2", files.back().getFullPathName() });
    ASSERT_EQ (made.exitCode, 0) << made.output;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto expected = "Cannot read audio file " + file.getFileName() + ": not a supported audio format";
        juce::String error;
        EXPECT_EQ (AudioFileCheck::openReader (formats, file, error), nullptr);
        EXPECT_EQ (error, expected);
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        EXPECT_FALSE (AudioFileCheck::decode (file, 2, out, rate, error));
        EXPECT_EQ (error, expected);
        EXPECT_EQ (out.getNumSamples(), 0);
    }
}

// Layer III frames whose global gain is raised to its largest value decode far past full scale:
// refused, not played as noise.
TEST (AudioFileCheck, DecodedSamplesPastAnySaneRangeAreRefused)
{
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");
    velmora::test::ScopedAppData scratch;
    const auto file = scratch.folder().getChildFile ("loud.mp3");
    // Mono MPEG-1 at 64 kb/s, no tag, no Info frame, no CRC: frames of 208 or 209 bytes.
    const auto made = runTool (ffmpeg, { "-loglevel", "quiet", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "1",
                                         "-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0", "-id3v2_version", "0",
                                         file.getFullPathName() });
    ASSERT_EQ (made.exitCode, 0) << made.output;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    // Side information of mono MPEG-1: 18 bits, then per granule 59 bits whose 22nd to 29th are
    // the global gain.
    const auto setBits = [] (juce::uint8* at, int first, int count)
    {
        for (int bit = first; bit < first + count; ++bit)
            at[bit / 8] |= (juce::uint8) (0x80 >> (bit % 8));
    };
    int frames = 0;
    for (size_t at = 0; at + 4 + 17 <= bytes.getSize(); ++frames)
    {
        ASSERT_TRUE (b[at] == 0xff && b[at + 1] == 0xfb) << "not a mono MPEG-1 Layer III frame without CRC at " << at;
        setBits (b + at + 4, 18 + 21, 8);
        setBits (b + at + 4, 18 + 59 + 21, 8);
        at += 144000 * 64 / 44100 + ((b[at + 2] >> 1) & 1);
    }
    ASSERT_GT (frames, 30);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    juce::AudioBuffer<float> out;
    double rate = 0.0;
    juce::String error;
    EXPECT_FALSE (AudioFileCheck::decode (file, 2, out, rate, error));
    EXPECT_EQ (error, "Cannot read audio file loud.mp3: its audio data could not be decoded");
    EXPECT_EQ (out.getNumSamples(), 0);
}

// Takes whose writer never came back to fill in the sizes read the samples ffmpeg reads: sox's
// WAV and AIFF written to a pipe (sizes near 2 GB), a WAV cut mid-frame as a crash or a full disk
// leaves it (its header states the whole take), and ffmpeg's RF64 written to a pipe (ds64 sizes 0;
// ffmpeg's own reader finds it empty unless told to take the data to the file's end).
TEST (AudioFileCheck, TakesCutShortReadTheSamplesFfmpegReads)
{
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");
    VELMORA_REQUIRE_TOOL (sox, "sox");
    velmora::test::ScopedAppData scratch;
    // 0.5 s of two tones in stereo at 8 kHz, 16-bit.
    const juce::StringArray soxTones { "-n", "-r", "8000", "-c", "2", "-b", "16" };
    const auto soxToPipe = [&] (const char* type)
    {
        auto command = soxTones;
        command.insert (0, sox.getFullPathName());
        command.addArray ({ "-t", type, "-", "synth", "0.5", "sine", "300", "sine", "500", "vol", "0.5" });
        return outputOf (command);
    };
    auto cut = [&]
    {
        const auto whole = scratch.folder().getChildFile ("whole.wav");
        auto command = soxTones;
        command.addArray ({ whole.getFullPathName(), "synth", "0.5", "sine", "300", "sine", "500", "vol", "0.5" });
        EXPECT_EQ (runTool (sox, command).exitCode, 0);
        juce::MemoryBlock bytes;
        whole.loadFileAsData (bytes);
        bytes.setSize (bytes.getSize() / 2 + 3); // mid-frame
        return bytes;
    }();
    const auto rf64 = outputOf ({ ffmpeg.getFullPathName(), "-loglevel", "quiet", "-f", "lavfi", "-i",
                                  "sine=frequency=300:sample_rate=8000:duration=0.5", "-ac", "2", "-f", "wav", "-rf64", "always", "pipe:1" });

    struct Case
    {
        const char* fileName;
        juce::MemoryBlock bytes;
        juce::int64 statedOffset; // where a WAV header states the data's size
        bool wholeData;
    };
    const std::vector<Case> cases {
        { "sox-piped.wav", soxToPipe ("wav"), 40, false },
        { "sox-piped.aiff", soxToPipe ("aiff"), -1, false },
        { "cut.wav", cut, 40, false },
        { "ffmpeg-piped-rf64.wav", rf64, -1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        ASSERT_GT (c.bytes.getSize(), 1000u);
        // The fixture is what the writer left: a stated size past the file's end.
        if (c.statedOffset >= 0)
            EXPECT_GT ((juce::int64) juce::ByteOrder::littleEndianInt (static_cast<const char*> (c.bytes.getData()) + c.statedOffset),
                       (juce::int64) c.bytes.getSize());
        const auto file = scratch.folder().getChildFile (c.fileName);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        expectFfmpegSamples (ffmpeg, file, 2, 8000.0, 1.0e-6f, c.wholeData);
    }
}

namespace
{
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Where the first chunk of the given id starts (its id's first byte), or -1.
juce::int64 chunkAt (const juce::MemoryBlock& bytes, const char* id)
{
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    const auto* found = std::search (begin + 12, end, id, id + 4);
    return found == end ? -1 : (juce::int64) (found - begin);
}

void setLe32 (juce::MemoryBlock& bytes, juce::int64 at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) at + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
}

juce::MemoryBlock firstBytes (const juce::MemoryBlock& bytes, juce::int64 count)
{
    return juce::MemoryBlock (bytes.getData(), (size_t) count);
}

// Two tones in stereo at 44.1 kHz: 0.4 of 300 Hz left, 0.3 of 500 Hz right, for seconds.
const char* const stereoTones = "aevalsrc=0.4*sin(2*PI*300*t)|0.3*sin(2*PI*500*t):s=44100:d=";
} // namespace

// Recordings whose header was finished and then cut short (a broken copy or download), and takes
// whose writer never came back to fill in the sizes, read the frames ffmpeg reads: a data chunk
// that runs past the file's end holds the whole frames up to it, whatever its header says follows;
// a data chunk of size 0 with bytes after it, in a RIFF of size 0 or one that ends at the data,
// holds the frames to the end.
TEST (AudioFileCheck, RecordingsCutShortOrNeverClosedReadTheFramesFfmpegReads)
{
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");
    velmora::test::ScopedAppData scratch;
    const auto made = [&] (const char* seconds, const char* codec, const char* name, juce::StringArray extra = {})
    {
        const auto file = scratch.folder().getChildFile (name);
        juce::StringArray arguments { "-loglevel", "quiet", "-f", "lavfi", "-i", juce::String (stereoTones) + seconds, "-c:a", codec,
                                      "-bitexact" };
        arguments.addArray (extra);
        arguments.add (file.getFullPathName());
        EXPECT_EQ (runTool (ffmpeg, arguments).exitCode, 0) << name;
        return fileBytes (file);
    };

    // One second (44,100 stereo frames of 4 bytes) with a LIST chunk appended after the data, as
    // editors and recorders write their notes; then 60 % of the file.
    auto listAfter = made ("1", "pcm_s16le", "take.wav");
    const auto wavData = chunkAt (listAfter, "data");
    ASSERT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (listAfter.getData()) + wavData + 4), 176400u);
    {
        juce::MemoryOutputStream list;
        list.write ("LIST", 4);
        putLe (list, 4 + 8 + 12, 4);
        list.write ("INFOICMT", 8);
        putLe (list, 12, 4);
        list.write ("Take three\0\0", 12);
        listAfter.append (list.getData(), list.getDataSize());
        setLe32 (listAfter, 4, (juce::uint32) listAfter.getSize() - 8);
    }
    const auto wavCut = (juce::int64) listAfter.getSize() * 6 / 10;

    // The same as AIFF with its ID3 chunk after the sound data (ffmpeg writes it there).
    const auto id3After = made ("1", "pcm_s16be", "take.aiff", { "-write_id3v2", "1", "-metadata", "title=Take three" });
    const auto ssnd = chunkAt (id3After, "SSND");
    ASSERT_GT (chunkAt (id3After, "ID3 "), ssnd);
    const auto aiffCut = (juce::int64) id3After.getSize() * 6 / 10;

    // 5,000 stereo frames whose sizes a writer that never closed the file left as it began them.
    const auto unclosed = made ("1", "pcm_s16le", "unclosed.wav", { "-af", "atrim=end_sample=5000" });
    const auto unclosedData = chunkAt (unclosed, "data");
    ASSERT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (unclosed.getData()) + unclosedData + 4), 20000u);
    auto sizesZero = unclosed;
    setLe32 (sizesZero, 4, 0);
    setLe32 (sizesZero, unclosedData + 4, 0);
    auto riffToTheData = unclosed;
    setLe32 (riffToTheData, 4, (juce::uint32) unclosedData); // the RIFF ends where the data begins
    setLe32 (riffToTheData, unclosedData + 4, 0);

    // Sizes past the file's end inside a RIFF whose size is the file's own.
    auto hugeData = unclosed;
    setLe32 (hugeData, unclosedData + 4, 0x7ffffff0u);
    auto moreStatedAfter = unclosed;
    setLe32 (moreStatedAfter, unclosedData + 4, 0x40000000u);
    setLe32 (moreStatedAfter, 4, 0x40000000u + 100);

    struct Case
    {
        const char* fileName;
        juce::MemoryBlock bytes;
        juce::int64 frames; // the whole frames the file holds after its data chunk's header
    };
    const std::vector<Case> cases {
        { "list-after-data-cut.wav", firstBytes (listAfter, wavCut), (wavCut - wavData - 8) / 4 },
        { "id3-after-ssnd-cut.aiff", firstBytes (id3After, aiffCut), (aiffCut - ssnd - 16) / 4 },
        { "riff-and-data-size-0.wav", sizesZero, 5000 },
        { "data-size-0-riff-to-data.wav", riffToTheData, 5000 },
        { "data-0x7ffffff0.wav", hugeData, 5000 },
        { "data-1GB-more-stated-after.wav", moreStatedAfter, 5000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = scratch.folder().getChildFile (c.fileName);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ ((juce::int64) ffmpegSamples (ffmpeg, file).size(), 2 * c.frames) << "ffmpeg reads another length";
        expectFfmpegSamples (ffmpeg, file, 2, 44100.0, 1.0e-6f);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::String error;
        const auto reader = AudioFileCheck::openReader (formats, file, error);
        EXPECT_NE (reader, nullptr) << error;
        if (reader != nullptr)
            EXPECT_EQ (reader->lengthInSamples, c.frames);
    }
}

namespace
{
// An ID3v2.3 tag holding one picture frame of pictureBytes seeded bytes (a cover).
juce::MemoryBlock coverTag (int pictureBytes)
{
    juce::MemoryOutputStream frame;
    frame.write ("\0image/jpeg\0\x03\0", 14);
    juce::Random random (169);
    for (int i = 0; i < pictureBytes; ++i)
        frame.writeByte ((char) random.nextInt (256));
    juce::MemoryOutputStream tag;
    const auto body = (juce::uint32) frame.getDataSize() + 10;
    tag.write ("ID3\x03\0\0", 6);
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.writeByte ((char) ((body >> shift) & 0x7f));
    tag.write ("APIC", 4);
    putBe (tag, (juce::uint32) frame.getDataSize(), 4);
    tag.write ("\0\0", 2);
    tag << frame.getMemoryBlock();
    return tag.getMemoryBlock();
}

juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& part : parts)
        all.append (part.getData(), part.getSize());
    return all;
}
} // namespace

// MP3 files whose first frame starts past 64 KB: 70 KB of zeros before the frames, and a 1 MB
// cover tag followed by 100 KB of padding past its stated end. Their frames read the samples
// ffmpeg reads. With an Info frame (encoder delay and padding) in front, ffmpeg's own search for
// the first frame stops at 64 KB and it then decodes the Info frame and the encoder's delay as
// sound; the reader honours them as ffmpeg does for the frames without the padding, so that is the
// reference.
TEST (AudioFileCheck, Mp3FramesPastLongPaddingReadTheFramesFfmpegReads)
{
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");
    velmora::test::ScopedAppData scratch;
    const auto encoded = [&] (const char* name, juce::StringArray extra)
    {
        const auto file = scratch.folder().getChildFile (name);
        juce::StringArray arguments { "-loglevel", "quiet", "-f", "lavfi", "-i", juce::String (stereoTones) + "1", "-c:a",
                                      "libmp3lame", "-b:a", "128k" };
        arguments.addArray (extra);
        arguments.add (file.getFullPathName());
        EXPECT_EQ (runTool (ffmpeg, arguments).exitCode, 0) << name;
        return file;
    };
    const auto bare = encoded ("bare.mp3", { "-write_xing", "0", "-id3v2_version", "0" });
    const auto withInfo = encoded ("info.mp3", { "-id3v2_version", "0" });
    const juce::MemoryBlock zeros70k (70 * 1024, true), padding100k (100 * 1024, true);
    const auto cover = coverTag (1024 * 1024);

    struct Case
    {
        const char* fileName;
        juce::MemoryBlock bytes;
        juce::File reference; // the file whose ffmpeg decode the samples must match, when not the file itself
    };
    const juce::File self;
    const std::vector<Case> cases {
        { "zeros-then-frames.mp3", joined ({ zeros70k, fileBytes (bare) }), self },
        { "cover-padding-then-frames.mp3", joined ({ cover, padding100k, fileBytes (bare) }), self },
        { "zeros-then-info-frames.mp3", joined ({ zeros70k, fileBytes (withInfo) }), withInfo },
        { "cover-padding-then-info-frames.mp3", joined ({ cover, padding100k, fileBytes (withInfo) }), withInfo },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = scratch.folder().getChildFile (c.fileName);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        expectFfmpegSamples (ffmpeg, file, 2, 44100.0, 1.0e-6f, false, c.reference);
    }
}

namespace
{
// The CRC of an Ogg page (polynomial 0x04c11db7, not reflected), its checksum field zero.
juce::uint32 oggPageCrc (const juce::uint8* page, size_t size)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) page[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// The Ogg file with its last page's granule position replaced by what granuleFor gives for it and
// for the page before, its checksum renewed.
juce::MemoryBlock withLastGranule (juce::MemoryBlock ogg, const std::function<juce::int64 (juce::int64 last, juce::int64 before)>& granuleFor)
{
    auto* b = static_cast<juce::uint8*> (ogg.getData());
    size_t page = 0, last = 0, before = 0;
    while (page + 27 <= ogg.getSize() && std::memcmp (b + page, "OggS", 4) == 0)
    {
        before = last;
        last = page;
        size_t size = 27 + b[page + 26];
        for (int segment = 0; segment < b[page + 26]; ++segment)
            size += b[page + 27 + segment];
        page += size;
    }
    EXPECT_EQ (page, ogg.getSize()) << "not a whole Ogg file";
    const auto granule = granuleFor ((juce::int64) juce::ByteOrder::littleEndianInt64 (b + last + 6),
                                     (juce::int64) juce::ByteOrder::littleEndianInt64 (b + before + 6));
    for (int i = 0; i < 8; ++i)
        b[last + 6 + (size_t) i] = (juce::uint8) ((juce::uint64) granule >> (8 * i));
    std::memset (b + last + 22, 0, 4);
    const auto crc = oggPageCrc (b + last, page - last);
    for (int i = 0; i < 4; ++i)
        b[last + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));
    return ogg;
}

// The Ogg file with its last page's granule position raised by extra frames, its checksum renewed.
juce::MemoryBlock withLaterLastGranule (juce::MemoryBlock ogg, juce::int64 extra)
{
    return withLastGranule (std::move (ogg), [extra] (juce::int64 last, juce::int64) { return last + extra; });
}
} // namespace

// Ogg Vorbis that ends in silence reads its whole length, the last page's granule position, as
// ffmpeg does; FLAC and WAV of the same audio read it too. An Ogg file whose last page states 10 s
// more than its packets hold reads what they hold (to within the decoder's 4,096-frame block whose
// trailing silence cannot be told from padding), not 10 s of made-up silence.
TEST (AudioFileCheck, RecordingsEndingInSilenceReadTheirWholeLength)
{
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");
    velmora::test::ScopedAppData scratch;
    struct Case
    {
        const char* fileName;
        const char* codec;
        const char* seconds; // the whole length
        juce::int64 frames;
        float tolerance;
    };
    // A tone at 44.1 kHz, padded with silence to the whole length.
    const auto tone = [] (const char* seconds, const char* total)
    {
        return juce::String ("aevalsrc=0.4*sin(2*PI*300*t)|0.3*sin(2*PI*500*t):s=44100:d=") + seconds + ",apad=whole_dur=" + total;
    };
    const std::vector<Case> cases {
        { "tone-2s-silence-1s.ogg", "libvorbis", "3", 132300, 1.0e-4f },
        { "tone-2s-silence-20s.ogg", "libvorbis", "22", 970200, 1.0e-4f },
        { "tone-2s-silence-1s.flac", "flac", "3", 132300, 1.0e-6f },
        { "tone-2s-silence-20s.flac", "flac", "22", 970200, 1.0e-6f },
        { "tone-2s-silence-1s.wav", "pcm_s16le", "3", 132300, 1.0e-6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = scratch.folder().getChildFile (c.fileName);
        const auto made = runTool (ffmpeg, { "-loglevel", "quiet", "-f", "lavfi", "-i", tone ("2", c.seconds), "-c:a", c.codec,
                                             file.getFullPathName() });
        ASSERT_EQ (made.exitCode, 0) << made.output;
        EXPECT_EQ ((juce::int64) ffmpegSamples (ffmpeg, file).size(), 2 * c.frames) << "ffmpeg reads another length";
        expectFfmpegSamples (ffmpeg, file, 2, 44100.0, c.tolerance);
    }

    const auto liar = scratch.folder().getChildFile ("granule-10s-late.ogg");
    const auto lying = withLaterLastGranule (fileBytes (scratch.folder().getChildFile ("tone-2s-silence-1s.ogg")), 441000);
    ASSERT_TRUE (liar.replaceWithData (lying.getData(), lying.getSize()));
    const auto reference = ffmpegSamples (ffmpeg, liar); // every packet decoded, the granule past them ignored
    const int packetFrames = (int) reference.size() / 2;
    ASSERT_GE (packetFrames, 132300);
    ASSERT_LT (packetFrames, 132300 + 4096);
    juce::AudioBuffer<float> out;
    double rate = 0.0;
    juce::String error;
    ASSERT_TRUE (AudioFileCheck::decode (liar, 2, out, rate, error)) << error;
    EXPECT_LE (out.getNumSamples(), packetFrames);
    EXPECT_GT (out.getNumSamples(), packetFrames - 4096);
    for (int i = 0; i < std::min (out.getNumSamples(), packetFrames); ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_NEAR (out.getSample (ch, i), reference[(size_t) (2 * i + ch)], 1.0e-4f) << "frame " << i << ", channel " << ch;
}

// Ogg Vorbis files whose last page's granule position does not end their packets (below the page
// before's, 0, -1 for "no position", 2^50) read every frame their packets hold, as ffmpeg reads
// them, sample for sample, and the log says what was taken.
TEST (AudioFileCheck, OggWhoseLastGranuleLiesReadsTheFramesItsPacketsHold)
{
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");
    velmora::test::ScopedAppData scratch;
    const auto source = scratch.folder().getChildFile ("tone.ogg");
    const auto made = runTool (ffmpeg, { "-loglevel", "quiet", "-f", "lavfi", "-i", juce::String (stereoTones) + "3", "-c:a", "libvorbis",
                                         source.getFullPathName() });
    ASSERT_EQ (made.exitCode, 0) << made.output;
    // The honest file ends its packets' last block early, at its 3 s.
    EXPECT_EQ ((juce::int64) ffmpegSamples (ffmpeg, source).size(), 2 * 132300);

    struct Case
    {
        const char* fileName;
        std::function<juce::int64 (juce::int64, juce::int64)> granule;
    };
    const std::vector<Case> cases {
        { "below-the-page-before.ogg", [] (juce::int64, juce::int64 before) { return before - 1000; } },
        { "granule-0.ogg", [] (juce::int64, juce::int64) { return (juce::int64) 0; } },
        { "granule-minus-1.ogg", [] (juce::int64, juce::int64) { return (juce::int64) -1; } },
        { "granule-2-to-the-50.ogg", [] (juce::int64, juce::int64) { return (juce::int64) 1 << 50; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = scratch.folder().getChildFile (c.fileName);
        const auto bytes = withLastGranule (fileBytes (source), c.granule);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto reference = ffmpegSamples (ffmpeg, file);
        // Every packet: past the 3 s, within the last block.
        ASSERT_GT ((int) reference.size() / 2, 132300);
        ASSERT_LT ((int) reference.size() / 2, 132300 + 2048);

        velmora::test::LogCapture log;
        expectFfmpegSamples (ffmpeg, file, 2, 44100.0, 1.0e-4f);
        const auto said = log.startingWith ("[Audio] Reading audio file " + file.getFileName() + ": its last page states a granule position of ");
        EXPECT_FALSE (said.isEmpty()) << log.lines().joinIntoString ("\n");
        if (! said.isEmpty())
            EXPECT_TRUE (said[0].endsWith ("it is taken to end where its packets do, at " + juce::String ((int) reference.size() / 2)))
                << said[0];
    }

    // The honest file is read as it says, without a word.
    velmora::test::LogCapture log;
    expectFfmpegSamples (ffmpeg, source, 2, 44100.0, 1.0e-4f);
    EXPECT_TRUE (log.startingWith ("[Audio] Reading audio file").isEmpty()) << log.lines().joinIntoString ("\n");
}

// Chained Ogg Vorbis files (oggenc's files joined by cat): 3 s of mono at 44.1 kHz followed by 2 s
// of a stream of the same rate and channels reads the 5 s as the reference decoder (oggdec) reads
// the two files one after the other, sample for sample. (ffmpeg is no reference here: it reads the
// 2 s file alone 128 frames short, and the chain with its second stream 128 frames early, from the
// first packet's overlap, which a Vorbis decoder drops.) The chain cut inside its second stream's
// headers reads its first stream whole. A second stream of another rate, another channel count or both is refused with the reason, which
// the log gives too, instead of being played at the first stream's rate and channels.
TEST (AudioFileCheck, ChainedOggStreamsReadAsFfmpegReadsThemOrAreRefused)
{
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");
    VELMORA_REQUIRE_TOOL (sox, "sox");
    VELMORA_REQUIRE_TOOL (oggenc, "oggenc");
    VELMORA_REQUIRE_TOOL (oggdec, "oggdec");
    VELMORA_REQUIRE_TOOL (cat, "cat");
    velmora::test::ScopedAppData scratch;

    // A sine of the rate, channels and length, as Ogg Vorbis.
    const auto encoded = [&] (const char* name, int rate, int channels, const char* seconds, const char* hz)
    {
        const auto wav = scratch.folder().getChildFile (juce::String (name) + ".wav");
        const auto ogg = scratch.folder().getChildFile (juce::String (name) + ".ogg");
        const auto tone = runTool (sox, { "-n", "-r", juce::String (rate), "-c", juce::String (channels), "-b", "16",
                                          wav.getFullPathName(), "synth", seconds, "sine", hz, "gain", "-6" });
        EXPECT_EQ (tone.exitCode, 0) << tone.output;
        const auto made = runTool (oggenc, { "-Q", wav.getFullPathName(), "-o", ogg.getFullPathName() });
        EXPECT_EQ (made.exitCode, 0) << made.output;
        return ogg;
    };
    const auto first = encoded ("mono-44k", 44100, 1, "3", "440");
    const auto chained = [&] (const juce::File& second)
    {
        const auto file = scratch.folder().getChildFile (first.getFileNameWithoutExtension() + "+" + second.getFileName());
        const auto joined = outputOf ({ cat.getFullPathName(), first.getFullPathName(), second.getFullPathName() });
        EXPECT_EQ (joined.getSize(), (size_t) (first.getSize() + second.getSize()));
        EXPECT_TRUE (file.replaceWithData (joined.getData(), joined.getSize()));
        return file;
    };

    {
        SCOPED_TRACE ("a second stream of the first one's rate and channels");
        const auto second = encoded ("mono-44k-2s", 44100, 1, "2", "660");
        const auto file = chained (second);
        // oggdec's 16-bit samples of a file, as floats.
        const auto decoded = [&] (const juce::File& ogg)
        {
            const auto raw = outputOf ({ oggdec.getFullPathName(), "-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", "-",
                                         ogg.getFullPathName() });
            const auto* first16 = static_cast<const juce::int16*> (raw.getData());
            std::vector<float> samples;
            for (size_t i = 0; i < raw.getSize() / 2; ++i)
                samples.push_back ((float) first16[i] / 32768.0f);
            return samples;
        };
        auto reference = decoded (first);
        ASSERT_EQ (reference.size(), (size_t) 132300);
        const auto secondSamples = decoded (second);
        ASSERT_EQ (secondSamples.size(), (size_t) 88200);
        reference.insert (reference.end(), secondSamples.begin(), secondSamples.end());

        velmora::test::LogCapture log;
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        juce::String error;
        ASSERT_TRUE (AudioFileCheck::decode (file, 2, out, rate, error)) << error;
        EXPECT_EQ (rate, 44100.0);
        ASSERT_EQ (out.getNumChannels(), 1);
        ASSERT_EQ ((size_t) out.getNumSamples(), reference.size());
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (0, i), reference[(size_t) i], 1.0e-4f) << "frame " << i; // 16 bits: within 3.1e-5
        EXPECT_TRUE (log.startingWith ("[Audio]").isEmpty()) << log.lines().joinIntoString ("\n");

        // The chain cut inside the second stream's header pages (its identification page, then its
        // comment and setup page) reads the whole first stream, as ffmpeg does, and stops at the cut.
        const auto whole = fileBytes (file);
        const auto* secondBytes = static_cast<const juce::uint8*> (whole.getData()) + first.getSize();
        const auto pageSize = [&] (size_t at)
        {
            size_t size = 27 + secondBytes[at + 26];
            for (int segment = 0; segment < secondBytes[at + 26]; ++segment)
                size += secondBytes[at + 27 + segment];
            return size;
        };
        const auto idPage = pageSize (0), setupPage = pageSize (idPage);
        ASSERT_GT ((juce::int64) juce::ByteOrder::littleEndianInt64 (secondBytes + idPage + setupPage + 6), 0) << "the third page holds sound";
        const struct { const char* name; size_t cut; } cuts[] = {
            { "inside the identification page", idPage / 2 },
            { "after the identification page", idPage },
            { "inside the comment and setup page", idPage + setupPage / 2 },
            { "a byte before the header pages end", idPage + setupPage - 1 },
        };
        const auto firstAlone = decoded (first);
        for (const auto& c : cuts)
        {
            SCOPED_TRACE (c.name);
            const auto cutFile = scratch.folder().getChildFile ("cut-" + juce::String ((int) c.cut) + ".ogg");
            ASSERT_TRUE (cutFile.replaceWithData (whole.getData(), (size_t) first.getSize() + c.cut));
            EXPECT_EQ (ffmpegSamples (ffmpeg, cutFile).size(), (size_t) 132300) << "ffmpeg reads another length";
            velmora::test::LogCapture cutLog;
            ASSERT_TRUE (AudioFileCheck::decode (cutFile, 2, out, rate, error)) << error;
            EXPECT_EQ (rate, 44100.0);
            ASSERT_EQ (out.getNumSamples(), 132300);
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (0, i), firstAlone[(size_t) i], 1.0e-4f) << "frame " << i;
            if (c.cut >= idPage)
                EXPECT_EQ (cutLog.startingWith ("[Audio] Reading audio file " + cutFile.getFileName()
                                                + ": its stream 2 is cut inside its headers; it is read up to that stream, to byte "
                                                + juce::String (first.getSize())).size(),
                           1)
                    << cutLog.lines().joinIntoString ("\n");
        }
    }

    struct Case
    {
        const char* name;
        int rate, channels;
        const char* said; // the reason's part that names the second stream
    };
    const Case cases[] = {
        { "mono-48k", 48000, 1, "its stream 2 has 48000 Hz, 1 channel after a first stream of 44100 Hz, 1 channel" },
        { "stereo-44k", 44100, 2, "its stream 2 has 44100 Hz, 2 channels after a first stream of 44100 Hz, 1 channel" },
        { "stereo-48k", 48000, 2, "its stream 2 has 48000 Hz, 2 channels after a first stream of 44100 Hz, 1 channel" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = chained (encoded (c.name, c.rate, c.channels, "2", "660"));
        velmora::test::LogCapture log;
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        juce::String error;
        EXPECT_FALSE (AudioFileCheck::decode (file, 2, out, rate, error));
        EXPECT_EQ (out.getNumSamples(), 0);
        EXPECT_TRUE (error.startsWith ("Cannot read audio file " + file.getFileName() + ": " + c.said)) << error;
        EXPECT_TRUE (error.endsWith ("a chain whose streams differ in rate or channels is not read")) << error;
        const auto logged = log.startingWith ("[Audio] Not reading audio file " + file.getFileName() + ": " + c.said);
        EXPECT_EQ (logged.size(), 1) << log.lines().joinIntoString ("\n");
    }
}

// WAVs whose writer never came back to the sizes (RIFF size 0 or 0xFFFFFFFF, data size 0, or both
// 0xFFFFFFFF as written to a pipe) with a chunk after their sound: a LIST of notes, a junk chunk, a
// second RIFF file. They read the 5,000 frames written, sample for sample, none of the chunk's
// bytes as sound, and the log names the chunk taken as the sound's end.
TEST (AudioFileCheck, NeverClosedWavsEndTheirSoundAtAChunkAfterIt)
{
    VELMORA_REQUIRE_TOOL (ffmpeg, "ffmpeg");
    velmora::test::ScopedAppData scratch;
    const auto closed = scratch.folder().getChildFile ("closed.wav");
    const auto made = runTool (ffmpeg, { "-loglevel", "quiet", "-f", "lavfi", "-i", juce::String (stereoTones) + "1", "-af",
                                         "atrim=end_sample=5000", "-c:a", "pcm_s16le", "-bitexact", closed.getFullPathName() });
    ASSERT_EQ (made.exitCode, 0) << made.output;
    const auto wav = fileBytes (closed);
    const auto data = chunkAt (wav, "data");
    ASSERT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (wav.getData()) + data + 4), 20000u);
    ASSERT_EQ ((juce::int64) wav.getSize(), data + 8 + 20000) << "the data chunk is not last";

    juce::MemoryBlock list, junk;
    {
        juce::MemoryOutputStream out;
        out.write ("LIST", 4);
        putLe (out, 4 + 8 + 12, 4);
        out.write ("INFOICMT", 8);
        putLe (out, 12, 4);
        out.write ("Take three\0\0", 12);
        list = out.getMemoryBlock();
    }
    {
        juce::MemoryOutputStream out;
        out.write ("junk", 4);
        putLe (out, 27, 4);
        for (int i = 0; i < 28; ++i) // 27 bytes and the pad byte: loud as samples
            out.writeByte ((char) (0x80 + 3 * i));
        junk = out.getMemoryBlock();
    }

    struct Case
    {
        const char* fileName;
        juce::uint32 riffSize, dataSize;
        juce::MemoryBlock after;
        const char* chunk; // its id, as the log names it
    };
    const std::vector<Case> cases {
        { "riff-0-list-after.wav", 0, 0, list, "LIST" },
        { "riff-ffffffff-list-after.wav", 0xffffffffu, 0, list, "LIST" },
        { "riff-0-junk-after.wav", 0, 0, junk, "junk" },
        { "riff-ffffffff-junk-after.wav", 0xffffffffu, 0, junk, "junk" },
        { "riff-0-second-riff-after.wav", 0, 0, wav, "RIFF" },
        { "riff-ffffffff-second-riff-after.wav", 0xffffffffu, 0, wav, "RIFF" },
        { "piped-list-after.wav", 0xffffffffu, 0xffffffffu, list, "LIST" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        auto bytes = wav;
        setLe32 (bytes, 4, c.riffSize);
        setLe32 (bytes, data + 4, c.dataSize);
        bytes.append (c.after.getData(), c.after.getSize());
        const auto file = scratch.folder().getChildFile (c.fileName);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        velmora::test::LogCapture log;
        expectFfmpegSamples (ffmpeg, file, 2, 44100.0, 1.0e-6f, false, closed);
        EXPECT_TRUE (log.contains ("[Audio] Reading audio file " + file.getFileName()
                                   + ": its sizes were never written; its sound is taken to end at the \"" + c.chunk + "\" chunk at byte "
                                   + juce::String (data + 8 + 20000)))
            << log.lines().joinIntoString ("\n");

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::String error;
        const auto reader = AudioFileCheck::openReader (formats, file, error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->lengthInSamples, 5000);
    }

    // Without a chunk after it, the sound runs to the end of the file, and the log says so.
    auto bare = wav;
    setLe32 (bare, 4, 0);
    setLe32 (bare, data + 4, 0);
    const auto file = scratch.folder().getChildFile ("riff-0-nothing-after.wav");
    ASSERT_TRUE (file.replaceWithData (bare.getData(), bare.getSize()));
    velmora::test::LogCapture log;
    expectFfmpegSamples (ffmpeg, file, 2, 44100.0, 1.0e-6f, false, closed);
    EXPECT_TRUE (log.contains ("[Audio] Reading audio file " + file.getFileName()
                               + ": its sizes were never written; its sound is taken to run to the end of the file"))
        << log.lines().joinIntoString ("\n");
}
