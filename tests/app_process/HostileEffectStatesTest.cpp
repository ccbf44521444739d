// Starts of the real program with a song whose insert effects (on a track and on the master) carry
// hostile saved states, and the start after one that ended while opening that song.
#include "ProgramRuns.h"
#include "TestAppData.h"

#include "core/AppData.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hostile_effects
{
using Clock = std::chrono::steady_clock;
using velmora::test::waitFor;

// Starts the program (no arguments but the song, when given).
pid_t startVelmora (const juce::File& appData, const juce::File& song)
{
    return velmora::test::startVelmora (song == juce::File() ? std::vector<std::string>() : std::vector<std::string> { song.getFullPathName().toStdString() }, appData);
}

// SIGTERM; the exit status, or -1 when it had not ended 10 s later (then it is killed).
int terminate (pid_t pid)
{
    ::kill (pid, SIGTERM);
    int status = 0;
    if (waitFor ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }, 10000))
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    return -1;
}

// The host's saved state of a VST3 plug-in whose component state is `component`.
juce::MemoryBlock hostState (const juce::String& component)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")
        ->addTextElement (juce::MemoryBlock (component.toRawUTF8(), component.getNumBytesAsUTF8()).toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// JUCE's binary XML form around `text` as it stands: "VC2!", the size with the closing zero, the text.
juce::MemoryBlock binaryXml (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

FxSlot slot (const juce::File& bundle, const juce::MemoryBlock& state)
{
    FxSlot s;
    s.pluginId = bundle.getFullPathName();
    s.pluginName = bundle.getFileNameWithoutExtension();
    s.state = state;
    return s;
}

// An application data folder whose settings name the given plug-in folders.
juce::File appDataWithPluginFolders (const juce::File& scratch, const juce::StringArray& folders)
{
    const auto appData = scratch.getChildFile ("appdata");
    EXPECT_TRUE (appData.createDirectory());
    const auto appDataText = appData.getFullPathName().toStdString();
    velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
    juce::PropertiesFile settings (createSettingsFileOptions());
    settings.setValue ("plugins.vstFolders", folders.joinIntoString (";"));
    EXPECT_TRUE (settings.saveIfNeeded());
    return appData;
}

const juce::String loadEndLine = "Project load total ms: ";
const juce::String droppedLine = "TrackProcessor: FX preparation/restoration failed - disabling slot: Saved settings could not be applied";

// Starts the program on the song, waits for its load to end (and the failure messages to be
// posted), ends it with SIGTERM (which must end it cleanly) and gives the log of that run.
juce::String openOnce (const juce::File& appData, const juce::File& song)
{
    const auto log = appData.getChildFile ("velmora.log");
    log.deleteFile();
    const pid_t editor = startVelmora (appData, song);
    EXPECT_GT (editor, 0);
    const bool ended = waitFor ([&] { return log.loadFileAsString().contains (loadEndLine); }, 60000);
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    const auto seen = log.loadFileAsString();
    EXPECT_EQ (terminate (editor), 0) << seen;
    EXPECT_TRUE (ended) << seen;
    return seen;
}

// The program's own figure for the load, in ms; -1 without one.
double loadMs (const juce::String& seen)
{
    if (! seen.contains (loadEndLine))
        return -1.0;
    return seen.fromFirstOccurrenceOf (loadEndLine, false, false).getDoubleValue();
}

// The plug-ins whose calls the last run tried in copies (its plug-in activity log's "trying in a
// copy first: ..." lines).
juce::String triedInCopies (const juce::File& appData)
{
    juce::StringArray lines, tried;
    lines.addLines (appData.getChildFile ("plugin-activity.log").loadFileAsString());
    for (const auto& line : lines)
        if (line.contains ("trying in a copy first: "))
            tried.add (line.fromFirstOccurrenceOf ("trying in a copy first: ", false, false));
    return tried.joinIntoString ("\n");
}

int count (const juce::String& text, const juce::String& part)
{
    int n = 0;
    for (auto at = text.indexOf (part); at >= 0; at = text.indexOf (at + part.length(), part))
        ++n;
    return n;
}

// One song whose track chain and master chain each hold an effect whose state faults inside free(),
// one with binary XML nested 100,000 deep and one with a processing instruction followed by text,
// besides an effect with a plain state; a second track's effect waits in its restore for a thread
// of its own, which a copy lacks: the song opens with each hostile effect switched off and a
// message, and the waiting one restored. Then a third track's effect whose restore never returns,
// in a copy or here: the start that hangs in it is killed; the next plain start offers the song
// instead of opening it again, and the start after that opens it with that state refused and the
// cached pass of the plain state, which the ended load used, tried again.
TEST (HostileEffectStates, ASongWithHostileEffectStatesOpensAndAStartThatEndedWhileOpeningItIsNotRepeated)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto gain = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Gain.vst3");
    const auto faulting = juce::File (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In Malloc.vst3");
    const auto blocking = juce::File (VELMORA_BLOCK_IN_RESTORE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Block In Restore.vst3");
    for (const auto& bundle : { gain, faulting, blocking })
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    const auto appData = appDataWithPluginFolders (scratch.folder(), { gain.getParentDirectory().getFullPathName(),
                                                                       faulting.getParentDirectory().getFullPathName(),
                                                                       blocking.getParentDirectory().getFullPathName() });

    juce::String deep;
    for (int level = 0; level < 100000; ++level)
        deep << "<a>";
    const auto hostileChain = [&]
    {
        return std::vector<FxSlot> { slot (faulting, hostState ("fault-in-free")),
                                     slot (gain, binaryXml (deep)),
                                     slot (gain, binaryXml ("<?pi x?>text<VST3PluginState/>")) };
    };

    MusicProject song;
    Track hostile;
    hostile.id = "hostile";
    hostile.name = "Hostile";
    hostile.fxChain = hostileChain();
    hostile.fxChain.push_back (slot (gain, hostState ("plain")));
    song.tracks.push_back (hostile);
    Track waiting;
    waiting.id = "waiting";
    waiting.name = "Waiting";
    waiting.fxChain = { slot (blocking, hostState ("block")) };
    song.tracks.push_back (waiting);
    song.masterFxChain = hostileChain();
    const auto songFile = scratch.folder().getChildFile ("hostile.vlmx");
    ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));

    const auto log = appData.getChildFile ("velmora.log");
    const auto loadEnded = [&] { return log.loadFileAsString().contains (loadEndLine); };
    const juce::String waitedLine = "PluginHost: state restore of 'Velmora Test Block In Restore' timed out in a copy";

    // The first start opens it: six hostile states are dropped; the waiting one is restored here.
    {
        const auto seen = openOnce (appData, songFile);
        EXPECT_TRUE (seen.fromFirstOccurrenceOf (loadEndLine, false, false)
                         .upToFirstOccurrenceOf ("\n", false, false).trimEnd().endsWith ("(applied)"))
            << seen;
        EXPECT_EQ (count (seen, droppedLine), 6) << seen;
        EXPECT_EQ (count (seen, waitedLine), 1) << seen;
        EXPECT_EQ (count (seen, "state restoration faulted"), 2) << seen; // the two fault-in-free states
        // The user reads it: the track's message (the master's slots are in the log only).
        EXPECT_EQ (count (seen, "Plugin failure: "), 1) << seen;
        EXPECT_TRUE (seen.contains ("An effect loaded, but its saved settings could not be applied, so it is switched off.")) << seen;
        EXPECT_TRUE (triedInCopies (appData).contains ("'Velmora Test Gain'")) << seen;
    }

    // A start that ends while opening the song (killed while a restore never returns here)...
    Track hanging;
    hanging.id = "hanging";
    hanging.name = "Hanging";
    hanging.fxChain = { slot (blocking, hostState ("hang")) };
    song.tracks.push_back (hanging);
    ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));
    {
        log.deleteFile();
        const pid_t editor = startVelmora (appData, songFile);
        ASSERT_GT (editor, 0);
        EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (waitedLine); }, 30000)) << log.loadFileAsString();
        std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        const auto seen = log.loadFileAsString();
        EXPECT_FALSE (loadEnded()) << seen;
        EXPECT_EQ (count (seen, waitedLine), 1) << seen; // the waiting state's time-out was remembered
        EXPECT_FALSE (triedInCopies (appData).contains ("'Velmora Test Gain'")) << seen; // its pass too
    }

    // ...makes the next plain start offer the song rather than open it, and say why.
    {
        log.deleteFile();
        const pid_t editor = startVelmora (appData, {});
        ASSERT_GT (editor, 0);
        const juce::String offered = "Startup: not resuming " + songFile.getFullPathName() + ": the last session ended while opening "
                                     + songFile.getFullPathName() + ".";
        EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (offered); }, 30000)) << log.loadFileAsString();
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        const auto seen = log.loadFileAsString();
        EXPECT_EQ (terminate (editor), 0) << seen;
        EXPECT_FALSE (seen.contains (loadEndLine)) << seen;
    }

    // The start after that resumes it: the state that never returned here is refused with the
    // message, and the states the ended load used are tried in copies again.
    {
        const auto seen = openOnce (appData, {});
        EXPECT_FALSE (seen.contains ("Startup: not resuming")) << seen;
        EXPECT_EQ (count (seen, droppedLine), 7) << seen;
        EXPECT_EQ (count (seen, "PluginHost: state restore of 'Velmora Test Block In Restore' is refused: it began in an earlier "
                                "session that ended while opening a song, and never ended."),
                   1)
            << seen;
        EXPECT_EQ (count (seen, "Plugin failure: "), 2) << seen;
        const auto tried = triedInCopies (appData);
        EXPECT_TRUE (tried.contains ("'Velmora Test Gain'")) << seen;
        EXPECT_EQ (count (tried, "'Velmora Test Block In Restore'"), 1) << seen; // the waiting one; not the refused one
    }
}

