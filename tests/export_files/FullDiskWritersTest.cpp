#include "ExportFilesSupport.h"

#include "export/AudioFileWriters.h"
#include "export/MidiFileExport.h"
#include "model/ProjectManager.h"
#include "score/MusicXmlReader.h"
#include "score/ScoreDocument.h"
#include "score/ScoreFileWriters.h"
#include "score/ScorePage.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora::test;

namespace
{
constexpr rlim_t fileSizeLimit = 2048;

// One writer of a user's file: writes target, false with the reason on failure.
using FileWriter = std::function<bool (const juce::File& target, juce::String& reason)>;

struct ChildOutcome
{
    bool exitedNormally = false;
    bool written = false;
    juce::String reason;
};

// Runs the writer in a forked child whose files may not grow past fileSizeLimit bytes, as on a
// full disk (a write past it stores part of the bytes, the next one fails), and reports what the
// writer returned.
ChildOutcome writeInChildWithFullDisk (const FileWriter& writer, const juce::File& target)
{
    int pipeEnds[2];
    if (::pipe (pipeEnds) != 0)
        return {};
    std::fflush (nullptr);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (pipeEnds[0]);
        ::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { fileSizeLimit, fileSizeLimit };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        juce::String reason;
        const auto written = writer (target, reason);
        const auto report = juce::String (written ? "1" : "0") + reason;
        (void) ::write (pipeEnds[1], report.toRawUTF8(), report.getNumBytesAsUTF8());
        ::_exit (0);
    }
    ::close (pipeEnds[1]);
    juce::MemoryOutputStream report;
    char buffer[512];
    for (ssize_t n; (n = ::read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
        report.write (buffer, (size_t) n);
    ::close (pipeEnds[0]);
    int status = 0;
    ::waitpid (child, &status, 0);

    ChildOutcome outcome;
    outcome.exitedNormally = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    const auto text = report.toString();
    outcome.written = text.startsWith ("1");
    outcome.reason = text.substring (1);
    return outcome;
}

FileWriter audioWriter (AudioExportFormat format, double seconds)
{
    return [format, seconds] (const juce::File& target, juce::String& reason)
    {
        const auto buffer = sineBuffer (seconds, 48000.0, 440.0, -6.0f);
        return writeAudioFileAtomically (buffer, target, formatSettings (format, 48000.0, 24, 128), {}, 0.0, 1.0, &reason);
    };
}

MusicProject manyNotes()
{
    auto song = emptySong (2);
    for (int i = 0; i < 600; ++i)
        addNote (song.tracks[(size_t) (i % 2)], i * 120, 100, 40 + i % 40);
    return song;
}

Score::Document longScore()
{
    juce::String measures;
    for (int m = 1; m <= 40; ++m)
    {
        measures << "<measure number=\"" << m << "\">";
        if (m == 1)
            measures << "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>";
        for (int n = 0; n < 4; ++n)
            measures << "<note><pitch><step>" << juce::String::charToString ((juce::juce_wchar) ('C' + n)) << "</step><octave>4</octave></pitch>"
                     << "<duration>1</duration><type>quarter</type></note>";
        measures << "</measure>";
    }
    Score::Document document;
    const auto read = MusicXmlReader::read ("<score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Flute</part-name>"
                                            "</score-part></part-list><part id=\"P1\">" + measures + "</part></score-partwise>",
                                            document);
    EXPECT_TRUE (read.wasOk()) << read.getErrorMessage();
    return document;
}

std::vector<Score::Page> drawnPages()
{
    Score::Page page;
    for (int i = 0; i < 300; ++i)
    {
        Score::PageItem item;
        item.path.addRectangle (20.0f + (float) (i % 20) * 25.0f, 20.0f + (float) (i / 20) * 50.0f, 20.0f, 3.0f);
        page.items.push_back (std::move (item));
    }
    return { page };
}

bool saveProject (const juce::File& target, juce::String& reason)
{
    MusicProject live;
    ProjectManager manager;
    manager.chooseSaveFile = [] (const juce::File&) { return juce::File(); }; // a save-as is cancelled
    if (! manager.openProjectFile (live, target, false))
    {
        reason = "the old project could not be opened: " + manager.lastError;
        return false;
    }
    for (int i = 0; i < 40; ++i)
        live.tracks.emplace_back();
    const auto saved = manager.save (live);
    reason = manager.lastError;
    return saved;
}

int entriesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
         + folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*");
}
} // namespace

