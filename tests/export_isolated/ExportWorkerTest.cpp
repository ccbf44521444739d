// The export worker thread, and export file names.

#include "IsolatedExportSupport.h"

#include "export/ExportFileName.h"
#include "export/ExportWorker.h"

using namespace velmora::test;

namespace
{
using Clock = std::chrono::steady_clock;

struct Sample
{
    double progress = 0.0;
    bool finished = false, mixExists = false, stemsExist = false;
};

// Polls the worker as the dialog does (progress without a lock, the rest under resultLock) until it
// finishes; every poll is kept.
std::vector<Sample> pollUntilFinished (ExportWorker& worker, const juce::File& mix, const juce::File& stems, int limitMs = 120000)
{
    std::vector<Sample> samples;
    const auto deadline = Clock::now() + std::chrono::milliseconds (limitMs);
    for (;;)
    {
        Sample s;
        // Files first: a file seen here existed no later than the progress read after it.
        s.mixExists = mix.existsAsFile();
        s.stemsExist = stems.isDirectory();
        s.progress = worker.progress.load();
        {
            const juce::ScopedLock lock (worker.resultLock);
            s.finished = worker.finished;
        }
        samples.push_back (s);
        if (s.finished || Clock::now() > deadline)
            return samples;
        juce::Thread::sleep (5);
    }
}

class ExportWorkerTest : public IsolatedExportTest
{
protected:
    std::unique_ptr<ExportWorker> startWorker (bool midi, MusicProject song, const juce::File& output, AudioExportSettings settings,
                                               PluginDescriptionList plugins = {})
    {
        auto worker = std::make_unique<ExportWorker> (midi, std::move (song), output, settings, std::move (plugins));
        EXPECT_EQ (worker->getThreadName(), "ExportWorker");
        worker->startThread();
        return worker;
    }
};

TEST_F (ExportWorkerTest, StemsFollowTheMixInTheSecondPartOfTheProgress)
{
    auto settings = exportSettings();
    settings.stems = true;
    const auto mix = out.getChildFile ("Song.wav");
    const auto stems = out.getChildFile ("Song_stems");

    // Long enough (30 s) that the polls see each render under way.
    auto song = oneNoteSong (2);
    for (auto& track : song.tracks)
    {
        track.clips.front().lengthTick = 60 * 480;
        for (int beat = 1; beat < 60; ++beat)
            addNote (track, beat * 480, 240, 60 + beat % 12);
    }
    auto worker = startWorker (false, std::move (song), mix, settings);
    const auto samples = pollUntilFinished (*worker, mix, stems);
    ASSERT_TRUE (samples.back().finished);

    {
        const juce::ScopedLock lock (worker->resultLock);
        EXPECT_TRUE (worker->succeeded) << worker->resultMessage;
        EXPECT_EQ (worker->resultMessage, "");
    }
    EXPECT_TRUE (mix.existsAsFile());
    EXPECT_EQ (stems.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 2);

    bool sawMixPart = false, sawStemsPart = false;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto& s = samples[i];
        EXPECT_TRUE (! s.stemsExist || s.mixExists) << "stems before the mix at poll " << i;
        EXPECT_TRUE (! s.stemsExist || s.progress >= 0.7 - 1.0e-9) << "stems folder at progress " << s.progress;
        EXPECT_TRUE (s.mixExists || s.progress <= 0.7 + 1.0e-9) << "progress " << s.progress << " before the mix file";
        EXPECT_TRUE (! s.finished || s.progress == 1.0);
        if (i > 0)
            EXPECT_GE (s.progress, samples[i - 1].progress);
        sawMixPart |= s.progress > 0.0 && s.progress < 0.7;
        sawStemsPart |= s.progress > 0.7 && s.progress < 1.0;
    }
    EXPECT_TRUE (sawMixPart);
    EXPECT_TRUE (sawStemsPart);
    EXPECT_TRUE (workspaces().isEmpty());
}

