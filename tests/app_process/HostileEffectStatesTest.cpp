// Starts of the real program with a song whose insert effects (on a track and on the master) carry
// hostile saved states, and the start after one that ended while opening that song.
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "core/AppData.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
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

using velmora::test::exitStatusWithin;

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

// folder/<name in lower case>.vlmx: a song of one track, `name`, whose one insert is the bundle's
// plug-in with the component state `component`.
juce::File writeOneInsertSong (const juce::File& folder, const juce::String& name, const juce::File& bundle, const juce::String& component)
{
    MusicProject song;
    Track track;
    track.id = name.toLowerCase();
    track.name = name;
    track.fxChain = { slot (bundle, hostState (component)) };
    song.tracks.push_back (track);
    const auto file = folder.getChildFile (name.toLowerCase() + ".vlmx");
    EXPECT_TRUE (file.replaceWithText (song.toJsonText()));
    return file;
}

// A copy of the bundle in the plug-in folder (made when missing), with a Contents/Resources folder;
// a file that is no folder when that failed.
juce::File copyOfBundle (const juce::File& original, const juce::File& plugins)
{
    const auto bundle = plugins.getChildFile (original.getFileName());
    const bool made = plugins.createDirectory() && original.copyDirectoryTo (bundle)
                      && bundle.getChildFile ("Contents/Resources").createDirectory();
    return made ? bundle : juce::File();
}

// Settings in the application data folder that name the given plug-in folders.
void writePluginFolders (const juce::File& appData, const juce::StringArray& folders)
{
    EXPECT_TRUE (appData.createDirectory());
    const auto appDataText = appData.getFullPathName().toStdString();
    velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
    juce::PropertiesFile settings (createSettingsFileOptions());
    settings.setValue ("plugins.vstFolders", folders.joinIntoString (";"));
    EXPECT_TRUE (settings.saveIfNeeded());
}

// An application data folder whose settings name the given plug-in folders.
juce::File appDataWithPluginFolders (const juce::File& scratch, const juce::StringArray& folders)
{
    const auto appData = scratch.getChildFile ("appdata");
    writePluginFolders (appData, folders);
    return appData;
}

const juce::String loadEndLine = "Project load total ms: ";
const juce::String droppedLine = "TrackProcessor: FX preparation/restoration failed - disabling slot: Saved settings could not be applied";

// Starts the program on the song (with the environment's additions), waits for its load to end
// (and the failure messages to be posted), ends it with SIGTERM (which must end it cleanly) and
// gives the log of that run.
juce::String openOnce (const juce::File& appData, const juce::File& song,
                       const std::vector<std::pair<std::string, const char*>>& environment = {})
{
    const auto log = appData.getChildFile ("velmora.log");
    log.deleteFile();
    const pid_t editor = environment.empty() ? startVelmora (appData, song)
                                             : velmora::test::startVelmora ({ song.getFullPathName().toStdString() }, appData, environment);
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

    // The start after that resumes it and hangs in the same restore again (a first cut is only
    // counted, the call tried again): killed, a second cut...
    {
        log.deleteFile();
        const pid_t editor = startVelmora (appData, {});
        ASSERT_GT (editor, 0);
        // In the restore that never returns: a call of its record that began has not ended for 2 s.
        const auto record = appData.getChildFile ("opening-song-" + juce::String (editor) + ".marker");
        const auto callRuns = [&] { const auto text = record.loadFileAsString(); return count (text, "call-began ") > count (text, "call-ended "); };
        auto since = Clock::now();
        EXPECT_TRUE (waitFor ([&] {
            if (! callRuns())
                since = Clock::now();
            return Clock::now() - since > std::chrono::seconds (2);
        }, 90000))
            << log.loadFileAsString();
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        const auto seen = log.loadFileAsString();
        EXPECT_FALSE (loadEnded()) << seen;
        EXPECT_FALSE (seen.contains ("is refused")) << seen;
    }
    // ...after which a plain start offers it again...
    {
        log.deleteFile();
        const pid_t editor = startVelmora (appData, {});
        ASSERT_GT (editor, 0);
        EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains ("Startup: not resuming"); }, 30000)) << log.loadFileAsString();
        EXPECT_EQ (terminate (editor), 0);
    }

    // ...and the start after that resumes it: the state that never returned here is refused with the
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

// A copy of the Fault In Malloc fixture's bundle in scratch/plugins, with its faulting build and
// its harmless one brought to the same size (bytes past an ELF file's end are never loaded), to be
// put in place of its library with one date.
struct TwoBuilds
{
    juce::File plugins, bundle, library;
    juce::MemoryBlock faulting, harmless;
    juce::Time date { 2000, 0, 1, 0, 0 };
    bool ready = false;

    explicit TwoBuilds (const juce::File& scratch)
    {
        plugins = scratch.getChildFile ("plugins");
        const auto original = juce::File (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In Malloc.vst3");
        bundle = plugins.getChildFile (original.getFileName());
        if (! plugins.createDirectory() || ! original.copyDirectoryTo (bundle))
            return;
        const auto binaries = bundle.findChildFiles (juce::File::findFiles, true, "*.so");
        if (binaries.size() != 1)
            return;
        library = binaries[0];
        const auto harmlessFile = juce::File (VELMORA_HARMLESS_FREE_FIXTURE_VST3_DIR).getChildFile (original.getFileName())
                                      .getChildFile (library.getRelativePathFrom (bundle));
        if (! library.loadFileAsData (faulting) || ! harmlessFile.loadFileAsData (harmless) || harmless == faulting)
            return;
        const auto size = std::max (faulting.getSize(), harmless.getSize());
        for (auto* build : { &faulting, &harmless })
            build->ensureSize (size, true);
        ready = true;
    }

    // Writes the build over the library in place, with the date.
    void put (const juce::MemoryBlock& build) const
    {
        ASSERT_TRUE (library.replaceWithData (build.getData(), build.getSize()));
        ASSERT_TRUE (library.setLastModificationTime (date));
    }

    // A song whose one track's insert is the fixture with a state that faults in free().
    juce::File writeSong (const juce::File& folder) const { return writeOneInsertSong (folder, "Freeing", bundle, "fault-in-free"); }
};

// A plug-in library replaced by another build of the same size and date (as reproducible builds
// ship them): the state that passed with the harmless build is tried again with the faulting one,
// and the slot is switched off with the message instead of the program crashing in free().
TEST (HostileEffectStates, AStatePassedWithOneBuildIsTriedAgainWithAnotherOfTheSameSizeAndDate)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const TwoBuilds builds (scratch.folder());
    ASSERT_TRUE (builds.ready);
    const auto appData = appDataWithPluginFolders (scratch.folder(), { builds.plugins.getFullPathName() });
    const auto songFile = builds.writeSong (scratch.folder());

    builds.put (builds.harmless);
    const auto first = openOnce (appData, songFile);
    EXPECT_EQ (count (first, droppedLine), 0) << first;
    EXPECT_TRUE (triedInCopies (appData).contains ("'Velmora Test Fault In Malloc'")) << first;

