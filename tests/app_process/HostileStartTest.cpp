// Starts of the real program after a killed save and with songs that point at hostile audio files.
#include "HostileAudioFiles.h"
#include "ProgramRuns.h"
#include "TestAppData.h"

#include "model/AtomicFile.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hostile_start
{
using Clock = std::chrono::steady_clock;
using velmora::test::startVelmora;

bool waitFor (const std::function<bool()>& condition, int timeoutMs) { return velmora::test::waitFor (condition, timeoutMs, 20); }

// The log's first "Project load total ms: " line, or empty while no load has ended.
juce::String loadLine (const juce::File& appData)
{
    const auto text = appData.getChildFile ("velmora.log").loadFileAsString();
    if (! text.contains ("Project load total ms: "))
        return {};
    return text.fromFirstOccurrenceOf ("Project load total ms: ", false, false).upToFirstOccurrenceOf ("\n", false, false).trimEnd();
}

// SIGTERM, then the time until the program has ended (SIGKILL after 10 s: -1).
double terminateAndTime (pid_t pid, int& status)
{
    ::kill (pid, SIGTERM);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds (10);
    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (Clock::now() > end)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return -1.0;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// The peak resident memory of a running process in MB (VmHWM), or -1.
double peakMemoryMb (pid_t pid)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("VmHWM:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.isEmpty() ? -1.0 : line.trim().getDoubleValue() / 1024.0;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

// A one-track song whose only audio clip, one bar long, plays `audio`.
bool writeSongWithOneAudioClip (const juce::File& song, const juce::File& audio, const juce::String& clipName)
{
    MusicProject project;
    Track track;
    track.id = "a";
    track.name = "Audio";
    track.role = "audio";
    track.instrument.kind = "audio";
    AudioClip clip;
    clip.id = "c";
    clip.name = clipName;
    clip.filePath = audio.getFullPathName();
    clip.lengthTick = 4 * project.ppq;
    track.audioClips.push_back (clip);
    project.tracks.push_back (std::move (track));
    return writeTextFileAtomically (song, project.toJsonText());
}

} // namespace hostile_start

using namespace hostile_start;

// Saves of a 20 MB song killed in their write window (content written, before the rename; and at
// random moments of the write) leave temporary files; the next start of the program with that song
// removes them, and the song is one of the versions saved.
TEST (HostileStart, KilledSavesLeaveNoTemporaryFileAfterTheNextStart)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto songFolder = scratch.folder().getChildFile ("songs");
    ASSERT_TRUE (songFolder.createDirectory());
    const auto song = songFolder.getChildFile ("song.vlmx");

    MusicProject project;
    Track track;
    track.id = "t";
    MidiClip clip;
    clip.id = "c";
    clip.lengthTick = 1 << 20;
    std::vector<Note> notes;
    for (int i = 0; i < 200000; ++i)
    {
        Note n;
        n.id = juce::String::toHexString (i).paddedLeft ('0', 32);
        n.pitch = 40 + i % 40;
        n.startTick = i * 4;
        n.durationTick = 3;
        notes.push_back (n);
    }
    clip.notes = SharedChunks<Note> (std::move (notes));
    track.clips.push_back (std::move (clip));
    project.tracks.push_back (std::move (track));
    const auto text = project.toJsonText();
    ASSERT_GE (text.getNumBytesAsUTF8(), 20u * 1000 * 1000) << "the save is of 20 MB";
    ASSERT_TRUE (writeTextFileAtomically (song, text));

    juce::Random random (7);
    for (int round = 0; round < 25; ++round)
    {
        int ready[2];
        ASSERT_EQ (::pipe (ready), 0);
        // Even rounds stop in the write window proper (written and synced, not renamed); odd ones
        // at a random moment while the content is being written.
        const bool inWindow = round % 2 == 0;
        std::fflush (nullptr);
        const pid_t saver = ::fork();
        if (saver == 0)
        {
            ::close (ready[0]);
            if (inWindow)
                setAtomicWriteHookForTesting ([fd = ready[1]] (const juce::File&)
                {
                    (void) ::write (fd, "w", 1);
                    for (;;)
                        ::pause();
                    return true;
                });
            else
                (void) ::write (ready[1], "s", 1);
            writeTextFileAtomically (song, text);
            ::_exit (0);
        }
        ::close (ready[1]);
        char byte = 0;
        ASSERT_EQ (::read (ready[0], &byte, 1), 1);
        ::close (ready[0]);
        if (! inWindow)
            std::this_thread::sleep_for (std::chrono::milliseconds (5 + random.nextInt (40)));
        ::kill (saver, SIGKILL);
        ::waitpid (saver, nullptr, 0);
    }

    const auto leftovers = namesIn (songFolder);
    // Each save removes what the killed one before it left; the last kill (in the window) leaves one.
    ASSERT_EQ (leftovers.size(), 2) << leftovers.joinIntoString (" ");
    ASSERT_TRUE (leftovers[0].startsWith (".velmora-")) << leftovers[0];

    const pid_t editor = startVelmora ({ song.getFullPathName().toStdString() }, appData);
    ASSERT_GT (editor, 0);
    EXPECT_TRUE (waitFor ([&] { return loadLine (appData).isNotEmpty(); }, 30000));
    int status = 0;
    terminateAndTime (editor, status);

    EXPECT_TRUE (loadLine (appData).endsWith ("(applied)")) << loadLine (appData);
    EXPECT_EQ (namesIn (songFolder), juce::StringArray ("song.vlmx"));
    EXPECT_EQ (song.loadFileAsString(), text);
}

// Songs pointing at audio files whose headers lie (a WAV stating a huge length over no whole frame,
// 8-bit mono and 16-bit stereo; a WAV stating 1000 channels; a FLAC whose stream header states
// 2^36 - 1 frames): the song opens within 5 s with the clip's error in the log, the program stays under
// 300 MB and a SIGTERM ends it within 2 s. One start per form.
TEST (HostileStart, SongsWithLyingAudioFilesOpenWithAClipError)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    struct Form
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* fileName;
    };
    const std::vector<Form> forms {
        { "8-bit mono stating a huge length", velmora::test::wavBytes (1, 8, 0xfffffff0u, 0), "mono8.wav" },
        { "16-bit stereo stating a huge length", velmora::test::wavBytes (2, 16, 0xfffffff0u, 3), "stereo16.wav" },
        { "1000 channels", velmora::test::wavBytes (1000, 16, 0x7ffffff0u, 64), "channels.wav" },
        { "FLAC stating 2^36 - 1 frames", velmora::test::flacBytes (1000, (1ull << 36) - 1), "total.flac" },
    };

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        velmora::test::ScopedAppData scratch;
        const auto appData = scratch.folder().getChildFile ("appdata");
        const auto audio = scratch.folder().getChildFile (form.fileName);
        ASSERT_TRUE (audio.replaceWithData (form.bytes.getData(), form.bytes.getSize()));

        const auto song = scratch.folder().getChildFile ("song.vlmx");
        ASSERT_TRUE (writeSongWithOneAudioClip (song, audio, "lying"));

        const auto started = Clock::now();
        const pid_t editor = startVelmora ({ song.getFullPathName().toStdString() }, appData);
        ASSERT_GT (editor, 0);
        const auto clipError = "[Audio] Cannot read audio file " + audio.getFileName() + ": ";
        const auto log = appData.getChildFile ("velmora.log");
        const bool reported = waitFor ([&] { return log.loadFileAsString().contains (clipError); }, 5000);
        const auto openSeconds = std::chrono::duration<double> (Clock::now() - started).count();
        EXPECT_TRUE (reported) << log.loadFileAsString();
        EXPECT_TRUE (waitFor ([&] { return loadLine (appData).isNotEmpty(); }, 5000));
        EXPECT_TRUE (loadLine (appData).endsWith ("(applied)")) << loadLine (appData);
        EXPECT_LT (openSeconds, 5.0);

        std::this_thread::sleep_for (std::chrono::milliseconds (500)); // the editor settles with the song
        const auto peak = peakMemoryMb (editor);
        int status = 0;
        const auto quitSeconds = terminateAndTime (editor, status);
        EXPECT_GT (peak, 0.0);
        EXPECT_LT (peak, 300.0);
        EXPECT_GE (quitSeconds, 0.0) << "SIGTERM was not honoured (killed after 10 s)";
        EXPECT_LT (quitSeconds, 2.0);
        std::cout << form.name << ": opened with the clip error in " << openSeconds << " s, peak " << peak
                  << " MB, ended " << quitSeconds << " s after SIGTERM" << std::endl;
    }
}

