#include "ai/service/AIComposeService.h"
#include "LogCapture.h"
#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
class ConversationMessagesTest : public velmora::test::AppDataTest {};

ChatAttachment textAttachment (const juce::String& name, const juce::String& text)
{
    return { name, text, {}, {} };
}

ChatAttachment mediaAttachment (const juce::String& name, const juce::String& mime, size_t bytes, char fill = 'x')
{
    ChatAttachment a { name, {}, mime, {} };
    a.data.setSize (bytes);
    a.data.fillWith ((juce::uint8) fill);
    return a;
}

juce::File scratchFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-attach-" + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}

int fileMode (const juce::File& file)
{
    struct stat info {};
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 0777);
}
} // namespace

TEST_F (ConversationMessagesTest, HistoryKeepsUserAndAssistantTurns)
{
    AIComposeService service;
    service.conversationHistory = { { " user ", "hello" }, { "assistant", "hi there" }, { "system", "be brief" },
                                    { "user", "" }, { "User", "case matters" }, { "user", "again" } };
    juce::Array<juce::var> messages;
    service.appendHistoryMessages (messages);
    EXPECT_EQ (juce::JSON::toString (juce::var (messages), true),
               R"([{"role": "user", "content": "hello"}, {"role": "assistant", "content": "hi there"}, {"role": "user", "content": "again"}])");
}

TEST_F (ConversationMessagesTest, HistoryKeepsTheLastMillionTurns)
{
    AIComposeService service;
    const juce::String filler ("turn");
    service.conversationHistory.assign (1000002, { "user", filler });
    service.conversationHistory[0].text = "oldest";
    service.conversationHistory[1].text = "second";
    service.conversationHistory.back().text = "newest";
    service.conversationHistory.push_back ({ "tool", "never sent" });

    const auto turns = service.collectHistoryTurns();
    ASSERT_EQ (turns.size(), 1000000u);
    EXPECT_EQ (turns.front().text, filler);  // "oldest" and "second" fell off
    EXPECT_EQ (turns.back().text, "newest");
}

TEST_F (ConversationMessagesTest, TextAttachmentsStayInAStringContent)
{
    AIComposeService service;
    EXPECT_EQ (service.buildUserMessageContent ("plain"), juce::var ("plain"));

    service.attachments = { textAttachment ("notes.txt", "line 1\nline 2"), textAttachment ("empty.md", "") };
    const auto content = service.buildUserMessageContent ("Request");
    ASSERT_TRUE (content.isString());
    EXPECT_EQ (content.toString(), "Request\n\n[Attached file: notes.txt]\n```\nline 1\nline 2\n```"
                                   "\n\n[Attached file: empty.md]\n```\n\n```");
}

TEST_F (ConversationMessagesTest, MediaPartsAndTheSizeLimit)
{
    velmora::test::LogCapture log;
    AIComposeService service;
    service.attachments = { mediaAttachment ("big.png", "image/png", 20971521) };
    const auto skipped = service.buildUserMessageContent ("Prompt");
    EXPECT_EQ (skipped, juce::var ("Prompt"));
    EXPECT_TRUE (log.contains ("Skipping media attachment 'big.png' (image/png): exceeds 20MB limit (20971521 bytes)"));

    service.attachments = { textAttachment ("a.txt", "A"), mediaAttachment ("limit.png", "image/png", 20971520),
                            mediaAttachment ("song.mp3", "Audio/MPEG", 3, 'a'), mediaAttachment ("doc.pdf", "application/pdf", 3),
                            mediaAttachment ("take.wav", "audio/x-wav; rate=8000", 3, 'b') };
    const auto content = service.buildUserMessageContent ("Prompt");
    ASSERT_TRUE (content.isArray());
    ASSERT_EQ (content.size(), 4);
    EXPECT_EQ (content[0]["type"].toString(), "text");
    EXPECT_EQ (content[0]["text"].toString(), "Prompt\n\n[Attached file: a.txt]\n```\nA\n```");
    EXPECT_EQ (content[1]["type"].toString(), "image_url");
    const auto url = content[1]["image_url"]["url"].toString();
    EXPECT_TRUE (url.startsWith ("data:image/png;base64,eHh4"));
    EXPECT_EQ (url.length(), 22 + 27962028);  // Base64 of 20971520 bytes, no line breaks
    EXPECT_EQ (juce::JSON::toString (content[2], true), R"({"type": "input_audio", "input_audio": {"data": "YWFh", "format": "mp3"}})");
    EXPECT_EQ (content[3]["input_audio"]["format"].toString(), "x-wav");
    EXPECT_TRUE (log.contains ("Skipping media attachment 'doc.pdf': unsupported mime type 'application/pdf'"));
}