    builds.put (builds.faulting);
    EXPECT_EQ (builds.library.getSize(), (juce::int64) builds.harmless.getSize());
    const auto second = openOnce (appData, songFile);
    EXPECT_TRUE (triedInCopies (appData).contains ("'Velmora Test Fault In Malloc'")) << second;
    EXPECT_EQ (count (second, droppedLine), 1) << second;
    EXPECT_EQ (count (second, "Plugin failure: "), 1) << second;
}

// The faulting build installed over the loaded harmless one while the program runs (copied beside
// it, given its date, then moved over it, as installers do; the same size): the song opened again
// in that process (a second start hands it its command line) runs the loaded harmless code, which
// applies the state; the next start loads the faulting build and switches the slot off with the
// message. Nothing crashes.
TEST (HostileEffectStates, ABuildInstalledWhileTheProgramRunsGetsNoPassFromTheLoadedOne)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const TwoBuilds builds (scratch.folder());
    ASSERT_TRUE (builds.ready);
    builds.put (builds.harmless);
    const auto songFile = builds.writeSong (scratch.folder());

    // A second start hands its command line to the running program only on the per-user instance:
    // the application data of HOME, no VELMORA_APPDATA.
    const auto home = scratch.folder().getChildFile ("home"), runtime = scratch.folder().getChildFile ("run");
    ASSERT_TRUE (runtime.createDirectory());
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    const auto appData = home.getChildFile (".config/Velmora");
    writePluginFolders (appData, { builds.plugins.getFullPathName() });
    const auto homeText = home.getFullPathName().toStdString(), runtimeText = runtime.getFullPathName().toStdString();
    const std::vector<std::pair<std::string, const char*>> perUser { { "VELMORA_APPDATA", nullptr }, { "HOME", homeText.c_str() },
                                                                     { "XDG_RUNTIME_DIR", runtimeText.c_str() },
                                                                     { "XDG_CONFIG_HOME", nullptr }, { "XDG_DATA_HOME", nullptr } };
    const auto startOn = [&] (const juce::File& song)
    {
        return velmora::test::startVelmora ({ song.getFullPathName().toStdString() }, appData, perUser);
    };
    const auto log = appData.getChildFile ("velmora.log");
    const auto loads = [&] { return count (log.loadFileAsString(), loadEndLine); };
    const auto crashRecords = [&] { return appData.getChildFile ("crash-dumps").findChildFiles (juce::File::findFiles, false, "*.dmp").size(); };

    const pid_t editor = startOn (songFile);
    ASSERT_GT (editor, 0);
    ASSERT_TRUE (waitFor ([&] { return loads() == 1; }, 60000)) << log.loadFileAsString();
    EXPECT_EQ (count (log.loadFileAsString(), droppedLine), 0) << log.loadFileAsString();
    EXPECT_TRUE (triedInCopies (appData).contains ("'Velmora Test Fault In Malloc'")) << log.loadFileAsString();

    const auto staged = scratch.folder().getChildFile ("faulting.so");
    ASSERT_TRUE (staged.replaceWithData (builds.faulting.getData(), builds.faulting.getSize()));
    const auto library = builds.library.getFullPathName().quoted(), beside = (builds.library.getFullPathName() + ".new").quoted();
    const auto install = "cp " + staged.getFullPathName().quoted() + " " + beside + " && touch -r " + library + " " + beside
                         + " && mv -f " + beside + " " + library;
    const auto inodeBefore = builds.library.getFileIdentifier();
    ASSERT_EQ (std::system (install.toRawUTF8()), 0);
    EXPECT_NE (builds.library.getFileIdentifier(), inodeBefore);
    EXPECT_EQ (builds.library.getSize(), (juce::int64) builds.harmless.getSize());
    EXPECT_EQ (builds.library.getLastModificationTime(), builds.date);

    {
        SCOPED_TRACE ("the song opened again in that process");
        const pid_t second = startOn (songFile);
        ASSERT_GT (second, 0);
        EXPECT_EQ (exitStatusWithin (second, 30000), 0);
        const bool reopened = waitFor ([&] { return loads() == 2; }, 60000);
        std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        const auto seen = log.loadFileAsString();
        EXPECT_TRUE (reopened) << seen;
        EXPECT_EQ (count (seen, droppedLine), 0) << seen; // the harmless code runs here
        EXPECT_EQ (terminate (editor), 0) << seen;
    }
    {
        SCOPED_TRACE ("the next start");
        log.deleteFile();
        const pid_t next = startOn (songFile);
        ASSERT_GT (next, 0);
        const bool loaded = waitFor ([&] { return loads() == 1; }, 60000);
        std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        const auto seen = log.loadFileAsString();
        EXPECT_TRUE (loaded) << seen;
        EXPECT_EQ (terminate (next), 0) << seen;
        EXPECT_EQ (count (seen, droppedLine), 1) << seen;
        EXPECT_EQ (count (seen, "Plugin failure: "), 1) << seen;
        EXPECT_TRUE (seen.contains ("An effect loaded, but its saved settings could not be applied, so it is switched off.")) << seen;
    }
    EXPECT_EQ (crashRecords(), 0);
    EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists()) << appData.getChildFile ("velmora-crash.log").loadFileAsString();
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
        const auto plugins = scratch.folder().getChildFile ("plugins");
        const auto bundle = copyOfBundle (juce::File (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In Malloc.vst3"),
                                         plugins);
        ASSERT_TRUE (bundle.isDirectory());
        const auto resources = bundle.getChildFile ("Contents/Resources");
        change.prepare (resources);

        const auto appData = appDataWithPluginFolders (scratch.folder(), { plugins.getFullPathName() });
        const auto songFile = writeOneInsertSong (scratch.folder(), "Freeing", bundle, "fault-in-free");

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

// A folder of its own in a memory file system (/dev/shm) where there is one, else in the scratch
// folder; removed at the end. Hundreds of thousands of files are made and removed there in seconds.
struct MemoryFolder
{
    juce::File folder;

    explicit MemoryFolder (const juce::File& scratch)
    {
        struct statfs system {};
        if (::statfs ("/dev/shm", &system) == 0 && (unsigned long) system.f_type == 0x01021994ul) // tmpfs
        {
            char name[] = "/dev/shm/velmora-test-XXXXXX";
            if (::mkdtemp (name) != nullptr)
                folder = juce::File (name);
        }
        if (folder == juce::File())
        {
            folder = scratch.getChildFile ("memory");
            folder.createDirectory();
        }
    }

    ~MemoryFolder()
    {
        if (folder.isDirectory())
            std::system (("rm -rf " + folder.getFullPathName().quoted()).toRawUTF8());
    }
};

// Empty files "s000000.wav" ... in folder, as fast as the file system makes them.
bool makeEmptyFiles (const juce::File& folder, int count)
{
    const auto path = folder.getFullPathName().toStdString();
    char name[32];
    for (int i = 0; i < count; ++i)
    {
        std::snprintf (name, sizeof (name), "/s%06d.wav", i);
        const int fd = ::open ((path + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close (fd);
    }
    return true;
}

// Where `ls -U` (the file system's own order) lists name in folder: 1 for the first; 0 if not.
int unsortedListPosition (const juce::File& folder, const juce::String& name)
{
    juce::ChildProcess ls;
    if (! ls.start (juce::StringArray { "ls", "-U", folder.getFullPathName() }, juce::ChildProcess::wantStdOut))
        return 0;
    juce::StringArray lines;
    lines.addLines (ls.readAllProcessOutput());
    ls.waitForProcessToFinish (30000);
    return lines.indexOf (name) + 1;
}

// The forwarder bundle (a main library that loads its engine from a second library of the bundle)
// in a memory folder, with 250,000 empty sample files in Contents/Resources, the Fault In Malloc
// fixture's harmless build as its engine, updated to the faulting one between two opens (copied
// beside it and moved over it, as installers do). With the engine beside the main library (after
// Resources in name order, past the 200,000 entries the walk of the bundle covers), at depth 40
// (below the walk's 32 levels), as the name that `ls -U` lists last among the 250,001 in
// Resources (written in place, which keeps its place in the listing on any file system), and as
// Contents/<architecture>/libreal.so, a link to an engine installed once outside the bundle (the
// file there updated, the link unchanged), with the plug-in in the program and in its isolated
// worker (the bundle reached through a folder whose name isolates it): the pass of the cut walk
// is kept for no later start, and the open after the update tries the state again in a copy,
// switches the slot off with the message and ends cleanly, instead of restoring the state the
// harmless build passed and crashing in the new code.
TEST (HostileEffectStates, AnEngineBeyondTheWalkOfItsBundleIsTriedAgainAfterAnUpdate)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const MemoryFolder memory (scratch.folder());
    const auto plugins = memory.folder.getChildFile ("plugins");
    const auto bundle = copyOfBundle (juce::File (VELMORA_FORWARDER_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Forwarder.vst3"), plugins);
    ASSERT_TRUE (bundle.isDirectory());
    const auto libraries = bundle.findChildFiles (juce::File::findFiles, true, "*.so");
    ASSERT_EQ (libraries.size(), 1);
    const auto architecture = libraries[0].getParentDirectory();

    const auto fixture = [] (const char* folder)
    {
        const auto bundleOf = juce::File (folder).getChildFile ("Velmora Test Fault In Malloc.vst3");
        const auto found = bundleOf.findChildFiles (juce::File::findFiles, true, "*.so");
        return found.isEmpty() ? juce::File() : found[0];
    };
    const auto faulting = fixture (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR), harmless = fixture (VELMORA_HARMLESS_FREE_FIXTURE_VST3_DIR);
    ASSERT_TRUE (faulting.existsAsFile() && harmless.existsAsFile());

    // The third case's engine first, so that a file system which lists newer names first lists it last.
    const auto resources = bundle.getChildFile ("Contents/Resources");
    const auto listedLast = resources.getChildFile ("zz-engine.so");
    ASSERT_TRUE (harmless.copyFileTo (listedLast));
    const auto madeFrom = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (makeEmptyFiles (resources, 250000));
    std::cout << "250,000 sample files made in " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - madeFrom) << " ms\n";
    juce::String deepPath = "../Deep";
    for (int level = 3; level < 40; ++level)
        deepPath << "/l" << level;
    deepPath << "/engine.so";
    const auto deep = architecture.getChildFile (deepPath);
    ASSERT_TRUE (deep.getParentDirectory().createDirectory());
    const auto outside = memory.folder.getChildFile ("engines/libreal.so");
    ASSERT_TRUE (outside.getParentDirectory().createDirectory());
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), architecture.getChildFile ("libreal.so").getFullPathName().toRawUTF8()), 0);
    // The same plug-in folder under a name that the program runs its plug-ins in isolated workers for.
    const auto isolating = memory.folder.getChildFile ("Loopcloud");
    ASSERT_EQ (::symlink (plugins.getFullPathName().toRawUTF8(), isolating.getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        const char* name;
        juce::String relative; // the engine's path from the main library's folder
        juce::File engine;
        bool inPlace, isolated;
    };
    const Case cases[] = {
        { "the engine beside the main library", "engine.so", architecture.getChildFile ("engine.so"), false, false },
        { "the engine at depth 40", deepPath, deep, false, false },
        { "the engine under the name ls -U lists last", "../Resources/zz-engine.so", listedLast, true, false },
        { "the engine a link to a file outside the bundle", "libreal.so", outside, false, false },
        { "the engine a link outside, in an isolated worker", "libreal.so", outside, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto install = [&] (const juce::File& build)
        {
            const auto engine = c.engine.getFullPathName().quoted(), beside = (c.engine.getFullPathName() + ".new").quoted();
            const auto command = c.inPlace ? "cp " + build.getFullPathName().quoted() + " " + engine
                                           : "cp " + build.getFullPathName().quoted() + " " + beside + " && mv -f " + beside + " " + engine;
            ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
        };
        if (! c.inPlace)
            install (harmless);
        ASSERT_TRUE (c.engine.hasIdenticalContentTo (harmless));

        velmora::test::ScopedAppData caseScratch;
        const auto folder = c.isolated ? isolating : plugins;
        const auto appData = appDataWithPluginFolders (caseScratch.folder(), { folder.getFullPathName() });
        const auto songFile = writeOneInsertSong (caseScratch.folder(), "Freeing", folder.getChildFile (bundle.getFileName()), "fault-in-free");
        const auto relative = c.relative.toStdString();
        const std::vector<std::pair<std::string, const char*>> environment { { "VELMORA_FIXTURE_ENGINE", relative.c_str() } };

        if (c.inPlace)
            EXPECT_GT (unsortedListPosition (resources, listedLast.getFileName()), 200001);
        const auto first = openOnce (appData, songFile, environment);
        EXPECT_EQ (count (first, droppedLine), 0) << first;
        EXPECT_EQ (count (first, "Plugin worker "), 0) << first;
        // Isolated, its state is tried in a copy of its worker, never in one of the program.
        EXPECT_EQ (triedInCopies (appData).contains ("'Velmora Test Fault In Malloc'"), ! c.isolated) << first;
        // The walk of the bundle was cut: the pass is kept for this run only.
        juce::StringArray kept;
        appData.getChildFile ("plugin-state-trials.txt").readLines (kept);
        EXPECT_FALSE (std::any_of (kept.begin(), kept.end(), [] (const juce::String& line)
                                   { return line.length() == 64 && line.containsOnly ("0123456789abcdef"); }))
            << kept.joinIntoString ("\n");

        install (faulting);
        ASSERT_TRUE (c.engine.hasIdenticalContentTo (faulting));
        if (c.inPlace)
            EXPECT_GT (unsortedListPosition (resources, listedLast.getFileName()), 200001);
        appData.getChildFile ("plugin-activity.log").deleteFile();
        const auto second = openOnce (appData, songFile, environment);
        EXPECT_EQ (triedInCopies (appData).contains ("'Velmora Test Fault In Malloc'"), ! c.isolated) << second;
        EXPECT_EQ (count (second, droppedLine), 1) << second;
        EXPECT_EQ (count (second, "Plugin failure: "), 1) << second;
        EXPECT_EQ (count (second, "Plugin worker "), 0) << second; // no worker crashed or ended
        EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists()) << second;
    }
}

// A bundle whose Resources link to /proc, and to / (which holds the bundle): neither is entered,
// so the key of its state stays what it was and the second and third opens restore the state with
// the first one's pass, without a trial in a copy.
TEST (HostileEffectStates, ABundleLinkingToTheSystemsFoldersKeepsItsVerdictsFromOpenToOpen)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    for (const char* target : { "/proc", "/" })
    {
        SCOPED_TRACE (target);
        velmora::test::ScopedAppData scratch;
        const auto plugins = scratch.folder().getChildFile ("plugins");
        const auto bundle = copyOfBundle (juce::File (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In Malloc.vst3"),
                                         plugins);
        ASSERT_TRUE (bundle.isDirectory());
        const auto resources = bundle.getChildFile ("Contents/Resources");
        ASSERT_EQ (::symlink (target, resources.getChildFile ("system").getFullPathName().toRawUTF8()), 0);

        const auto appData = appDataWithPluginFolders (scratch.folder(), { plugins.getFullPathName() });
        const auto songFile = writeOneInsertSong (scratch.folder(), "Plain", bundle, "a plain state");

        for (int open = 1; open <= 3; ++open)
        {
            SCOPED_TRACE ("open " + std::to_string (open));
            appData.getChildFile ("plugin-activity.log").deleteFile();
            const auto seen = openOnce (appData, songFile);
            EXPECT_EQ (count (seen, droppedLine), 0) << seen;
            EXPECT_EQ (triedInCopies (appData).contains ("'Velmora Test Fault In Malloc'"), open == 1) << seen;
        }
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

// An application data whose scan folder holds the bundle, and a song of one track (named `name`,
// its song file the name in lower case) whose insert is that plug-in with the saved component state.
struct OneInsertSong
{
    juce::File appData, song;

    OneInsertSong (const juce::File& scratch, const juce::File& bundle, const juce::String& name, const juce::String& component)
    {
        EXPECT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        appData = appDataWithPluginFolders (scratch, { bundle.getParentDirectory().getFullPathName() });
        song = writeOneInsertSong (scratch, name, bundle, component);
    }
};

// The open of a song whose one insert restores through a loader that takes 8 s ("Block In Restore"
// with VELMORA_FIXTURE_LOADER_MS), once its trial's verdict is known.
struct SlowRestoreSong : OneInsertSong
{
    explicit SlowRestoreSong (const juce::File& scratch)
        : OneInsertSong (scratch, juce::File (VELMORA_BLOCK_IN_RESTORE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Block In Restore.vst3"),
                         "Loading", "block 0.5")
    {
    }

    // Starts the program (on the song, or a plain start) with the loader taking loaderMs.
    pid_t start (bool withSong, int loaderMs) const
    {
        const auto ms = std::to_string (loaderMs);
        return velmora::test::startVelmora (withSong ? std::vector<std::string> { song.getFullPathName().toStdString() }
                                                     : std::vector<std::string>(),
                                            appData, { { "VELMORA_FIXTURE_LOADER_MS", ms.c_str() } });
    }

    juce::File openingRecordOf (pid_t pid) const { return appData.getChildFile ("opening-song-" + juce::String (pid) + ".marker"); }

    // Waits until the program's restore runs here (its opening-song record notes the call), then
    // until 4 s after its open began (the record's birth). False when the call never began.
    bool waitUntilFourSecondsIntoTheRestore (pid_t pid) const
    {
        const auto record = openingRecordOf (pid);
        if (! waitFor ([&] { return record.existsAsFile(); }, 60000, 5))
            return false;
        const auto opened = Clock::now();
        if (! waitFor ([&] { return record.loadFileAsString().contains ("call-began "); }, 60000, 5))
            return false;
        std::this_thread::sleep_until (opened + std::chrono::seconds (4));
        return true;
    }
};

const juce::String refusedLine = "PluginHost: state restore of 'Velmora Test Block In Restore' is refused";
const juce::String notResumedLine = "Startup: not resuming ";

// A quit while a sample loader restores its state (8 s) is no crash of that restore: sent SIGTERM
// 4 s into the open (the watchdog ends the program while the restore still runs), and separately
// with its window closed 4 s into the open, the program ends with 0; each next plain start resumes
// the song, and the last one applies the state with the effect on.
TEST (HostileEffectStates, AQuitDuringASlowRestoreLeavesItToBeTriedAgainAtTheNextOpen)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const SlowRestoreSong fixture (scratch.folder());
    const auto log = fixture.appData.getChildFile ("velmora.log");
    // The copy's time-out is remembered: later opens make the call here at once.
    const auto first = openOnce (fixture.appData, fixture.song);
    ASSERT_EQ (count (first, droppedLine), 0) << first;

    velmora::test::WindowManagerStandIn windowManager;
    ASSERT_TRUE (windowManager.isConnected());
    struct Quit
    {
        const char* what;
        bool withSong, byWindow;
    };
    const Quit quits[] = { { "SIGTERM, opened from the command line", true, false },
                           { "SIGTERM again, resumed by a plain start", false, false },
                           { "window closed, resumed by a plain start", false, true } };
    for (const auto& quit : quits)
    {
        SCOPED_TRACE (quit.what);
        log.deleteFile();
        const pid_t editor = fixture.start (quit.withSong, 8000);
        ASSERT_GT (editor, 0);
        const bool restoring = fixture.waitUntilFourSecondsIntoTheRestore (editor);
        if (quit.byWindow)
        {
            const auto window = windowManager.findShownWindowOf (editor);
            EXPECT_NE (window.id, 0u);
            EXPECT_TRUE (windowManager.requestClose (window.id));
        }
        else
        {
            ::kill (editor, SIGTERM);
        }
        const auto asked = Clock::now();
        const auto status = exitStatusWithin (editor, 30000);
        const auto seen = log.loadFileAsString();
        std::cout << quit.what << ": ended " << std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - asked).count()
                  << " ms after the request" << std::endl;
        EXPECT_TRUE (restoring) << seen;
        EXPECT_EQ (status, 0) << seen;
        EXPECT_FALSE (seen.contains (notResumedLine)) << seen;
        EXPECT_FALSE (seen.contains (refusedLine)) << seen;
    }

    // The next plain start resumes the song and applies the state: the effect is on.
    const auto next = openOnce (fixture.appData, {});
    EXPECT_FALSE (next.contains (notResumedLine)) << next;
    EXPECT_TRUE (next.fromFirstOccurrenceOf (loadEndLine, false, false)
                     .upToFirstOccurrenceOf ("\n", false, false).trimEnd().endsWith ("(applied)"))
        << next;
    EXPECT_FALSE (next.contains (refusedLine)) << next;
    EXPECT_EQ (count (next, droppedLine), 0) << next;
    EXPECT_EQ (count (next, "Plugin failure: "), 0) << next;
    EXPECT_TRUE (next.contains ("Project load FX prepare/state ms: plugin=Velmora Test Block In Restore")) << next;
}

// Two programs on the same application data: a second one started while the first resumes a song
// (inside its slow restore) finds the first one's session running, not ended: it writes no report
// of an unexpected end, and after both end cleanly the crash log holds none.
TEST (HostileEffectStates, ASecondProgramStartedWhileTheFirstResumesASongReportsNoEndedSession)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const SlowRestoreSong fixture (scratch.folder());
    const auto log = fixture.appData.getChildFile ("velmora.log");
    const auto crashLog = fixture.appData.getChildFile ("velmora-crash.log");
    ASSERT_EQ (count (openOnce (fixture.appData, fixture.song), droppedLine), 0);

    const pid_t first = fixture.start (false, 8000);
    ASSERT_GT (first, 0);
    const auto record = fixture.openingRecordOf (first);
    EXPECT_TRUE (waitFor ([&] { return record.loadFileAsString().contains ("call-began "); }, 60000, 5)) << log.loadFileAsString();
    const pid_t second = fixture.start (false, 0);
    ASSERT_GT (second, 0);
    const bool saw = waitFor ([&] {
        return log.loadFileAsString().contains ("Session: another session of this program is running on the same application data");
    }, 60000);
    const auto seen = log.loadFileAsString();
    EXPECT_TRUE (saw) << seen;
    EXPECT_FALSE (crashLog.exists()) << crashLog.loadFileAsString();
    EXPECT_FALSE (seen.contains ("Previous session ended unexpectedly")) << seen;
    EXPECT_EQ (terminate (second), 0);
    EXPECT_EQ (terminate (first), 0);
    EXPECT_FALSE (crashLog.loadFileAsString().contains ("Previous session ended unexpectedly")) << crashLog.loadFileAsString();
}

// Programs started in pairs at the same moment on one application data, four pairs at a time,
// twenty pairs in all, each pair ending in either order: no start reports the other as ended, the
// marker stays while either runs, and the last to end removes it.
TEST (HostileEffectStates, ProgramsStartedTogetherNeverReportEachOtherAsEnded)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::WindowManagerStandIn windowManager;
    ASSERT_TRUE (windowManager.isConnected());
    constexpr int pairsAtATime = 4, rounds = 5;
    for (int round = 0; round < rounds; ++round)
    {
        struct Pair
        {
            std::unique_ptr<velmora::test::ScopedAppData> scratch;
            juce::File appData;
            pid_t programs[2] {};
        };
        std::vector<Pair> pairs (pairsAtATime);
        for (auto& pair : pairs)
        {
            pair.scratch = std::make_unique<velmora::test::ScopedAppData>();
            pair.appData = appDataWithPluginFolders (pair.scratch->folder(), {});
        }
        for (auto& pair : pairs)
            for (auto& program : pair.programs)
                program = velmora::test::startVelmora (std::vector<std::string>(), pair.appData);

        for (int p = 0; p < pairsAtATime; ++p)
        {
            auto& pair = pairs[(size_t) p];
            SCOPED_TRACE ("round " + std::to_string (round) + ", pair " + std::to_string (p));
            const auto marker = pair.appData.getChildFile ("session-running.marker");
            const auto crashLog = pair.appData.getChildFile ("velmora-crash.log");
            for (const auto program : pair.programs)
            {
                ASSERT_GT (program, 0);
                EXPECT_TRUE (waitFor ([&] { return windowManager.findShownWindowOf (program).id != 0; }, 60000))
                    << "no window of " << program;
            }
            EXPECT_FALSE (crashLog.loadFileAsString().contains ("Previous session ended unexpectedly")) << crashLog.loadFileAsString();
            EXPECT_TRUE (marker.existsAsFile());
            const int firstToEnd = (round + p) % 2;
            EXPECT_EQ (terminate (pair.programs[firstToEnd]), 0);
            EXPECT_TRUE (marker.existsAsFile()) << "the first to end removed the marker the other still runs under";
            EXPECT_EQ (terminate (pair.programs[1 - firstToEnd]), 0);
            EXPECT_FALSE (marker.exists());
            EXPECT_FALSE (crashLog.exists()) << crashLog.loadFileAsString();
        }
    }
}