// Writes a valid file of tones over faint noise, in blocks.
void writeTones (juce::AudioFormat& format, const juce::File& file, double rate, int channels, int frames)
{
    constexpr int block = 1 << 16;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    juce::AudioBuffer<float> buffer (channels, block);
    juce::Random random (7);
    for (int done = 0; done < frames; done += block)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin ((float) (done + i) * 0.01f * (float) (ch + 1))
                                             + (random.nextFloat() - 0.5f) * 0.002f);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, std::min (block, frames - done)));
    }
}

// A song whose audio clip points at a large valid file: SIGTERM 0.3 s into its slow step stops the
// step, and the program ends within 2 s through its own quit. Either the decode (a FLAC of 8 channels, 5 minutes at
// 48 kHz: about 120 MB, several seconds to decode) or the resampling to the device's rate after a
// quick decode (a stereo WAV of 10 minutes at 8 kHz, a rate no device here runs at: seconds of
// windowed-sinc work).
TEST (HostileStart, SigtermDuringTheDecodeOfALargeAudioFileEndsTheProgram)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    struct Case
    {
        const char* name;
        const char* fileName;
        double rate;
        int channels;
        int seconds;
        const char* slowStep; // the log line that starts it
    };
    const Case cases[] {
        { "decode", "large.flac", 48000.0, 8, 300, "[Audio] Decoding audio file large.flac" },
        { "resampling to another rate", "long.wav", 8000.0, 2, 600, "[Audio] Resampling audio file long.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        velmora::test::ScopedAppData scratch;
        const auto appData = scratch.folder().getChildFile ("appdata");
        const auto audio = scratch.folder().getChildFile (c.fileName);
        juce::FlacAudioFormat flac;
        juce::WavAudioFormat wav;
        juce::AudioFormat& format = audio.hasFileExtension ("flac") ? static_cast<juce::AudioFormat&> (flac) : wav;
        ASSERT_NO_FATAL_FAILURE (writeTones (format, audio, c.rate, c.channels, (int) c.rate * c.seconds));

        const auto song = scratch.folder().getChildFile ("song.vlmx");
        ASSERT_TRUE (writeSongWithOneAudioClip (song, audio, "large"));

        const pid_t editor = startVelmora ({ song.getFullPathName().toStdString() }, appData);
        ASSERT_GT (editor, 0);
        const auto log = appData.getChildFile ("velmora.log");
        const bool started = waitFor ([&] { return log.loadFileAsString().contains (c.slowStep); }, 20000);
        EXPECT_TRUE (started) << log.loadFileAsString();
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        // Still at it: the song's load has not ended.
        EXPECT_TRUE (loadLine (appData).isEmpty()) << loadLine (appData);

        int status = 0;
        const auto quitSeconds = terminateAndTime (editor, status);
        EXPECT_GE (quitSeconds, 0.0) << "SIGTERM was not honoured (killed after 10 s)";
        EXPECT_LT (quitSeconds, 2.0);
        // The message loop took the quit up: the step stopped. (When the loop is held up, the signal
        // watchdog ends the process 1 s after the signal without this line.)
        EXPECT_TRUE (log.loadFileAsString().contains ("Quit during a load or processor rebuild")) << log.loadFileAsString();
        EXPECT_FALSE (log.loadFileAsString().contains ("Cannot read audio file " + juce::String (c.fileName)))
            << "a stopped load is no clip error";
        std::cout << c.name << ": ended " << quitSeconds << " s after SIGTERM 0.3 s into it" << std::endl;
    }
}

