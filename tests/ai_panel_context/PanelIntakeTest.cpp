#include "ContextPanelTestSupport.h"

#include "core/AppData.h"

#include "WriterlessPipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::test;

namespace
{
constexpr size_t intakeKib = 1024, intakeMib = 1024 * 1024;

juce::File filledFile (const juce::File& folder, const juce::String& name, size_t size)
{
    const auto file = folder.getChildFile (name);
    juce::MemoryBlock bytes (size);
    bytes.fillWith ((juce::uint8) 'a');
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

// A file of that size without disk space behind it (reads give zero bytes).
juce::File sizedMediaFile (const juce::File& folder, const juce::String& name, size_t size)
{
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (file.create().wasOk());
    EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
    return file;
}

juce::File midiFile (const juce::File& folder, const juce::String& name)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 64), 960);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    const auto file = folder.getChildFile (name);
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && midi.writeTo (out));
    return file;
}

juce::File agedFile (const juce::File& file, int days)
{
    EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    EXPECT_TRUE (file.replaceWithText ("x"));
    EXPECT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (days)));
    return file;
}
} // namespace

class PanelIntakeTest : public ContextPanelTest
{
protected:
    PanelIntakeTest() { relayout(); }

    juce::File inbox() const
    {
        const auto dir = appData.folder().getChildFile ("inbox");
        dir.createDirectory();
        return dir;
    }

    // Puts the files on the pending list and collects them for a request to the model.
    std::vector<AiAttachment> attachAndCollect (const juce::Array<juce::File>& files, const juce::String& model)
    {
        panel->modelId = model;
        panel->transcriptEditor.clear();
        panel->pendingAttachments = std::vector<juce::File> (files.begin(), files.end());
        panel->refreshChatHeader();
        return panel->collectAttachments();
    }

    juce::StringArray warningLines() const
    {
        juce::StringArray lines;
        lines.addLines (panel->transcriptEditor.getText());
        lines.removeEmptyStrings();
        return lines;
    }

    void expectPendingCleared()
    {
        EXPECT_TRUE (panel->pendingAttachments.empty());
        EXPECT_EQ (panel->attachButton.getButtonText(), "+");
        EXPECT_FALSE (panel->attachmentStripButton.isVisible());
    }
};

TEST_F (PanelIntakeTest, TextAndMidiFilesWithOneWarningEach)
{
    const auto dir = inbox();
    auto binary = filledFile (dir, "zero.txt", 100);
    binary.appendData ("\0z", 2);
    ASSERT_TRUE (dir.getChildFile ("broken.mid").replaceWithText ("not a MIDI file"));
    // Written to after a second, so that an intake that opens the pipe and waits ends on its time.
    WriterlessPipe fifo (dir.getChildFile ("p.txt"));
    ASSERT_TRUE (fifo.made);
    fifo.arm (1000);

    const auto started = std::chrono::steady_clock::now();
    const auto attachments = attachAndCollect ({ filledFile (dir, "a.txt", 600 * intakeKib), filledFile (dir, "b.txt", 500 * intakeKib),
                                                 binary, midiFile (dir, "SONG.MID"), dir.getChildFile ("broken.mid"),
                                                 dir.getChildFile ("missing.txt"), fifo.file },
                                               "openai/x");
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();
    EXPECT_FALSE (fifo.waitedOn.load()) << "the intake opened the named pipe and waited for a writer";
    EXPECT_LT (tookMs, 1000) << "the intake of seven files took " << tookMs << " ms";
    EXPECT_TRUE (fifo.stillAPipe());

    ASSERT_EQ (attachments.size(), 2u);
    EXPECT_EQ (attachments[0].fileName, "b.txt");
    EXPECT_EQ (attachments[0].text.length(), (int) (500 * intakeKib));
    EXPECT_EQ (attachments[1].fileName, "SONG.MID");
    EXPECT_TRUE (attachments[1].text.isNotEmpty());
    EXPECT_TRUE (attachments[1].mimeType.isEmpty() && attachments[1].data.isEmpty());

    const auto warn = juce::String::fromUTF8 ("\xe2\x9a\xa0 ");
    const juce::StringArray expected {
        warn + "a.txt is too large (more than 524288 bytes) to attach and was skipped.",
        warn + "zero.txt looks like a binary file and was skipped (text files only).",
        warn + "broken.mid could not be read as a MIDI file and was skipped.",
        warn + "p.txt could not be read and was skipped. (not a regular file (a named pipe))",
    };
    EXPECT_EQ (warningLines(), expected);
    expectPendingCleared();
}