// The session marker made a symbolic link to someone's file before a start: the program shows its
// window and quits with 0, and the file's text reaches neither the crash log nor the program's log;
// the file stays as it was, and the marker is gone after the quit.
TEST (HostileEffectStates, AMarkerThatIsALinkIsNotFollowedByAStart)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    velmora::test::WindowManagerStandIn windowManager;
    ASSERT_TRUE (windowManager.isConnected());
    const auto appData = appDataWithPluginFolders (scratch.folder(), {});
    const auto target = scratch.folder().getChildFile ("notes.txt");
    ASSERT_TRUE (target.replaceWithText ("private notes of someone else"));
    const auto notes = target.loadFileAsString();
    const auto marker = appData.getChildFile ("session-running.marker");
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), marker.getFullPathName().toRawUTF8()), 0);

    const pid_t program = startVelmora (appData, juce::File());
    ASSERT_GT (program, 0);
    const auto log = appData.getChildFile ("velmora.log");
    EXPECT_TRUE (waitFor ([&] { return windowManager.findShownWindowOf (program).id != 0; }, 60000)) << log.loadFileAsString();
    EXPECT_TRUE (marker.existsAsFile());
    EXPECT_FALSE (marker.isSymbolicLink());
    EXPECT_EQ (terminate (program), 0) << log.loadFileAsString();

    EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").loadFileAsString().contains ("private notes"))
        << appData.getChildFile ("velmora-crash.log").loadFileAsString();
    EXPECT_FALSE (log.loadFileAsString().contains ("private notes")) << log.loadFileAsString();
    EXPECT_EQ (target.loadFileAsString(), notes);
    EXPECT_FALSE (marker.exists() || marker.isSymbolicLink());
}

