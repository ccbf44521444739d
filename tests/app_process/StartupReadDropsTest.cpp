// Files dragged through the X server onto the real program's window while it reads the song it
// starts with, before any window manager runs: the window shows the empty song of the start
// meanwhile, and the files wait for the read.
#include "FileManagerDrag.h"
#include "FourNoteMidi.h"
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "core/SettingsFile.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

namespace startup_read_drops
{
using velmora::test::runQuietly;

// The id of the viewable window whose title starts with the text; 0 when there is none.
unsigned long windowTitled (const std::string& title)
{
    const auto id = juce::String (velmora::test::commandOutput ("xdotool search --onlyvisible --name '^" + title + "'")).upToFirstOccurrenceOf ("\n", false, false).trim();
    return id.isEmpty() ? 0 : (unsigned long) id.getLargeIntValue();
}

// Half an hour of MP3 (ten seconds encoded once, repeated frame for frame): its read outlasts the
// start and two drags on a fast machine too.
bool writeLongMp3 (const juce::File& file, const juce::File& scratch)
{
    const auto piece = scratch.getChildFile ("piece.mp3");
    if (! runQuietly ("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=220:duration=10 -ac 2 -ar 44100 -b:a 64k "
               "-write_xing 0 -id3v2_version 0 '" + piece.getFullPathName().toStdString() + "'"))
        return false;
    juce::MemoryBlock frames;
    if (! piece.loadFileAsData (frames) || frames.getSize() == 0)
        return false;
    file.deleteFile();
    juce::FileOutputStream out (file);
    for (int i = 0; i < 180 && out.openedOk(); ++i)
        out.write (frames.getData(), frames.getSize());
    out.flush();
    return out.getStatus().wasOk();
}

// Two seconds of a stereo WAV at 44.1 kHz.
bool writeWav (const juce::File& file)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    juce::AudioBuffer<float> block (2, 2 * 44100);
    for (int i = 0; i < block.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, i, 0.25f * (float) std::sin (i * 2.0 * juce::MathConstants<double>::pi * 330.0 / 44100.0));
    return writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
}

// The status line (the window's bottom 24 pixels) as the screen shows it.
std::vector<unsigned long> statusLine (juce::Rectangle<int> window)
{
    return velmora::test::screenPixels (window.getX(), window.getBottom() - 24, window.getWidth(), 24);
}