// A plug-in library replaced by another build of the same size and date (as reproducible builds
// ship them): the state that passed with the harmless build is tried again with the faulting one,
// and the slot is switched off with the message instead of the program crashing in free().
TEST (HostileEffectStates, AStatePassedWithOneBuildIsTriedAgainWithAnotherOfTheSameSizeAndDate)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto plugins = scratch.folder().getChildFile ("plugins");
    const auto original = juce::File (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In Malloc.vst3");
    const auto bundle = plugins.getChildFile (original.getFileName());
    ASSERT_TRUE (plugins.createDirectory());
    ASSERT_TRUE (original.copyDirectoryTo (bundle));
    const auto binaries = bundle.findChildFiles (juce::File::findFiles, true, "*.so");
    ASSERT_EQ (binaries.size(), 1);
    const auto library = binaries[0];

    // The harmless build, brought to the same size (bytes past an ELF file's end are never loaded).
    juce::MemoryBlock faultingBuild, harmlessBuild;
    ASSERT_TRUE (library.loadFileAsData (faultingBuild));
    const auto harmless = juce::File (VELMORA_HARMLESS_FREE_FIXTURE_VST3_DIR).getChildFile (original.getFileName())
                              .getChildFile (library.getRelativePathFrom (bundle));
    ASSERT_TRUE (harmless.loadFileAsData (harmlessBuild));
    ASSERT_NE (harmlessBuild, faultingBuild);
    const auto size = std::max (faultingBuild.getSize(), harmlessBuild.getSize());
    for (auto* build : { &faultingBuild, &harmlessBuild })
        build->ensureSize (size, true);
    const auto fixedDate = juce::Time (2000, 0, 1, 0, 0);
    const auto putBuild = [&] (const juce::MemoryBlock& build)
    {
        ASSERT_TRUE (library.replaceWithData (build.getData(), build.getSize()));
        ASSERT_TRUE (library.setLastModificationTime (fixedDate));
    };

    const auto appData = appDataWithPluginFolders (scratch.folder(), { plugins.getFullPathName() });
    MusicProject song;
    Track track;
    track.id = "freeing";
    track.name = "Freeing";
    track.fxChain = { slot (bundle, hostState ("fault-in-free")) };
    song.tracks.push_back (track);
    const auto songFile = scratch.folder().getChildFile ("freeing.vlmx");
    ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));

    putBuild (harmlessBuild);
    const auto first = openOnce (appData, songFile);
    EXPECT_EQ (count (first, droppedLine), 0) << first;
    EXPECT_TRUE (triedInCopies (appData).contains ("'Velmora Test Fault In Malloc'")) << first;

    putBuild (faultingBuild);
    EXPECT_EQ (library.getSize(), (juce::int64) harmlessBuild.getSize());
    const auto second = openOnce (appData, songFile);
    EXPECT_TRUE (triedInCopies (appData).contains ("'Velmora Test Fault In Malloc'")) << second;
    EXPECT_EQ (count (second, droppedLine), 1) << second;
    EXPECT_EQ (count (second, "Plugin failure: "), 1) << second;
}