// A SIGSEGV sent by another process to the message thread while it restores a plug-in's state
// (inside the fixture's condition-variable wait): no fault of the plug-in's, and nothing the guard
// may return from. The program either ends with its crash record naming the call, or goes on and
// still quits within 2 s of SIGTERM.
TEST (HostileEffectStates, ASegmentationSignalSentDuringARestoreEndsWithItsRecordOrLeavesTheProgramQuittable)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const SlowRestoreSong fixture (scratch.folder());
    const auto log = fixture.appData.getChildFile ("velmora.log");
    const pid_t editor = fixture.start (true, 8000);
    ASSERT_GT (editor, 0);
    const auto record = fixture.openingRecordOf (editor);
    ASSERT_TRUE (waitFor ([&] { return record.loadFileAsString().contains ("call-began "); }, 60000, 5)) << log.loadFileAsString();
    std::this_thread::sleep_for (std::chrono::milliseconds (500)); // inside the loader's wait
    ASSERT_EQ (::syscall (SYS_tgkill, editor, editor, SIGSEGV), 0);

    int status = 0;
    if (waitFor ([&] { return ::waitpid (editor, &status, WNOHANG) == editor; }, 10000))
    {
        const auto records = fixture.appData.getChildFile ("crash-dumps").findChildFiles (juce::File::findFiles, false, "Velmora-*.dmp");
        ASSERT_EQ (records.size(), 1) << "the program ended (status " << status << ") without its crash record";
        EXPECT_TRUE (records[0].loadFileAsString().contains ("\nDuring: state restore of 'Velmora Test Block In Restore'"))
            << records[0].loadFileAsString();
        return;
    }
    ::kill (editor, SIGTERM);
    EXPECT_EQ (exitStatusWithin (editor, 2000), 0) << "the program went on but did not quit within 2 s of SIGTERM\n"
                                                      << log.loadFileAsString();
}