TEST_F (ExportWorkerTest, AFailedMixStopsBeforeTheStems)
{
    // The mix's child is killed by its instrument; a stems run would have made the folder first.
    const auto killer = describeFixtureBundle ("Velmora Test Kill In Audio");
    auto settings = exportSettings();
    settings.stems = true;
    const auto mix = out.getChildFile ("Song.wav");
    const auto stems = out.getChildFile ("Song_stems");

    auto worker = startWorker (false, fixtureInstrumentSong (killer), mix, settings, listOf (killer));
    const auto samples = pollUntilFinished (*worker, mix, stems);
    ASSERT_TRUE (samples.back().finished);

    const juce::ScopedLock lock (worker->resultLock);
    EXPECT_FALSE (worker->succeeded);
    EXPECT_EQ (worker->resultMessage, crashText());
    EXPECT_EQ (worker->progress.load(), 1.0);
    EXPECT_FALSE (stems.exists());
    EXPECT_FALSE (mix.exists());
}

TEST_F (ExportWorkerTest, MidiExportRunsInThisProcess)
{
    const auto file = out.getChildFile ("Song.mid");
    auto worker = startWorker (true, oneNoteSong(), file, exportSettings());
    ASSERT_TRUE (pollUntilFinished (*worker, file, {}).back().finished);

    const juce::ScopedLock lock (worker->resultLock);
    EXPECT_TRUE (worker->succeeded) << worker->resultMessage;
    EXPECT_EQ (worker->progress.load(), 1.0);
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    EXPECT_GE (midi.getNumTracks(), 2);
}

TEST_F (ExportWorkerTest, CancelAndThreadExitEndAHangingExport)
{
    const auto hang = describeFixtureBundle ("Velmora Test Hang In Audio");

    for (const bool byThreadExit : { false, true })
    {
        SCOPED_TRACE (byThreadExit ? "thread asked to exit" : "cancel flag");
        const auto output = out.getChildFile (byThreadExit ? "B.wav" : "A.wav");
        auto worker = startWorker (false, fixtureInstrumentSong (hang), output, exportSettings(), listOf (hang));

        // Wait for the child to be running, then stop it.
        int child = 0;
        const auto deadline = Clock::now() + std::chrono::seconds (30);
        while (child == 0 && Clock::now() < deadline)
        {
            if (const auto found = workspaces(); found.size() == 1)
                if (const auto pids = processesWithArgument (found[0].getFullPathName()); pids.size() == 1)
                    child = pids[0];
            juce::Thread::sleep (20);
        }
        ASSERT_GT (child, 0);
        juce::Thread::sleep (1500); // into the instrument's hanging block

        const auto stopAt = Clock::now();
        if (byThreadExit)
            worker->signalThreadShouldExit();
        else
            worker->cancelRequested = true;
        const auto samples = pollUntilFinished (*worker, output, {}, 10000);
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - stopAt).count();

        ASSERT_TRUE (samples.back().finished);
        EXPECT_LT (tookMs, 6000);
        {
            const juce::ScopedLock lock (worker->resultLock);
            EXPECT_FALSE (worker->succeeded);
            EXPECT_EQ (worker->resultMessage, "Cancelled.");
        }
        // The group was killed; members that outlived their parent are reaped by init a moment later.
        const auto reapBy = Clock::now() + std::chrono::seconds (3);
        while (::kill (-child, 0) == 0 && Clock::now() < reapBy)
            juce::Thread::sleep (20);
        errno = 0;
        EXPECT_EQ (::kill (-child, 0), -1);
        EXPECT_EQ (errno, ESRCH);
        EXPECT_TRUE (workspaces().isEmpty());
        EXPECT_FALSE (output.exists());
    }
}

TEST (ExportFileName, NamesBecomeUsableFileNames)
{
    const auto previous = setCurrentUiLanguage (UiLanguage::English);
    const std::pair<const char*, const char*> cases[] = {
        { "  a:b  c ", "a_b c" },
        { "   ", "Untitled" },
        { "", "Untitled" },
        { "A/B", "A_B" },
        { "a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h" },
        { "x\ty\rz\nw", "x_y_z_w" },
        { "one     two", "one two" },
        { "Song: Intro / Verse", "Song_ Intro _ Verse" },
        { "Café ♪", "Café ♪" },
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ (sanitiseExportFileName (juce::String::fromUTF8 (in)), juce::String::fromUTF8 (expected)) << in;
    setCurrentUiLanguage (previous);
}
} // namespace