// A plug-in whose bundle changes while songs open: the fault-in-free fixture with a loop that
// appends to a log inside its bundle every 5 ms, and (separately) with a 9 MB file of its bundle
// touched every 5 ms, through two opens of the song and a plain start that resumes it. Each start
// switches the slot off with the message and ends cleanly, and none leaves a crash record: the
// verdict of the state's trial is found by the key the trial ran under, whatever the files did
// since.
TEST (HostileEffectStates, AFaultingStateStaysOutOfTheProgramWhileAFileOfItsBundleChanges)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    struct Case
    {
        const char* name;
        std::function<void (const juce::File& resources)> prepare, change;
    };
    const Case cases[] = {
        { "a log inside the bundle appended to",
          [] (const juce::File&) {},
          [] (const juce::File& resources) { resources.getChildFile ("usage.log").appendText ("restore\n", false, false, "\n"); } },
        { "a 9 MB file of the bundle touched",
          [] (const juce::File& resources)
          {
              juce::MemoryBlock samples (9 * 1024 * 1024, true);
              ASSERT_TRUE (resources.getChildFile ("samples.bin").replaceWithData (samples.getData(), samples.getSize()));
          },
          [] (const juce::File& resources)
          {
              const auto path = resources.getChildFile ("samples.bin").getFullPathName();
              ::utimensat (AT_FDCWD, path.toRawUTF8(), nullptr, 0);
          } },
    };

    for (const auto& change : cases)
    {
        SCOPED_TRACE (change.name);
        velmora::test::ScopedAppData scratch;
        const auto original = juce::File (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In Malloc.vst3");
        const auto plugins = scratch.folder().getChildFile ("plugins");
        const auto bundle = plugins.getChildFile (original.getFileName());
        ASSERT_TRUE (plugins.createDirectory());
        ASSERT_TRUE (original.copyDirectoryTo (bundle));
        const auto resources = bundle.getChildFile ("Contents/Resources");
        ASSERT_TRUE (resources.createDirectory());
        change.prepare (resources);

        const auto appData = appDataWithPluginFolders (scratch.folder(), { plugins.getFullPathName() });
        MusicProject song;
        Track track;
        track.id = "freeing";
        track.name = "Freeing";
        track.fxChain = { slot (bundle, hostState ("fault-in-free")) };
        song.tracks.push_back (track);
        const auto songFile = scratch.folder().getChildFile ("freeing.vlmx");
        ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));

        std::atomic<bool> stop { false };
        std::thread changer ([&]
        {
            while (! stop)
            {
                change.change (resources);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
        for (const auto& start : { songFile, songFile, juce::File() })
        {
            SCOPED_TRACE (start == juce::File() ? "a plain start" : "an open of the song");
            const auto seen = openOnce (appData, start);
            EXPECT_FALSE (seen.contains ("Startup: not resuming")) << seen;
            EXPECT_EQ (count (seen, droppedLine), 1) << seen;
            EXPECT_EQ (count (seen, "Plugin failure: "), 1) << seen;
            EXPECT_TRUE (seen.contains ("An effect loaded, but its saved settings could not be applied, so it is switched off.")) << seen;
            EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists()) << seen;
        }
        stop = true;
        changer.join();
    }
}