// A FIFO, a device node and a folder in place of the verdict store's files (plugin-state-trials.txt,
// plugin-file-hashes.txt): a song whose effect state is tried in a copy opens with the state applied,
// the log says what was skipped, and the program ends cleanly. Three starts put each kind in the
// place of each file.
TEST (HostileEffectStates, VerdictStoreFilesThatAreNoRegularFilesDoNotStopASongsOpen)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const auto gain = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Gain.vst3");
    ASSERT_TRUE (gain.isDirectory()) << gain.getFullPathName();
    struct stat zero {};
    ASSERT_EQ (::stat ("/dev/zero", &zero), 0);
    enum class Kind { fifo, device, folder };
    const auto make = [&zero] (const juce::File& file, Kind kind)
    {
        const auto path = file.getFullPathName();
        switch (kind)
        {
            case Kind::fifo: return ::mkfifo (path.toRawUTF8(), 0600) == 0;
            // A device like /dev/zero (it never ends when read); a link to it where no device may be made.
            case Kind::device: return ::mknod (path.toRawUTF8(), S_IFCHR | 0600, zero.st_rdev) == 0
                                      || ::symlink ("/dev/zero", path.toRawUTF8()) == 0;
            case Kind::folder: return file.getChildFile ("inside").create().wasOk();
        }
        return false;
    };
    const char* const names[] = { "a FIFO", "a device node", "a folder" };
    const struct
    {
        Kind trials, hashes;
    } cases[] = { { Kind::fifo, Kind::device }, { Kind::device, Kind::folder }, { Kind::folder, Kind::fifo } };

    for (const auto& odd : cases)
    {
        SCOPED_TRACE (juce::String ("trials: ") + names[(int) odd.trials] + ", hashes: " + names[(int) odd.hashes]);
        velmora::test::ScopedAppData scratch;
        const auto appData = appDataWithPluginFolders (scratch.folder(), { gain.getParentDirectory().getFullPathName() });
        const auto trials = appData.getChildFile ("plugin-state-trials.txt");
        const auto hashes = appData.getChildFile ("plugin-file-hashes.txt");
        ASSERT_TRUE (make (trials, odd.trials));
        ASSERT_TRUE (make (hashes, odd.hashes));

        MusicProject song;
        Track track;
        track.id = "plain";
        track.name = "Plain";
        track.fxChain = { slot (gain, hostState ("plain")) };
        song.tracks.push_back (track);
        const auto songFile = scratch.folder().getChildFile ("plain.vlmx");
        ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));

        const auto seen = openOnce (appData, songFile); // the load ends, and SIGTERM ends the program with 0
        EXPECT_TRUE (seen.fromFirstOccurrenceOf (loadEndLine, false, false)
                         .upToFirstOccurrenceOf ("\n", false, false).trimEnd().endsWith ("(applied)"))
            << seen;
        EXPECT_EQ (count (seen, droppedLine), 0) << seen;
        for (const auto& [file, kind] : { std::pair { trials, odd.trials }, std::pair { hashes, odd.hashes } })
            EXPECT_TRUE (seen.contains ("Session: skipped " + file.getFullPathName() + ": it is " + names[(int) kind]
                                        + ", not a record this program reads."))
                << file.getFileName() << "\n" << seen;
    }
}