TEST_F (PanelIntakeTest, MediaLimitsFollowTheModel)
{
    const auto dir = inbox();
    const auto wav = sizedMediaFile (dir, "take.wav", 15 * intakeMib);
    const juce::Array<juce::File> files { sizedMediaFile (dir, "1.png", 10 * intakeMib), sizedMediaFile (dir, "2.png", 10 * intakeMib),
                                          sizedMediaFile (dir, "3.png", 10 * intakeMib), sizedMediaFile (dir, "big.jpg", 15 * intakeMib) };

    struct Case
    {
        juce::Array<juce::File> files;
        const char* model;
        juce::StringArray names, warnings;
    };
    const auto warn = juce::String::fromUTF8 ("\xe2\x9a\xa0 ");
    const Case cases[] = {
        { files, "openai/x", { "1.png", "2.png" },
          { warn + "3.png was skipped: total media attachment size limit (25 MB) reached.",
            warn + "big.jpg was skipped: total media attachment size limit (25 MB) reached." } },
        { { files[3] }, "openai/x", {}, { warn + "big.jpg is too large (more than 12582912 bytes) to attach and was skipped." } },
        { { wav }, "openai/x", { "take.wav" }, {} },
        { { wav }, "local/claude-cli", {},
          { warn + "take.wav was skipped: audio attachments need an audio-capable API model (e.g. Gemini), not a CLI model." } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.model);
        const auto attachments = attachAndCollect (c.files, c.model);
        juce::StringArray names;
        for (const auto& a : attachments)
        {
            names.add (a.fileName);
            EXPECT_TRUE (a.mimeType.isNotEmpty());
        }
        EXPECT_EQ (names, c.names);
        EXPECT_EQ (warningLines(), c.warnings);
        expectPendingCleared();
    }
}

// The clean-up at the start of loading the history needs an existing history file.
TEST_F (PanelIntakeTest, CleanUpRunsOnlyWithHistoryFile)
{
    const auto root = appDataDirectory();
    const auto recent = agedFile (root.getChildFile ("pasted-attachments/recent.png"), 13);
    const auto old = agedFile (root.getChildFile ("pasted-attachments/old.png"), 15);
    const auto oldAgentFile = agedFile (root.getChildFile ("ai-cli-workspace/attachments/run/old.png"), 20);
    for (int i = 0; i < 301; ++i)
        agedFile (root.getChildFile ("ai-responses/reply-" + juce::String (i) + ".txt"), 1 + i);
    const auto oldestReply = root.getChildFile ("ai-responses/reply-300.txt");

    panel->loadHistory();
    EXPECT_TRUE (old.existsAsFile() && oldAgentFile.existsAsFile() && oldestReply.existsAsFile());

    ASSERT_TRUE (root.getChildFile ("ai-generation-history.json").replaceWithText ("{\"version\":1,\"entries\":[]}"));
    panel->loadHistory();
    EXPECT_TRUE (recent.existsAsFile());
    EXPECT_FALSE (old.existsAsFile());
    EXPECT_FALSE (oldAgentFile.existsAsFile());
    EXPECT_TRUE (oldAgentFile.getParentDirectory().isDirectory());
    EXPECT_FALSE (oldestReply.existsAsFile());
    EXPECT_EQ (root.getChildFile ("ai-responses").getNumberOfChildFiles (juce::File::findFiles, "*.txt"), 300);
}