TEST (AttachmentNames, AudioFormatsAndUniqueNames)
{
    const std::pair<const char*, const char*> formats[] = {
        { "audio/mpeg", "mp3" }, { "audio/mp4", "m4a" }, { "audio/wav", "wav" }, { "audio/x-wav; rate=8000", "x-wav" },
        { "audio/ OGG ;codecs=opus", "ogg" }, { "flac", "flac" }, { "audio/", "audio/" }, { "audio/;x", "audio/;x" },
    };
    for (const auto& [mime, format] : formats)
        EXPECT_EQ (audioFormatForMimeType (mime), format) << mime;

    const auto folder = scratchFolder();
    folder.getChildFile ("taken.png").create();
    const juce::StringArray used { "a.png", "a_1.png", "noext", ".hidden" };
    EXPECT_EQ (makeUniqueAttachmentFileName (folder, "a.png", used), "a_2.png");
    EXPECT_EQ (makeUniqueAttachmentFileName (folder, "taken.png", {}), "taken_1.png");
    EXPECT_EQ (makeUniqueAttachmentFileName (folder, "noext", used), "noext_1");
    EXPECT_EQ (makeUniqueAttachmentFileName (folder, ".hidden", used), ".hidden_1");
    EXPECT_EQ (makeUniqueAttachmentFileName (folder, "free.png", used), "free.png");
    folder.deleteRecursively();
}

TEST_F (ConversationMessagesTest, CliImagesLandInAPrivateRunFolder)
{
    const auto work = scratchFolder();
    AIComposeService service;
    EXPECT_TRUE (service.writeCliImageAttachments (work).isEmpty());
    EXPECT_FALSE (work.getChildFile ("attachments").exists());

    service.attachments = { mediaAttachment ("a.png", "image/png", 4, '1'), textAttachment ("a.txt", "text"),
                            mediaAttachment ("a.png", "IMAGE/PNG", 4, '2'), mediaAttachment (juce::String::fromUTF8 ("日本.png"), "image/png", 1),
                            mediaAttachment ("..", "image/jpeg", 1), mediaAttachment ("../../escape.png", "image/png", 1),
                            mediaAttachment ("clip.mp3", "audio/mpeg", 1) };
    const auto paths = service.writeCliImageAttachments (work);
    ASSERT_EQ (paths.size(), 5);
    const auto runFolder = juce::File (paths[0]).getParentDirectory();
    EXPECT_EQ (runFolder.getParentDirectory(), work.getChildFile ("attachments"));
    EXPECT_EQ (runFolder.getFileName().length(), 8);
    EXPECT_TRUE (runFolder.getFileName().containsOnly ("0123456789abcdef"));

    const char* expectedNames[] = { "a.png", "a_1.png", "__.png", "image", ".._.._escape.png" };
    for (int i = 0; i < paths.size(); ++i)
    {
        const juce::File file (paths[i]);
        EXPECT_EQ (file.getParentDirectory(), runFolder);
        EXPECT_EQ (file.getFileName(), expectedNames[i]);
        EXPECT_EQ (fileMode (file), 0600) << paths[i];
    }
    EXPECT_EQ (juce::File (paths[0]).loadFileAsString(), "1111");
    EXPECT_EQ (juce::File (paths[1]).loadFileAsString(), "2222");
    EXPECT_EQ (runFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 5);
    work.deleteRecursively();
}

TEST_F (ConversationMessagesTest, OldRunFoldersGoButLinksAreNotFollowed)
{
    const auto work = scratchFolder();
    const auto outside = scratchFolder();
    const auto attachments = work.getChildFile ("attachments");
    const auto twoHoursAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2);

    const auto oldRun = attachments.getChildFile ("0ld0ld00");
    oldRun.getChildFile ("nested").createDirectory();
    oldRun.getChildFile ("nested/x.png").replaceWithText ("x");
    oldRun.setLastModificationTime (twoHoursAgo);
    const auto freshRun = attachments.getChildFile ("fresh000");
    freshRun.getChildFile ("y.png").create();
    const auto looseFile = attachments.getChildFile ("loose.png");
    looseFile.replaceWithText ("z");
    looseFile.setLastModificationTime (twoHoursAgo);

    outside.getChildFile ("keep.txt").replaceWithText ("precious");
    outside.setLastModificationTime (twoHoursAgo);
    const auto link = attachments.getChildFile ("linked00");
    ASSERT_TRUE (outside.createSymbolicLink (link, true));

    AIComposeService service;  // no images: only the clean-up runs
    EXPECT_TRUE (service.writeCliImageAttachments (work).isEmpty());

    EXPECT_FALSE (oldRun.exists());
    EXPECT_TRUE (freshRun.getChildFile ("y.png").existsAsFile());
    EXPECT_TRUE (looseFile.existsAsFile());
    EXPECT_EQ (outside.getChildFile ("keep.txt").loadFileAsString(), "precious");
    EXPECT_EQ (attachments.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);  // fresh run, loose file, link
    work.deleteRecursively();
    outside.deleteRecursively();
}