// A song of one track whose insert effect, the fault-in-free fixture, is saved with the state that
// faults in the program only (VELMORA_FIXTURE_FAULT_ONLY_HERE), not in the copy that tries it.
struct FaultInFreeSong : OneInsertSong
{
    explicit FaultInFreeSong (const juce::File& scratch)
        : OneInsertSong (scratch, juce::File (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In Malloc.vst3"),
                         "Freeing", "fault-in-free")
    {
    }

    // Starts the program on the song, or a plain start.
    pid_t start (bool withSong) const
    {
        return velmora::test::startVelmora (withSong ? std::vector<std::string> { song.getFullPathName().toStdString() }
                                                     : std::vector<std::string>(),
                                            appData, { { "VELMORA_FIXTURE_FAULT_ONLY_HERE", "1" } });
    }
};

// A crash inside the restore itself (the fault-in-free fixture faulting only in the program, not in
// the copy that tried it) is refused from then on: the crash record names the call, the next plain
// start offers the song instead of opening it, and opening it switches the slot off with the
// message, without a crash.
TEST (HostileEffectStates, ACrashInsideARestoreIsNamedAndRefusedAtTheNextOpen)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const FaultInFreeSong fixture (scratch.folder());
    const auto& appData = fixture.appData;
    const auto log = appData.getChildFile ("velmora.log");
    const auto start = [&fixture] (bool withSong) { return fixture.start (withSong); };