// The song (two tracks, the first holding half an hour of MP3) given on the command line, and the
// same song resumed as the last one of the recent list. A WAV, then a MIDI file, dragged onto the
// clip area during the read: the status line changes while the overlay is up; when the read ends
// the WAV lands on the song's first track (the selected one) and the MIDI file's import asks its
// question (answered Cancel), which it asks only once a song is there. Ctrl+S then saves the song
// with the dropped clip.
TEST (StartupReadDrops, FilesDroppedDuringTheStartUpReadLandWhenItEnds)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    for (const char* tool : { "xdotool", "xwininfo", "ffmpeg" })
        if (! runQuietly (std::string ("command -v ") + tool))
            GTEST_SKIP() << tool << " is not installed";

    velmora::test::ScopedAppData scratch;
    const auto longFile = scratch.folder().getChildFile ("half-hour.mp3");
    const auto wav = scratch.folder().getChildFile ("dropped.wav");
    const auto midi = scratch.folder().getChildFile ("dropped.mid");
    ASSERT_TRUE (writeLongMp3 (longFile, scratch.folder()));
    ASSERT_TRUE (writeWav (wav));
    ASSERT_TRUE (velmora::test::writeFourNoteMidi (midi));

    struct Start
    {
        const char* name;
        bool onCommandLine;
    };
    for (const auto& start : { Start { "command line", true }, Start { "resumed", false } })
    {
        SCOPED_TRACE (start.name);
        const auto appData = scratch.folder().getChildFile (juce::String ("appdata-") + (start.onCommandLine ? "argument" : "resume"));
        const auto songFile = scratch.folder().getChildFile (juce::String ("song-") + (start.onCommandLine ? "argument" : "resume") + ".vlmx");
        ASSERT_TRUE (appData.createDirectory());
        MusicProject song;
        song.tracks.clear();
        for (int i = 0; i < 2; ++i)
        {
            Track track;
            track.id = "track" + juce::String (i);
            track.name = "Audio " + juce::String (i + 1);
            track.role = "audio";
            track.instrument.kind = "audio";
            track.instrument.preset = "Audio";
            if (i == 0)
            {
                AudioClip clip;
                clip.id = "long";
                clip.name = "half-hour";
                clip.filePath = longFile.getFullPathName();
                clip.lengthTick = 4 * 1920;
                track.audioClips.push_back (clip);
            }
            song.tracks.push_back (std::move (track));
        }
        song.normaliseTabs();
        // A leading space, which the program's save never writes: the file is saved once it is gone.
        ASSERT_TRUE (songFile.replaceWithText (" " + song.toJsonText()));
        {
            const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
            SettingsFile settings;
            settings.setValue ("ui.language", "English");
            settings.setValue ("project.autoResumeExplicit", ! start.onCommandLine);
            settings.saveIfNeeded();
        }
        if (! start.onCommandLine)
            ASSERT_TRUE (appData.getChildFile ("recent-files.json").replaceWithText (juce::JSON::toString (juce::Array<juce::var> { songFile.getFullPathName() })));

        // A start with other arguments resumes nothing: the resumed song's start has none.
        std::vector<std::string> args;
        if (start.onCommandLine)
            args = { "--ui-size=1400x900", songFile.getFullPathName().toStdString() };
        const pid_t program = velmora::test::startVelmora (args, appData);
        ASSERT_GT (program, 0);
        const auto log = appData.getChildFile ("velmora.log");
        const auto logText = [&] { return log.loadFileAsString(); };
        const auto stop = [program]
        {
            ::kill (program, SIGKILL);
            ::waitpid (program, nullptr, 0);
        };
        const auto readEnded = [&] { return logText().contains ("Project load total ms: "); };

        unsigned long window = 0;
        const bool reading = velmora::test::waitFor ([&]
                                                     {
                                                         window = windowTitled ("Velmora");
                                                         return window != 0 && logText().contains ("Decoding audio file half-hour.mp3");
                                                     },
                                                     30000);
        if (! reading || readEnded())
        {
            stop();
            FAIL() << (reading ? "the read ended before the drops: it tests nothing" : "the song's read did not start") << "\n" << logText();
        }
        // The overlay fades in over the window (250 ms, then 150 ms) before the status line is read.
        std::this_thread::sleep_for (std::chrono::milliseconds (700));
        const auto at = velmora::test::screenBoundsOf (std::to_string (window));
        ASSERT_FALSE (at.isEmpty());
        const auto before = statusLine (at);

        std::string failure;
        for (const auto& file : { wav, midi })
        {
            // In the clip area: right of the inspector, below the toolbar and the ruler.
            velmora::test::FileManagerDrag drag (window, at.getPosition() + juce::Point<int> (at.getWidth() * 4 / 7, 300), { file.getFullPathName() });
            velmora::test::waitFor ([&] { return drag.finished.load(); }, 35000);
            if (! drag.failure.empty() || ! drag.dataSent)
                failure = file.getFileName().toStdString() + ": " + (drag.failure.empty() ? "the window never asked for the files" : drag.failure);
        }
        if (! failure.empty())
        {
            stop();
            FAIL() << failure;
        }
        const bool said = velmora::test::waitFor ([&] { return statusLine (at) != before; }, 3000);
        const bool stillReading = ! readEnded();
        velmora::test::saveScreen (juce::String ("drops-wait-for-the-start-up-read-") + (start.onCommandLine ? "argument" : "resume") + ".png");
        EXPECT_TRUE (said) << "the status line did not change";
        EXPECT_TRUE (stillReading) << "the read ended before the drops were answered: it tested little";

        // The read's end, then the MIDI file's question.
        unsigned long question = 0;
        const bool asked = velmora::test::waitFor ([&] { return (question = windowTitled ("Import MIDI")) != 0; }, 60000);
        EXPECT_TRUE (asked) << "the MIDI file's question never came\n" << logText().getLastCharacters (2000);
        EXPECT_TRUE (readEnded()) << "the question came before the song";
        if (asked)
        {
            runQuietly ("xdotool windowfocus --sync " + std::to_string (question) + " key Escape");
            EXPECT_TRUE (velmora::test::waitFor ([] { return windowTitled ("Import MIDI") == 0; }, 5000)) << "the question stayed";
        }

        std::unique_ptr<MusicProject> saved;
        velmora::test::waitFor ([&]
                                {
                                    runQuietly ("xdotool windowfocus --sync " + std::to_string (window) + " key ctrl+s");
                                    return velmora::test::waitFor ([&]
                                                                   {
                                                                       const auto text = songFile.loadFileAsString();
                                                                       if (text.isEmpty() || text.startsWithChar (' '))
                                                                           return false;
                                                                       saved = std::make_unique<MusicProject>();
                                                                       return saved->loadFromJsonText (text);
                                                                   },
                                                                   3000);
                                },
                                20000);
        const bool alive = ::waitpid (program, nullptr, WNOHANG) == 0;
        stop();
        ASSERT_TRUE (alive) << "the program ended\n" << logText().getLastCharacters (2000);
        ASSERT_NE (saved, nullptr) << "Ctrl+S saved nothing\n" << logText().getLastCharacters (2000);
        ASSERT_EQ (saved->tracks.size(), 2u);
        std::vector<juce::String> firstTrack;
        for (const auto& clip : saved->tracks[0].audioClips)
            firstTrack.push_back (juce::File (clip.filePath).getFileName());
        EXPECT_EQ (firstTrack, (std::vector<juce::String> { "half-hour.mp3", "dropped.wav" })) << "the WAV did not land on the first track";
        EXPECT_TRUE (saved->tracks[1].audioClips.empty());
        for (const auto& clip : saved->tracks[0].audioClips)
            if (clip.filePath == wav.getFullPathName())
                EXPECT_EQ (clip.sourceLengthSamples, 2 * 44100) << "the dropped file was not read whole";
    }
}
} // namespace startup_read_drops