// Eight inserts whose restores wait for loader threads of their own: the song opens with every
// state restored and nothing called a fault, the first time within 8 s and at later starts within
// 2 s (the time-outs are remembered).
TEST (HostileEffectStates, EightInsertsThatWaitForTheirOwnThreadsOpenQuicklyWithEveryStateRestored)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto blocking = juce::File (VELMORA_BLOCK_IN_RESTORE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Block In Restore.vst3");
    ASSERT_TRUE (blocking.isDirectory());
    const auto appData = appDataWithPluginFolders (scratch.folder(), { blocking.getParentDirectory().getFullPathName() });
    MusicProject song;
    Track track;
    track.id = "loading";
    track.name = "Loading";
    for (int i = 0; i < 8; ++i)
        track.fxChain.push_back (slot (blocking, hostState ("block 0." + juce::String (9 - i))));
    song.tracks.push_back (track);
    const auto songFile = scratch.folder().getChildFile ("loading.vlmx");
    ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));

    const auto first = openOnce (appData, songFile);
    EXPECT_GE (loadMs (first), 0.0) << first;
    EXPECT_LT (loadMs (first), 8000.0) << first;
    EXPECT_EQ (count (first, "PluginHost: state restore of 'Velmora Test Block In Restore' timed out in a copy"), 8) << first;
    EXPECT_EQ (count (first, droppedLine), 0) << first;
    EXPECT_FALSE (first.containsIgnoreCase ("faulted")) << first;

    // Later starts wait for no copy. Their open overlaps the program's own start-up, which a busy
    // machine slows: the better of two starts is measured.
    double nextMs = -1.0;
    for (int start = 0; start < 2; ++start)
    {
        const auto next = openOnce (appData, songFile);
        EXPECT_GE (loadMs (next), 0.0) << next;
        EXPECT_TRUE (triedInCopies (appData).isEmpty()) << next;
        EXPECT_EQ (count (next, droppedLine), 0) << next;
        EXPECT_FALSE (next.containsIgnoreCase ("faulted")) << next;
        nextMs = nextMs < 0.0 ? loadMs (next) : std::min (nextMs, loadMs (next));
    }
    EXPECT_LT (nextMs, 2000.0);
    std::cout << "eight waiting inserts: first open " << loadMs (first) << " ms, next " << nextMs << " ms" << std::endl;
}