    {
        const pid_t editor = start (true);
        ASSERT_GT (editor, 0);
        EXPECT_EQ (exitStatusWithin (editor, 60000), 128 + SIGSEGV) << log.loadFileAsString();
        const auto records = appData.getChildFile ("crash-dumps").findChildFiles (juce::File::findFiles, false, "Velmora-*.dmp");
        ASSERT_EQ (records.size(), 1);
        EXPECT_TRUE (records[0].loadFileAsString().contains ("\nDuring: state restore of 'Velmora Test Fault In Malloc'\n"))
            << records[0].loadFileAsString();
    }
    {
        log.deleteFile();
        const pid_t editor = start (false);
        ASSERT_GT (editor, 0);
        EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (notResumedLine); }, 30000)) << log.loadFileAsString();
        EXPECT_EQ (terminate (editor), 0);
    }
    for (int open = 0; open < 2; ++open)
    {
        SCOPED_TRACE (open == 0 ? "the first open after the crash" : "a later open");
        log.deleteFile();
        const pid_t editor = start (true);
        ASSERT_GT (editor, 0);
        const bool ended = waitFor ([&] { return log.loadFileAsString().contains (loadEndLine); }, 60000);
        const auto seen = log.loadFileAsString();
        EXPECT_TRUE (ended) << seen;
        EXPECT_EQ (count (seen, "PluginHost: state restore of 'Velmora Test Fault In Malloc' is refused"), 1) << seen;
        EXPECT_EQ (count (seen, droppedLine), 1) << seen;
        EXPECT_EQ (terminate (editor), 0) << seen;
    }
    EXPECT_EQ (appData.getChildFile ("crash-dumps").findChildFiles (juce::File::findFiles, false, "Velmora-*.dmp").size(), 1);
}

// Clicks the message's retry as a user does: the alert's first button, which sits at the right
// end of its row of buttons, until the log shows `retried` (or the program ended); false when it
// never did within 60 s.
bool pressRetryButton (const juce::File& log, const juce::String& retried)
{
    return waitFor ([&] {
        if (log.loadFileAsString().contains (retried))
            return true;
        juce::String geometry;
        if (auto* pipe = ::popen ("xdotool search --name 'Instrument problem' getwindowgeometry --shell 2> /dev/null", "r"))
        {
            char buffer[256];
            while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
                geometry << buffer;
            ::pclose (pipe);
        }
        const auto value = [&geometry] (const char* name)
        {
            return geometry.fromFirstOccurrenceOf (juce::String (name) + "=", false, false).getIntValue();
        };
        if (value ("WIDTH") > 0)
        {
            const auto click = "xdotool mousemove " + juce::String (value ("X") + value ("WIDTH") - 24 - 16) + " "
                               + juce::String (value ("Y") + value ("HEIGHT") - 24 - 8) + " click 1 > /dev/null 2>&1";
            [[maybe_unused]] const int clicked = std::system (click.toRawUTF8());
        }
        return false;
    }, 60000, 1000);
}

// A restore cut off twice without a crash record (the program killed while it ran, as by an
// out-of-memory kill) is refused at the third open; the message offers to try the saved settings
// again, and that retry, once asked, restores the state with the effect on, then and at later opens.
TEST (HostileEffectStates, ARestoreCutTwiceIsRefusedAndTheMessagesRetryRestoresIt)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const SlowRestoreSong fixture (scratch.folder());
    const auto log = fixture.appData.getChildFile ("velmora.log");
    ASSERT_EQ (count (openOnce (fixture.appData, fixture.song), droppedLine), 0);

    for (int cut = 1; cut <= 2; ++cut)
    {
        SCOPED_TRACE ("cut " + std::to_string (cut));
        log.deleteFile();
        const pid_t editor = fixture.start (true, 8000);
        ASSERT_GT (editor, 0);
        const auto record = fixture.openingRecordOf (editor);
        const bool began = waitFor ([&] { return record.loadFileAsString().contains ("call-began "); }, 60000, 5);
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        const auto seen = log.loadFileAsString();
        EXPECT_TRUE (began) << seen;
        EXPECT_FALSE (seen.contains (refusedLine)) << seen; // the first cut is only counted
    }

    log.deleteFile();
    const pid_t editor = fixture.start (true, 0);
    ASSERT_GT (editor, 0);
    EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (loadEndLine); }, 60000)) << log.loadFileAsString();
    // The message, and its retry clicked as a user does: the alert's first button, which sits at
    // the right end of its row of buttons.
    const juce::String offered = "Plugin failures shown with the offer to try the saved settings again.";
    const juce::String retried = "PluginHost: the user asked to try refused saved settings again; 1 restore(s) will be tried again.";
    EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (offered); }, 30000)) << log.loadFileAsString();
    EXPECT_TRUE (pressRetryButton (log, retried)) << log.loadFileAsString();
    EXPECT_TRUE (waitFor ([&] {
        const auto text = log.loadFileAsString().fromFirstOccurrenceOf (retried, false, false);
        return text.contains ("Project load FX prepare/state ms: plugin=Velmora Test Block In Restore");
    }, 60000)) << log.loadFileAsString();
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    const auto seen = log.loadFileAsString();
    EXPECT_EQ (terminate (editor), 0) << seen;
    EXPECT_EQ (count (seen, refusedLine), 1) << seen;
    EXPECT_EQ (count (seen, droppedLine), 1) << seen;
    EXPECT_TRUE (seen.contains (retried)) << seen;
    EXPECT_FALSE (seen.fromFirstOccurrenceOf (retried, false, false).contains (droppedLine)) << seen;

    const auto later = openOnce (fixture.appData, fixture.song);
    EXPECT_FALSE (later.contains (refusedLine)) << later;
    EXPECT_EQ (count (later, droppedLine), 0) << later;
}