TEST_F (ConversationMessagesTest, OldRunFolderHoldingALinkRemovesOnlyTheLink)
{
    const auto work = scratchFolder();
    const auto outside = scratchFolder();
    outside.getChildFile ("keep.txt").replaceWithText ("precious");
    const auto oldRun = work.getChildFile ("attachments/abcdef01");
    oldRun.createDirectory();
    ASSERT_TRUE (outside.createSymbolicLink (oldRun.getChildFile ("escape"), true));
    oldRun.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));

    AIComposeService service;
    service.attachments = { mediaAttachment ("p.png", "image/png", 2) };
    EXPECT_EQ (service.writeCliImageAttachments (work).size(), 1);
    EXPECT_FALSE (oldRun.exists());
    EXPECT_EQ (outside.getChildFile ("keep.txt").loadFileAsString(), "precious");

    // "attachments" itself replaced by a link: nothing is written through it.
    velmora::test::LogCapture log;
    work.getChildFile ("attachments").deleteRecursively();
    ASSERT_TRUE (outside.createSymbolicLink (work.getChildFile ("attachments"), true));
    EXPECT_TRUE (service.writeCliImageAttachments (work).isEmpty());
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (outside.getChildFile ("keep.txt").loadFileAsString(), "precious");
    EXPECT_EQ (log.countStarting ("Failed to create CLI image attachments directory: "), 1);
    work.deleteRecursively();
    outside.deleteRecursively();
}

TEST_F (ConversationMessagesTest, MidiFileSummary)
{
    const auto folder = scratchFolder();
    auto writeMidi = [&] (const juce::String& name, juce::MidiFile& midi)
    {
        const auto file = folder.getChildFile (name);
        juce::FileOutputStream out (file);
        EXPECT_TRUE (midi.writeTo (out, 1));
        return file;
    };

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence lead, empty;
    lead.addEvent (juce::MidiMessage::textMetaEvent (3, "Lead"), 0);
    lead.addEvent (juce::MidiMessage::programChange (2, 41), 0);
    lead.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90), 0);
    lead.addEvent (juce::MidiMessage::noteOff (2, 60), 480);
    lead.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 70), 480);
    lead.addEvent (juce::MidiMessage::noteOn (2, 67, (juce::uint8) 0), 500);  // a note-off in disguise
    lead.addEvent (juce::MidiMessage::noteOff (2, 64), 1440);
    lead.updateMatchedPairs();
    empty.addEvent (juce::MidiMessage::textMetaEvent (3, "Empty"), 0);
    midi.addTrack (lead);
    midi.addTrack (empty);
    const auto file = writeMidi ("song.mid", midi);

    EXPECT_EQ (summarizeMidiFile (file),
               "MIDI FILE: song.mid\nformat=1 tracks=2 ppq=480 tempo=120.0\n"
               "TRACK 1 name=\"Lead\" channel=2 program=41 notes=2\nn 0 60 90 480\nn 480 64 70 960\n"
               "TRACK 2 name=\"Empty\" channel=0 program=-1 notes=0\n");

    // A note struck again before its note-off ends at the new strike; one never released lasts 0;
    // the same pitch on another channel is a note of its own.
    juce::MidiFile restruck;
    restruck.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence keys;
    keys.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80), 0);
    keys.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 50), 10);
    keys.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 81), 100);
    keys.addEvent (juce::MidiMessage::noteOff (1, 60), 300);
    keys.addEvent (juce::MidiMessage::noteOff (1, 60), 400);
    keys.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 82), 500);
    keys.addEvent (juce::MidiMessage::noteOff (2, 60), 700);
    restruck.addTrack (keys);
    EXPECT_TRUE (summarizeMidiFile (writeMidi ("restruck.mid", restruck))
                     .endsWith ("notes=4\nn 0 60 80 100\nn 10 60 50 690\nn 100 60 81 200\nn 500 62 82 0\n"))
        << summarizeMidiFile (writeMidi ("restruck.mid", restruck));

    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (600000), 0);  // 100 BPM
    juce::MidiFile withTempo;
    withTempo.setTicksPerQuarterNote (96);
    withTempo.addTrack (conductor);
    EXPECT_TRUE (summarizeMidiFile (writeMidi ("tempo.mid", withTempo)).contains ("format=1 tracks=1 ppq=96 tempo=100.0\n"));

    juce::MidiFile smpte;
    smpte.setSmpteTimeFormat (25, 40);
    smpte.addTrack (empty);
    EXPECT_TRUE (summarizeMidiFile (writeMidi ("smpte.mid", smpte)).contains (" ppq=smpte tempo=120.0\n"));

    folder.getChildFile ("notes.txt").replaceWithText ("not a MIDI file");
    EXPECT_EQ (summarizeMidiFile (folder.getChildFile ("notes.txt")), "");
    EXPECT_EQ (summarizeMidiFile (folder.getChildFile ("missing.mid")), "");
    folder.deleteRecursively();
}
