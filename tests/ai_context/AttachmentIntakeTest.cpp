#include "TestAppData.h"
#include "WriterlessPipe.h"

#include "ai/service/context/AttachmentIntake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

using velmora::test::ScopedAppData;
using velmora::test::WriterlessPipe;

namespace
{
juce::File writeBytes (const juce::File& folder, const juce::String& name, size_t size, char fill = 'a')
{
    const auto file = folder.getChildFile (name);
    juce::MemoryBlock bytes (size);
    bytes.fillWith ((juce::uint8) fill);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

// A file of that size that takes no disk space (reads give zero bytes).
juce::File sparseFile (const juce::File& folder, const juce::String& name, size_t size)
{
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (file.create().wasOk());
    EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
    return file;
}

juce::File writeMidi (const juce::File& folder, const juce::String& name)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    const auto file = folder.getChildFile (name);
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && midi.writeTo (out));
    return file;
}

constexpr size_t kib = 1024, mib = 1024 * 1024;
} // namespace

TEST (AttachmentIntake, TextAndMidiFiles)
{
    ScopedAppData appData;
    const auto dir = appData.folder().getChildFile ("in");
    ASSERT_TRUE (dir.createDirectory());

    auto binary = writeBytes (dir, "bin.txt", 100);
    binary.appendData ("\0x", 2);
    ASSERT_TRUE (dir.getChildFile ("broken.mid").replaceWithText ("MThd but not really"));

    const std::vector<juce::File> files {
        writeBytes (dir, "a.txt", 600 * kib),
        writeBytes (dir, "b.txt", 500 * kib),
        binary,
        writeMidi (dir, "SONG.MID"),
        dir.getChildFile ("broken.mid"),
        dir.getChildFile ("missing.txt"),
        dir,
    };
    const auto result = intakeAttachments (files, "openai/x");

    ASSERT_EQ (result.attachments.size(), 2u);
    EXPECT_EQ (result.attachments[0].fileName, "b.txt");
    EXPECT_EQ (result.attachments[0].text.length(), (int) (500 * kib));
    EXPECT_TRUE (result.attachments[0].mimeType.isEmpty());
    EXPECT_EQ (result.attachments[1].fileName, "SONG.MID");
    EXPECT_FALSE (result.attachments[1].text.isEmpty());
    EXPECT_TRUE (result.attachments[1].data.isEmpty());

    const juce::StringArray expected {
        "a.txt is too large (more than 524288 bytes) to attach and was skipped.",
        "bin.txt looks like a binary file and was skipped (text files only).",
        "broken.mid could not be read as a MIDI file and was skipped.",
    };
    EXPECT_EQ (result.warnings, expected);
}

TEST (AttachmentIntake, MediaLimitsPerFileRequestAndModel)
{
    ScopedAppData appData;
    const auto dir = appData.folder();
    const std::vector<juce::File> images {
        sparseFile (dir, "1.png", 10 * mib), sparseFile (dir, "2.PNG", 10 * mib), sparseFile (dir, "3.png", 10 * mib),
    };
    auto result = intakeAttachments (images, "openai/x");
    ASSERT_EQ (result.attachments.size(), 2u);
    EXPECT_EQ (result.attachments[1].mimeType, "image/png");
    EXPECT_EQ (result.attachments[1].data.getSize(), 10 * mib);
    EXPECT_EQ (result.warnings, juce::StringArray ("3.png was skipped: total media attachment size limit (25 MB) reached."));

    const auto jpeg = sparseFile (dir, "big.jpg", 15 * mib);
    const auto wav = sparseFile (dir, "take.wav", 15 * mib);
    const auto empty = dir.getChildFile ("empty.gif");
    ASSERT_TRUE (empty.create().wasOk());

    result = intakeAttachments ({ jpeg, wav, empty }, "openai/x");
    ASSERT_EQ (result.attachments.size(), 1u);
    EXPECT_EQ (result.attachments[0].mimeType, "audio/wav");
    EXPECT_EQ (result.warnings, juce::StringArray ("big.jpg is too large (more than 12582912 bytes) to attach and was skipped.",
                                                   "empty.gif could not be read and was skipped."));

    result = intakeAttachments ({ wav }, "local/claude-cli");
    EXPECT_TRUE (result.attachments.empty());
    EXPECT_EQ (result.warnings, juce::StringArray ("take.wav was skipped: audio attachments need an audio-capable API "
                                                   "model (e.g. Gemini), not a CLI model."));
}

TEST (AttachmentIntake, FifoIsRefusedWithoutReading)
{
    ScopedAppData appData;
    // Written to after a second, so that an intake that opens a pipe and waits ends on its time.
    WriterlessPipe text (appData.folder().getChildFile ("p.txt")), audio (appData.folder().getChildFile ("p.wav"));
    ASSERT_TRUE (text.made && audio.made);
    text.arm (1000);
    audio.arm (1000);

    const auto started = std::chrono::steady_clock::now();
    const auto result = intakeAttachments ({ text.file, audio.file }, "openai/x");
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();
    EXPECT_FALSE (text.waitedOn.load() || audio.waitedOn.load()) << "the intake opened a named pipe and waited for a writer";
    EXPECT_LT (tookMs, 1000) << "the intake took " << tookMs << " ms over two named pipes";
    EXPECT_TRUE (result.attachments.empty());
    EXPECT_EQ (result.warnings, juce::StringArray ("p.txt could not be read and was skipped. (not a regular file (a named pipe))",
                                                   "p.wav could not be read and was skipped. (not a regular file (a named pipe))"));
    EXPECT_TRUE (text.stillAPipe() && audio.stillAPipe());
}
