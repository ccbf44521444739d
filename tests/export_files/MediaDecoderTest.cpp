// The system media decoder's check on compressed files: a real AAC file from the export writer
// decodes, with the tone's peak, empty and garbage files do not.
#include "TestAppData.h"

#include "export/AudioExportSettings.h"
#include "platform/media/CompressedAudioWriter.h"
#include "platform/HttpUrl.h"
#include "platform/media/MediaDecoder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora::test;

namespace
{
TEST (MediaDecoder, AacFromTheWriterDecodesAndBrokenFilesDoNot)
{
    ScopedAppData scratch;
    const auto folder = scratch.folder();

    // One second of a 440 Hz tone written by the export's AAC writer.
    AudioExportSettings settings;
    settings.format = (int) AudioExportFormat::M4a;
    settings.sampleRate = 48000.0;
    juce::AudioBuffer<float> tone (2, 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 48000.0));
    const auto aac = folder.getChildFile ("tone.m4a");
    {
        juce::FileOutputStream out (aac);
        ASSERT_TRUE (out.openedOk());
        juce::String error;
        ASSERT_TRUE (writeMediaFoundationAudio (tone, out, settings, {}, 0.0, 1.0, &error)) << error;
    }

    const auto empty = folder.getChildFile ("empty.m4a");
    ASSERT_TRUE (empty.create());
    const auto garbage = folder.getChildFile ("garbage.m4a");
    juce::MemoryBlock noise;
    juce::Random random (117);
    for (int i = 0; i < 4096; ++i)
    {
        const auto byte = (juce::uint8) random.nextInt (256);
        noise.append (&byte, 1);
    }
    ASSERT_TRUE (garbage.replaceWithData (noise.getData(), noise.getSize()));
    const auto text = folder.getChildFile ("text.m4a");
    ASSERT_TRUE (text.replaceWithText ("not audio at all\n"));

    const std::pair<juce::File, bool> cases[] = {
        { aac, true },
        { empty, false },
        { garbage, false },
        { text, false },
        { folder.getChildFile ("missing.m4a"), false },
    };
    for (const auto& [file, decodes] : cases)
    {
        EXPECT_EQ (decodeWithMediaFoundation (file), decodes) << file.getFileName();
        EXPECT_EQ (decodedPeakWithMediaFoundation (file).has_value(), decodes) << file.getFileName();
    }

    // The peak covers the whole file: the tone's amplitude, and nothing in a silent file.
    const auto peak = decodedPeakWithMediaFoundation (aac);
    ASSERT_TRUE (peak.has_value());
    EXPECT_NEAR (*peak, 0.5f, 0.05f);

    const auto silent = folder.getChildFile ("silent.m4a");
    {
        juce::FileOutputStream out (silent);
        ASSERT_TRUE (out.openedOk());
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        juce::String error;
        ASSERT_TRUE (writeMediaFoundationAudio (silence, out, settings, {}, 0.0, 1.0, &error)) << error;
    }
    const auto quiet = decodedPeakWithMediaFoundation (silent);
    ASSERT_TRUE (quiet.has_value());
    EXPECT_LT (*quiet, 1.0e-4f);
}
// Whether a shared library whose file name starts with prefix is mapped into this process.
bool libraryMapped (const juce::String& prefix)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/maps").loadFileAsString());
    for (const auto& line : lines)
        if (line.fromLastOccurrenceOf ("/", false, false).startsWith (prefix))
            return true;
    return false;
}

// The codec libraries and libcurl (with what they link, over a hundred shared libraries) are
// opened by the first call that needs them, not at every start of the program or a test.
TEST (MediaDecoder, CodecAndHttpLibrariesOpenOnFirstUse)
{
    // What the dynamic loader maps when the program starts (the list ldd prints).
    for (const auto* program : { VELMORA_EXECUTABLE, "/proc/self/exe" })
    {
        juce::ChildProcess loader;
        const auto path = juce::File (program).getLinkedTarget().getFullPathName();
        ASSERT_TRUE (loader.start (juce::StringArray { "/usr/bin/env", "LD_TRACE_LOADED_OBJECTS=1", path }));
        const auto startup = loader.readAllProcessOutput();
        ASSERT_TRUE (startup.contains ("libc.so")) << startup;
        EXPECT_FALSE (startup.contains ("libavcodec.so")) << path;
        EXPECT_FALSE (startup.contains ("libcurl.so")) << path;
    }

    ScopedAppData scratch;
    const auto garbage = scratch.folder().getChildFile ("garbage.m4a");
    ASSERT_TRUE (garbage.replaceWithText ("not a media file"));
    EXPECT_FALSE (decodeWithMediaFoundation (garbage));
    EXPECT_TRUE (libraryMapped ("libavcodec.so"));
    EXPECT_TRUE (libraryMapped ("libavformat.so"));

    EXPECT_TRUE (velmora::platform::parseHttpUrl ("https://example.com/a").has_value());
    EXPECT_TRUE (libraryMapped ("libcurl.so"));
}
} // namespace