// Songs whose audio clip is a WAV with a metadata chunk that crashed or hung JUCE's readers (deep
// iXML, deep axml, an iXML instruction followed by text, a 60-byte file whose LIST states 2 GB and
// holds "adtl"), and the shallow iXML of a field recorder: the song opens with its clip decoded in
// under 2 s, at the start that opens it and at the next plain start, which resumes it.
TEST (HostileStart, SongsWithMetadataChunksInTheirAudioOpenAtEveryStart)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto forms = velmora::test::hostileMetadataForms();
    forms.push_back ({ "field recorder's shallow iXML", "field.wav", velmora::test::fieldRecorderWav (1000), 1000 });
    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        velmora::test::ScopedAppData scratch;
        const auto appData = scratch.folder().getChildFile ("appdata");
        const auto audio = scratch.folder().getChildFile (form.fileName);
        ASSERT_TRUE (audio.replaceWithData (form.bytes.getData(), form.bytes.getSize()));
        const auto song = scratch.folder().getChildFile ("song.vlmx");
        ASSERT_TRUE (writeSongWithOneAudioClip (song, audio, "metadata"));
        const auto log = appData.getChildFile ("velmora.log");

        for (const bool resumed : { false, true })
        {
            SCOPED_TRACE (resumed ? "the next plain start" : "the start with the song");
            log.deleteFile();
            const pid_t editor = startVelmora (resumed ? std::vector<std::string> {} : std::vector<std::string> { song.getFullPathName().toStdString() },
                                               appData);
            ASSERT_GT (editor, 0);
            const auto decoding = "[Audio] Decoding audio file " + audio.getFileName();
            // The file's rate is 44.1 kHz, the device's 48 kHz: decoded samples are resampled.
            const auto decoded = "[Audio] Resampling audio file " + audio.getFileName();
            int status = 0;
            bool ended = false;
            const bool loaded = waitFor ([&]
            {
                ended = ended || ::waitpid (editor, &status, WNOHANG) == editor;
                return ended || (log.loadFileAsString().contains (decoding) && loadLine (appData).isNotEmpty());
            }, 20000);
            const auto text = log.loadFileAsString();
            EXPECT_FALSE (ended) << "the program ended (status " << status << ")\n" << text;
            EXPECT_TRUE (loaded && text.contains (decoding)) << text;
            EXPECT_TRUE (text.contains (decoded)) << text;
            EXPECT_TRUE (loadLine (appData).endsWith ("(applied)")) << loadLine (appData);
            EXPECT_LT (loadLine (appData).getIntValue(), 2000) << loadLine (appData);
            EXPECT_FALSE (text.contains ("Cannot read audio file")) << text;
            if (ended)
                break;
            const auto quitSeconds = terminateAndTime (editor, status);
            EXPECT_GE (quitSeconds, 0.0) << "SIGTERM was not honoured (killed after 10 s)";
            EXPECT_TRUE (WIFEXITED (status)) << "status " << status;
            std::cout << form.name << (resumed ? ", resumed: " : ", opened: ") << loadLine (appData) << std::endl;
        }
    }
}