// Every writer of a user's file, over an existing file on a disk that fills up: false with a
// reason, the old file byte for byte, and no temporary file beside it.
TEST_F (ExportFilesTest, WritersOnAFullDiskKeepTheOldFile)
{
    const juce::String sampleData = "Audio writer failed while writing sample data.";
    const auto score = longScore();
    const auto pages = drawnPages();
    const struct
    {
        const char* name;
        FileWriter writer;
        juce::String expected; // the whole reason, or its start when it ends with ": "; empty: any reason
    } cases[] {
        // 0.1 s of WAV is written in its final flush only; AIFF's second is cut off midway.
        { "song.wav", audioWriter (AudioExportFormat::Wav, 0.1), sampleData },
        { "song.aiff", audioWriter (AudioExportFormat::Aiff, 1.0), sampleData },
        { "song.flac", audioWriter (AudioExportFormat::Flac, 0.5), sampleData },
        { "song.ogg", audioWriter (AudioExportFormat::Ogg, 1.0), sampleData },
        { "song.mp3", audioWriter (AudioExportFormat::Mp3, 1.0), {} },
        { "song.m4a", audioWriter (AudioExportFormat::M4a, 1.0), {} },
        { "song.mid", [] (const juce::File& target, juce::String& reason) { return exportProjectMidiFile (manyNotes(), target, &reason); },
          "Failed while writing MIDI data." },
        { "score.pdf", [&pages] (const juce::File& target, juce::String& reason) { return writeScorePdfFile (pages, "Full", target, reason); },
          std::strerror (EFBIG) },
        { "score.musicxml", [&score] (const juce::File& target, juce::String& reason) { return writeScoreMusicXmlFile (score, target, reason); },
          std::strerror (EFBIG) },
        { "song.vlmx", saveProject, "Could not write project file:\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto caseFolder = folder.getChildFile (juce::File::createLegalFileName (c.name) + "-case");
        ASSERT_TRUE (caseFolder.createDirectory());

        // Without a limit the writer succeeds with more than the limit's bytes.
        const auto roomy = caseFolder.getChildFile ("roomy").getChildFile (c.name);
        ASSERT_TRUE (roomy.getParentDirectory().createDirectory());
        if (juce::String (c.name).endsWith (".vlmx"))
            ASSERT_TRUE (roomy.replaceWithText (MusicProject().toJsonText()));
        juce::String reason;
        ASSERT_TRUE (c.writer (roomy, reason)) << reason;
        ASSERT_GT (roomy.getSize(), (juce::int64) fileSizeLimit);

        const auto target = caseFolder.getChildFile ("full").getChildFile (c.name);
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.replaceWithText (juce::String (c.name).endsWith (".vlmx") ? MusicProject().toJsonText()
                                                                                        : juce::String ("the previous export\n")));
        juce::MemoryBlock before;
        ASSERT_TRUE (target.loadFileAsData (before));

        const auto outcome = writeInChildWithFullDisk (c.writer, target);
        ASSERT_TRUE (outcome.exitedNormally);
        EXPECT_FALSE (outcome.written);
        EXPECT_TRUE (outcome.reason.isNotEmpty());
        if (c.expected.endsWith (": ") || c.expected.endsWith ("\n"))
            EXPECT_TRUE (outcome.reason.startsWith (c.expected)) << outcome.reason;
        else if (c.expected.isNotEmpty())
            EXPECT_EQ (outcome.reason, c.expected);

        juce::MemoryBlock after;
        ASSERT_TRUE (target.loadFileAsData (after));
        EXPECT_TRUE (after == before) << "the old file changed";
        EXPECT_EQ (entriesIn (target.getParentDirectory()), 1) << "a temporary file was left";
    }
}