// Runs the program's saved-song audio run on the song (in the scratch folder as its working folder
// and HOME, with the live pipeline and no master processing) and gives the peak of its first
// track's audio; -1 when the run failed or wrote no audio.
float renderedPeak (const juce::File& scratch, const juce::File& appData, const juce::File& song)
{
    const auto output = scratch.getChildFile ("docs/project-home-smoke/saved-track-0-pipeline-dry.wav");
    output.deleteFile();
    const auto folder = scratch.getFullPathName().toStdString(), songText = song.getFullPathName().toStdString();
    const pid_t run = velmora::test::startVelmora ({ "--saved-project-audio-smoke" }, appData,
                                                   { { "HOME", folder.c_str() },
                                                     { "VELMORA_AUDIO_TEST_PROJECT", songText.c_str() },
                                                     { "VELMORA_AUDIO_TEST_PIPELINE", "1" },
                                                     { "VELMORA_AUDIO_TEST_BYPASS_MASTER", "1" },
                                                     { "VELMORA_AUDIO_TEST_JUCE", nullptr },
                                                     { "VELMORA_AUDIO_TEST_TRACK", nullptr },
                                                     { "VELMORA_AUDIO_TRACE_DIR", nullptr } },
                                                   scratch);
    if (run <= 0)
        return -1.0f;
    int status = 0;
    if (! waitFor ([&] { return ::waitpid (run, &status, WNOHANG) == run; }, 120000))
    {
        ::kill (run, SIGKILL);
        ::waitpid (run, nullptr, 0);
        return -1.0f;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (output), true));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return -1.0f;
    juce::Range<float> levels[2];
    reader->readMaxLevels (0, reader->lengthInSamples, levels, 2);
    return std::max ({ -levels[0].getStart(), levels[0].getEnd(), -levels[1].getStart(), levels[1].getEnd() });
}

// The eight inserts heard: the tone fixture's track through eight of them plays at the product of
// their states' gains, against the same track through eight restored at gain 1.
TEST (HostileEffectStates, EightInsertsThatWaitForTheirOwnThreadsAreHeardWithTheirRestoredStates)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto blocking = juce::File (VELMORA_BLOCK_IN_RESTORE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Block In Restore.vst3");
    const auto tone = juce::File (VELMORA_TONE_FIXTURE_BUNDLE);
    ASSERT_TRUE (blocking.isDirectory());
    ASSERT_TRUE (tone.isDirectory());
    const auto appData = appDataWithPluginFolders (scratch.folder(), { blocking.getParentDirectory().getFullPathName(),
                                                                       tone.getParentDirectory().getFullPathName() });
    MusicProject song;
    ASSERT_TRUE (song.loadFromJsonText (juce::File (VELMORA_FIXTURE_TONE_SONG).loadFileAsString()));
    ASSERT_FALSE (song.tracks.empty());
    song.tracks.resize (1);

    const float gains[] = { 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.75f, 0.85f, 0.95f };
    float product = 1.0f;
    for (const auto gain : gains)
        product *= gain;
    const auto songWith = [&] (bool unity)
    {
        auto copy = song;
        copy.tracks[0].fxChain.clear();
        for (const auto gain : gains)
            copy.tracks[0].fxChain.push_back (slot (blocking, hostState ("block " + juce::String (unity ? 1.0f : gain))));
        const auto file = scratch.folder().getChildFile (unity ? "unity.vlmx" : "gains.vlmx");
        EXPECT_TRUE (file.replaceWithText (copy.toJsonText()));
        return file;
    };

    const auto unity = renderedPeak (scratch.folder(), appData, songWith (true));
    const auto reduced = renderedPeak (scratch.folder(), appData, songWith (false));
    ASSERT_GT (unity, 0.01f);
    ASSERT_GE (reduced, 0.0f);
    EXPECT_NEAR (reduced / unity, product, product * 0.02f) << "unity peak " << unity << ", reduced peak " << reduced;
}
} // namespace hostile_effects