// A FIFO, a device node and a folder named as opening-song records (as a stray tool or a user may
// leave them in the application data): the program starts as usual, says in its log what it
// skipped, leaves them where they are and ends cleanly.
TEST (HostileStart, OpeningSongRecordsThatAreNoRegularFilesDoNotStopTheStart)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    ASSERT_TRUE (appData.createDirectory());
    struct Odd
    {
        const char* name;
        const char* kind;
    };
    const Odd odds[] = { { "opening-song-4000001.marker", "a FIFO" },
                         { "opening-song-4000002.marker", "a device node" },
                         { "opening-song-4000003.marker", "a folder" } };
    const auto path = [&appData] (const Odd& odd) { return appData.getChildFile (odd.name).getFullPathName(); };
    ASSERT_EQ (::mkfifo (path (odds[0]).toRawUTF8(), 0600), 0);
    struct stat zero {};
    ASSERT_EQ (::stat ("/dev/zero", &zero), 0);
    // A device like /dev/zero (it never ends when read); a link to it where no device may be made.
    ASSERT_TRUE (::mknod (path (odds[1]).toRawUTF8(), S_IFCHR | 0600, zero.st_rdev) == 0
                 || ::symlink ("/dev/zero", path (odds[1]).toRawUTF8()) == 0);
    ASSERT_TRUE (appData.getChildFile (odds[2].name).getChildFile ("inside").create().wasOk());

    const auto log = appData.getChildFile ("velmora.log");
    const pid_t editor = startVelmora ({}, appData);
    ASSERT_GT (editor, 0);
    const bool shown = waitFor ([&] { return log.loadFileAsString().contains ("Window shown"); }, 60000);
    const auto seen = log.loadFileAsString();
    int status = 0;
    EXPECT_GE (terminateAndTime (editor, status), 0.0) << seen;
    EXPECT_TRUE (shown) << "start-up did not go on: " << seen;
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    for (const auto& odd : odds)
    {
        SCOPED_TRACE (odd.name);
        EXPECT_TRUE (seen.contains ("Session: skipped " + path (odd) + ": it is " + odd.kind + ", not an opening-song record;"))
            << seen;
        struct stat info {};
        EXPECT_EQ (::lstat (path (odd).toRawUTF8(), &info), 0); // left where it is
    }
}