// The retry of a refused state that passes in a copy and faults only in the program (the fault-in-
// free fixture with VELMORA_FIXTURE_FAULT_ONLY_HERE): the retry's rebuild, made after the song's
// open, crashes with a record that names the call; the next open refuses the state without a crash
// and offers the retry again.
TEST (HostileEffectStates, ARetryThatCrashesInTheProgramIsRecordedAndRefusedAtTheNextOpen)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const FaultInFreeSong fixture (scratch.folder());
    const auto& appData = fixture.appData;
    const auto log = appData.getChildFile ("velmora.log");
    const auto start = [&fixture] { return fixture.start (true); };
    // The crash log's entries, oldest first (two crashes in one second share one record file name).
    const auto crashEntries = [&]
    {
        juce::StringArray entries;
        for (const auto& part : juce::StringArray::fromTokens (appData.getChildFile ("velmora-crash.log").loadFileAsString(), "\n", {}))
            if (part.startsWith ("==== Crash "))
                entries.add (part);
            else if (! entries.isEmpty())
                entries.getReference (entries.size() - 1) << "\n" << part.trimEnd();
        return entries;
    };
    const juce::String during = "\nDuring: state restore of 'Velmora Test Fault In Malloc'\n";
    const juce::String refused = "PluginHost: state restore of 'Velmora Test Fault In Malloc' is refused";
    const juce::String offered = "Plugin failures shown with the offer to try the saved settings again.";
    const juce::String retried = "PluginHost: the user asked to try refused saved settings again; 1 restore(s) will be tried again.";

    // The open crashes inside the restore: refused from then on.
    {
        const pid_t editor = start();
        ASSERT_GT (editor, 0);
        EXPECT_EQ (exitStatusWithin (editor, 60000), 128 + SIGSEGV) << log.loadFileAsString();
        const auto entries = crashEntries();
        ASSERT_EQ (entries.size(), 1);
        EXPECT_TRUE ((entries[0] + "\n").contains (during)) << entries[0];
    }
    // The next open refuses it and offers the retry; the retry crashes in the program.
    {
        log.deleteFile();
        const pid_t editor = start();
        ASSERT_GT (editor, 0);
        EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (offered); }, 60000)) << log.loadFileAsString();
        EXPECT_EQ (count (log.loadFileAsString(), refused), 1) << log.loadFileAsString();
        EXPECT_TRUE (pressRetryButton (log, retried)) << log.loadFileAsString();
        EXPECT_EQ (exitStatusWithin (editor, 60000), 128 + SIGSEGV) << log.loadFileAsString();
        const auto entries = crashEntries();
        ASSERT_EQ (entries.size(), 2);
        EXPECT_TRUE ((entries[1] + "\n").contains (during)) << entries[1];
    }
    // Each later open refuses it without a crash and offers the retry again.
    for (int open = 0; open < 2; ++open)
    {
        SCOPED_TRACE (open == 0 ? "the open after the retry's crash" : "a later open");
        log.deleteFile();
        const pid_t editor = start();
        ASSERT_GT (editor, 0);
        const bool shown = waitFor ([&] { return log.loadFileAsString().contains (offered); }, 60000);
        const auto seen = log.loadFileAsString();
        EXPECT_TRUE (shown) << seen;
        EXPECT_TRUE (seen.contains (loadEndLine)) << seen;
        EXPECT_EQ (count (seen, refused), 1) << seen;
        EXPECT_EQ (count (seen, droppedLine), 1) << seen;
        EXPECT_EQ (terminate (editor), 0) << seen;
    }
    EXPECT_EQ (crashEntries().size(), 2);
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
namespace
{
enum class OddKind { fifo, folder, link };

// What stands in place of a record file: a FIFO nobody reads, a folder, or a link to a file of the
// test's (which must stay as it is).
bool makeOdd (const juce::File& file, OddKind kind, const juce::File& linkTarget)
{
    const auto path = file.getFullPathName();
    switch (kind)
    {
        case OddKind::fifo: return ::mkfifo (path.toRawUTF8(), 0600) == 0;
        case OddKind::folder: return file.createDirectory().wasOk();
        case OddKind::link: return ::symlink (linkTarget.getFullPathName().toRawUTF8(), path.toRawUTF8()) == 0;
    }
    return false;
}

// The crash log, the temporary files of the recovery file (the emergency save's and the autosave's),
// and the crash record's name for every second of the next `seconds` (the record is named by the
// time of the crash).
juce::Array<juce::File> crashPathFiles (const juce::File& appData, int seconds)
{
    juce::Array<juce::File> files { appData.getChildFile ("velmora-crash.log"),
                                    appData.getChildFile ("velmora-crash-recovery.vlmx.crash-tmp"),
                                    appData.getChildFile ("velmora-crash-recovery.vlmx.tmp") };
    const auto dumps = appData.getChildFile ("crash-dumps");
    dumps.createDirectory();
    const auto now = juce::Time::getCurrentTime();
    for (int s = -1; s <= seconds; ++s)
        files.add (dumps.getChildFile ((now + juce::RelativeTime::seconds (s)).formatted ("Velmora-%Y%m%d-%H%M%S.dmp")));
    return files;
}
} // namespace

// A FIFO, a folder or a link in place of the crash log and of each file the crash path writes (the
// crash record, the recovery file's temporary files): a SIGSEGV sent to the message thread,
// and a real fault inside a fixture plug-in's restore, each end the program by that signal within
// 2 s; nothing is written through the link.
TEST (HostileEffectStates, RecordFilesThatAreNoRegularFilesNeverHoldUpACrash)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const char* const kindNames[] = { "a FIFO", "a folder", "a link" };
    for (const auto kind : { OddKind::fifo, OddKind::folder, OddKind::link })
        for (const bool pluginFault : { false, true })
        {
            SCOPED_TRACE (juce::String (kindNames[(int) kind]) + (pluginFault ? ", a fault in a plug-in's restore" : ", SIGSEGV to the message thread"));
            velmora::test::ScopedAppData scratch;
            const FaultInFreeSong fixture (scratch.folder());
            const auto& appData = fixture.appData;
            const auto target = scratch.folder().getChildFile ("link target.txt");
            ASSERT_TRUE (target.replaceWithText ("untouched"));

            // A plain song for the sent signal; the fixture's song faults in its restore.
            MusicProject plain;
            plain.tracks.resize (1);
            plain.tracks[0].name = "Plain";
            const auto plainSong = scratch.folder().getChildFile ("plain.vlmx");
            ASSERT_TRUE (plainSong.replaceWithText (plain.toJsonText()));

            const auto log = appData.getChildFile ("velmora.log");
            juce::Array<juce::File> odd;
            pid_t editor = -1;
            Clock::time_point faulted;
            if (pluginFault)
            {
                odd = crashPathFiles (appData, 60);
                for (const auto& file : odd)
                    ASSERT_TRUE (makeOdd (file, kind, target)) << file.getFullPathName();
                editor = fixture.start (true);
                ASSERT_GT (editor, 0);
                const auto record = appData.getChildFile ("opening-song-" + juce::String (editor) + ".marker");
                ASSERT_TRUE (waitFor ([&] { return record.loadFileAsString().contains ("call-began "); }, 60000, 5))
                    << log.loadFileAsString();
                faulted = Clock::now();
            }
            else
            {
                editor = startVelmora (appData, plainSong);
                ASSERT_GT (editor, 0);
                ASSERT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (loadEndLine); }, 60000)) << log.loadFileAsString();
                odd = crashPathFiles (appData, 5);
                for (const auto& file : odd)
                    if (! file.exists())
                        ASSERT_TRUE (makeOdd (file, kind, target)) << file.getFullPathName();
                faulted = Clock::now();
                ASSERT_EQ (::syscall (SYS_tgkill, editor, editor, SIGSEGV), 0);
            }

            int status = 0;
            const bool ended = waitFor ([&] { return ::waitpid (editor, &status, WNOHANG) == editor; }, 2000, 5);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - faulted).count();
            if (! ended)
            {
                ::kill (editor, SIGKILL);
                ::waitpid (editor, nullptr, 0);
            }
            EXPECT_TRUE (ended) << "still running 2 s after the fault\n" << log.loadFileAsString().getLastCharacters (2000);
            if (ended)
            {
                EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGSEGV) << "status " << status;
                std::cout << "[          ] ended " << took << " ms after the fault" << std::endl;
            }
            EXPECT_EQ (target.loadFileAsString(), "untouched");
            const auto crashLog = appData.getChildFile ("velmora-crash.log");
            struct stat info {};
            ASSERT_EQ (::lstat (crashLog.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_EQ (S_ISFIFO (info.st_mode), kind == OddKind::fifo);
            EXPECT_EQ (S_ISDIR (info.st_mode), kind == OddKind::folder);
            EXPECT_EQ (S_ISLNK (info.st_mode), kind == OddKind::link);
        }
}

} // namespace hostile_effects
