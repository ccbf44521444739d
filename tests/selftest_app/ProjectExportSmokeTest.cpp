// The reference retention runner of the project self-test, and how the export self-test judges an
// exported file's readability and signal.
#include "TestAppData.h"

#include "export/AudioExportSettings.h"
#include "export/AudioFileWriters.h"
#include "selftest/ExportSmoke.h"
#include "selftest/ProjectSmoke.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora::test;

namespace
{
constexpr const char* retentionLabels[] = {
    "snapshot capture preserves live track/clip/note addresses",
    "snapshot undo restores notes clips mix VST state and parameters",
    "snapshot redo restores notes clips mix VST state and parameters",
    "snapshot edit undo redo save reload preserves song data",
    "fader undo restores prior gain",
    "fader redo uses Theme maximum",
    "master fader undo restores prior gain",
    "master fader redo uses Theme maximum",
};

// The eight lines, every one passing except failing (when given).
juce::String retentionText (const juce::String& failing = {})
{
    juce::String text;
    for (const auto* label : retentionLabels)
        text << label << (failing == label ? ": FAIL\n" : ": PASS\n");
    return text;
}

class ReferenceRetention : public AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F (ReferenceRetention, PassesAndKeepsTheRedoneSongOnDisk)
{
    const auto folder = appData().getChildFile ("smoke");
    ASSERT_TRUE (folder.createDirectory());
    SmokeReport report { "title\n" };
    runReferenceRetentionSmoke (folder, report);
    EXPECT_EQ (report.text, "title\n" + retentionText());
    EXPECT_TRUE (report.allPassed);
    EXPECT_TRUE (folder.getChildFile ("snapshot-undo-roundtrip.vlmx").existsAsFile());
}

TEST_F (ReferenceRetention, AFolderThatCannotBeWrittenFailsTheSaveReloadLineOnly)
{
    // "smoke" is a file: nothing can be written below it.
    const auto blocked = appData().getChildFile ("smoke");
    ASSERT_TRUE (blocked.replaceWithText ("not a folder"));
    SmokeReport report;
    runReferenceRetentionSmoke (blocked, report);
    EXPECT_EQ (report.text, retentionText ("snapshot edit undo redo save reload preserves song data"));
    EXPECT_FALSE (report.allPassed);
}

// Two seconds of stereo audio: silence, or a quiet 440 Hz tone.
juce::AudioBuffer<float> testBuffer (float amplitude)
{
    juce::AudioBuffer<float> buffer (2, 88200);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0));
    return buffer;
}

class ExportedAudio : public AppDataTest
{
};

TEST_F (ExportedAudio, FilesAreReadAndJudgedForSignalByTheirOwnDecoder)
{
    struct Case { AudioExportFormat format; float amplitude; bool signal; };
    const Case cases[] = {
        { AudioExportFormat::Wav, 0.0f, false },
        { AudioExportFormat::Wav, 0.25f, true },
        { AudioExportFormat::Mp3, 0.0f, false },
        { AudioExportFormat::Mp3, 0.25f, true },
        // Read only by the system decoder: a silent file must not count as signal.
        { AudioExportFormat::M4a, 0.0f, false },
        { AudioExportFormat::M4a, 0.25f, true },
    };
    for (const auto& c : cases)
    {
        AudioExportSettings settings;
        settings.format = (int) c.format;
        settings.sampleRate = 44100.0;
        settings.bitDepth = 16;
        settings.bitrateKbps = 192;
        const auto file = appData().getChildFile ("tone-" + juce::String (c.amplitude) + "." + audioFormatExtension (settings.format));
        juce::String error;
        ASSERT_TRUE (writeAudioFileAtomically (testBuffer (c.amplitude), file, settings, {}, 0.0, 1.0, &error)) << error;
        const auto check = checkExportedAudioFile (file);
        EXPECT_TRUE (check.readable) << file.getFileName();
        EXPECT_EQ (check.signal, c.signal) << file.getFileName();
    }

    const auto missing = checkExportedAudioFile (appData().getChildFile ("missing.m4a"));
    EXPECT_FALSE (missing.readable);
    EXPECT_FALSE (missing.signal);
    const auto notAudio = appData().getChildFile ("text.m4a");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio"));
    EXPECT_FALSE (checkExportedAudioFile (notAudio).readable);
}
} // namespace
