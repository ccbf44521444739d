// Audio files whose headers lie: refused before memory is taken, and decoding stops at the data.
#include "HostileAudioFiles.h"
#include "TestAppData.h"

#include "audio/AudioFileCheck.h"

#include <gtest/gtest.h>

#include <cmath>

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
        { "8-bit mono, 108 bytes, huge length", wavBytes (1, 8, 0xfffffff0u, 64), "more than its 108 bytes can hold" },
        { "16-bit stereo, 108 bytes, huge length", wavBytes (2, 16, 0xfffffff0u, 64), "more than its 108 bytes can hold" },
        { "1000 channels", wavBytes (1000, 16, 0x7ffffff0u, 64), "it states 1000 channels (at most 64)" },
        { "65 channels", wavBytes (65, 8, 65 * 10, 65 * 10), "it states 65 channels (at most 64)" },
        { "FLAC stating 2^36 - 1 frames", flacBytes (1000, (1ull << 36) - 1), "bytes can hold" },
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
