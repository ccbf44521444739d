// The real program with a plug-in that misbehaves in one call (the Call Switch fixture; an insert
// that faults in its state read), driven through the X server: a state read that faults during
// Ctrl+S is named in the save's answer; a call that never returns during Ctrl+S (a state read, or
// the audio block the save waits for), during the quit, or in the preparation while a song opens:
// SIGTERM ends the program with status 0, and the next start in the same application data offers
// the work (the recovery copy with the edits made before, or the song) instead of opening it.
#include "MessageProbeListener.h"
#include "ProgramRuns.h"
#include "TableTexts.h"
#include "TestAppData.h"

#include "core/SettingsFile.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace held_plugin_calls
{
using velmora::test::tableText;
using velmora::test::waitFor;
using Clock = std::chrono::steady_clock;

const juce::String loadEndLine = "Project load total ms: ";
const juce::String savedState = "the state the song was saved with";

// Past the 5 s after which a desktop calls a window that does not answer "not responding".
constexpr auto heldLongEnough = std::chrono::milliseconds (6500);

std::string run (const juce::String& command)
{
    return velmora::test::commandOutput (command);
}

juce::MemoryBlock stateBytes (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

class HeldPluginCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        if (std::system ("command -v xdotool > /dev/null") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        bundle = juce::File (VELMORA_CALL_SWITCH_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Call Switch.vst3");
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

        scratch = std::make_unique<velmora::test::ScopedAppData>();
        appData = scratch->folder().getChildFile ("appdata");
        songFile = scratch->folder().getChildFile ("keys.vlmx");
        callLog = scratch->folder().getChildFile ("calls.txt");
        log = appData.getChildFile ("velmora.log");
        ASSERT_TRUE (appData.createDirectory());
    }

    void TearDown() override
    {
        for (const auto pid : started)
            if (::waitpid (pid, nullptr, WNOHANG) == 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
    }

    void writeSettings (const char* language, const juce::Array<juce::File>& moreFolders = {})
    {
        const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
        SettingsFile settings;
        settings.setValue ("ui.language", language);
        juce::StringArray folders { bundle.getParentDirectory().getFullPathName() };
        for (const auto& folder : moreFolders)
            folders.add (folder.getFullPathName());
        settings.setValue ("plugins.vstFolders", folders.joinIntoString (";"));
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    // "Keys" on the Call Switch with a saved state (or, given an insert's bundle, on the built-in
    // synth with that insert holding the saved state), an eight-bar clip in its first row; "Bass"
    // on the built-in synth. Written with a leading space, which the program's save never writes.
    void writeSong (const juce::File& insert = {})
    {
        MusicProject song;
        song.tracks.clear();
        Track keys;
        keys.id = "keys";
        keys.name = "Keys";
        if (insert == juce::File())
        {
            keys.instrument.kind = "vst3";
            keys.instrument.pluginId = bundle.getFullPathName();
            keys.instrument.statePluginId = bundle.getFullPathName();
            keys.instrument.preset = "Velmora Test Call Switch";
            keys.instrument.state = stateBytes (savedState);
        }
        else
        {
            FxSlot slot;
            slot.pluginId = insert.getFullPathName();
            slot.pluginName = insert.getFileNameWithoutExtension();
            slot.state = stateBytes (savedState);
            keys.fxChain.push_back (slot);
        }
        MidiClip clip;
        clip.id = "riff";
        clip.startTick = 0;
        clip.lengthTick = 8 * 4 * song.ppq;
        Note note;
        note.id = "c";
        note.durationTick = song.ppq;
        clip.notes.push_back (note);
        keys.clips.push_back (clip);
        song.tracks.push_back (keys);
        Track bass;
        bass.id = "bass";
        bass.name = "Bass";
        song.tracks.push_back (bass);
        song.normaliseTabs();
        ASSERT_TRUE (songFile.replaceWithText (" " + song.toJsonText()));
    }

    // The song as a file holds it; nothing when it cannot be read or is the test's own text.
    static std::optional<MusicProject> read (const juce::File& file)
    {
        const auto text = file.loadFileAsString();
        MusicProject song;
        if (text.isEmpty() || text.startsWithChar (' ') || ! song.loadFromJsonText (text))
            return std::nullopt;
        return song;
    }

    // With a song, at the 1400 x 900 size the places below are measured in; without one, a plain
    // start (any "--" argument would leave out the recovery offer).
    pid_t start (const std::vector<std::string>& arguments, const std::vector<std::pair<std::string, const char*>>& environment = {})
    {
        log.deleteFile();
        std::vector<std::string> all;
        if (! arguments.empty())
            all.push_back ("--ui-size=1400x900");
        all.insert (all.end(), arguments.begin(), arguments.end());
        const auto pid = velmora::test::startVelmora (all, appData, environment);
        if (pid > 0)
            started.push_back (pid);
        return pid;
    }

    std::vector<std::pair<std::string, const char*>> misbehaving (const char* variable, const char* call)
    {
        callLogText = callLog.getFullPathName().toStdString();
        return { { variable, call }, { "VELMORA_FIXTURE_CALL_LOG", callLogText.c_str() } };
    }

    // The program's shown main window and its place; empty when none shows within 20 s.
    std::string mainWindowOf (pid_t pid)
    {
        std::string window;
        waitFor ([&]
                 {
                     window = juce::String (run ("xdotool search --all --onlyvisible --pid " + juce::String (pid) + " --name '^Velmora'"))
                                  .upToFirstOccurrenceOf ("\n", false, false).trim().toStdString();
                     return ! window.empty();
                 },
                 20000);
        if (! window.empty())
            place = velmora::test::screenBoundsOf (window).getPosition();
        return window;
    }

    // Without a window manager the server sends keys to the window under the pointer.
    void click (juce::Point<int> inWindow)
    {
        const auto at = place + inWindow;
        run ("xdotool mousemove " + juce::String (at.x) + " " + juce::String (at.y));
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        run ("xdotool click 1");
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
    }

    void keys (const juce::String& sequence) { run ("xdotool key --clearmodifiers " + sequence); }

    // The pointer over the program's shown window of that title (keys then go to it); false when none shows.
    bool pointAtWindow (pid_t pid, const juce::String& title)
    {
        std::string window;
        waitFor ([&]
                 {
                     window = juce::String (run ("xdotool search --all --onlyvisible --pid " + juce::String (pid) + " --name '^" + title + "$'"))
                                  .upToFirstOccurrenceOf ("\n", false, false).trim().toStdString();
                     return ! window.empty();
                 },
                 5000);
        if (window.empty())
            return false;
        const auto centre = velmora::test::screenBoundsOf (window).getCentre();
        run ("xdotool mousemove " + juce::String (centre.x) + " " + juce::String (centre.y));
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        return true;
    }

    // The program's shown windows with their names, for a failure's message.
    static std::string windowsOf (pid_t pid)
    {
        std::string listed;
        for (const auto& id : juce::StringArray::fromLines (juce::String (run ("xdotool search --onlyvisible --pid " + juce::String (pid)))))
            if (id.trim().isNotEmpty())
                listed += "\n  window " + id.trim().toStdString() + ": " + juce::String (run ("xdotool getwindowname " + id.trim())).trim().toStdString();
        return "\nthe program's windows:" + listed;
    }

    std::string logTail() const { return "\nthe program's log ends:\n" + log.loadFileAsString().getLastCharacters (3000).toStdString(); }

    // SIGTERM once the message thread has been held for longer than a desktop waits; the status.
    int terminateWhenHeld (pid_t pid)
    {
        std::this_thread::sleep_for (heldLongEnough);
        ::kill (pid, SIGTERM);
        return velmora::test::exitStatusWithin (pid, 10000);
    }

    // A start with no song and no misbehaviour in the same application data: whether it offered
    // the file instead of opening it (its log says so and no load ends within 5 s), the window shown.
    void expectOffered (const juce::File& offered, const juce::String& because)
    {
        velmora::test::MessageProbeListener probe (scratch->folder().getChildFile ("probe.sock"));
        const pid_t next = start ({}, { { "VELMORA_MESSAGE_PROBE", probe.socketPath().c_str() } });
        ASSERT_GT (next, 0);
        const auto line = "Startup: not resuming " + offered.getFullPathName() + ": " + because;
        EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (line); }, 30000)) << "not offered: " << line << logTail();
        EXPECT_FALSE (mainWindowOf (next).empty()) << "the next start shows no window" << logTail();
        std::this_thread::sleep_for (std::chrono::milliseconds (5000));
        EXPECT_FALSE (log.loadFileAsString().contains (loadEndLine)) << "the next start opened a song" << logTail();
        EXPECT_EQ (probe.shown(), "home screen") << logTail();
        // The home screen lists the recent projects, the offered file first.
        const auto recent = juce::JSON::parse (appData.getChildFile ("recent-files.json").loadFileAsString());
        EXPECT_EQ (recent[0].toString(), offered.getFullPathName()) << appData.getChildFile ("recent-files.json").loadFileAsString();
        velmora::test::saveScreen ("held-plugin-call-next-start");
        ::kill (next, SIGTERM);
        EXPECT_EQ (velmora::test::exitStatusWithin (next, 10000), 0) << logTail();
    }

    std::unique_ptr<velmora::test::ScopedAppData> scratch;
    juce::File bundle, appData, songFile, callLog, log;
    std::string callLogText;
    juce::Point<int> place;
    std::vector<pid_t> started;
};

// The first track's clip and the place a key goes to, in the 1400 x 900 window.
constexpr juce::Point<int> firstClip { 700, 215 };

// A state read that faults during Ctrl+S, of the track's instrument or of its insert: the song is
// written with that plug-in's earlier state, the save's answer (a window in the interface's
// language) names the track, a faulted instrument mutes its track with its message (an insert is
// switched off, without one), the next Ctrl+S writes the song again and says so again, and SIGTERM
// ends the program with status 0 without a crash record.
TEST_F (HeldPluginCalls, AStateReadThatFaultsDuringASaveIsNamedInTheSavesAnswer)
{
    const auto insert = juce::File (VELMORA_LIFECYCLE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In State Write.vst3");
    ASSERT_TRUE (insert.isDirectory()) << insert.getFullPathName();
    struct Row
    {
        const char* name;
        bool inInsert; // the insert faults (the instrument is built in); else the Call Switch instrument
    };
    for (const auto& row : { Row { "the instrument", false }, Row { "an insert", true } })
    {
        SCOPED_TRACE (row.name);
        appData.deleteRecursively();
        ASSERT_TRUE (appData.createDirectory());
        callLog.deleteFile();
        ASSERT_NO_FATAL_FAILURE (writeSettings ("German", { insert.getParentDirectory() }));
        ASSERT_NO_FATAL_FAILURE (writeSong (row.inInsert ? insert : juce::File()));
        const pid_t program = start ({ songFile.getFullPathName().toStdString() }, misbehaving ("VELMORA_FIXTURE_FAULT_IN", "getState"));
        ASSERT_GT (program, 0);
        ASSERT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (loadEndLine); }, 60000)) << logTail();
        ASSERT_FALSE (mainWindowOf (program).empty());
        const auto answerTitle = tableText ("Song Saved", UiLanguage::German);
        const auto answerShown = [&]
        { return ! run ("xdotool search --all --onlyvisible --pid " + juce::String (program) + " --name '^" + answerTitle + "$'").empty(); };

        click (firstClip);
        keys ("l ctrl+s");
        ASSERT_TRUE (waitFor ([&] { return read (songFile).has_value(); }, 10000)) << "Ctrl+S wrote no song" << logTail();
        const auto saved = *read (songFile);
        ASSERT_EQ (saved.tracks.size(), 2u);
        EXPECT_TRUE (saved.loopEnabled) << "the edit before Ctrl+S is not in the song";
        if (row.inInsert)
        {
            ASSERT_EQ (saved.tracks[0].fxChain.size(), 1u);
            EXPECT_EQ (saved.tracks[0].fxChain[0].state, stateBytes (savedState)) << "the insert lost its earlier state";
        }
        else
        {
            EXPECT_EQ (saved.tracks[0].instrument.state, stateBytes (savedState)) << "the instrument lost its earlier state";
            EXPECT_TRUE (callLog.loadFileAsString().contains ("faulting getState")) << "the fixture never faulted";
        }
        EXPECT_TRUE (waitFor (answerShown, 5000)) << "the save's answer did not show" << logTail();
        std::this_thread::sleep_for (std::chrono::milliseconds (1500)); // the fault's own message comes after the save

        const auto named = tableText ("Track ", UiLanguage::German) + "1: Keys";
        const auto seen = log.loadFileAsString();
        EXPECT_TRUE (seen.contains ("Save: kept the earlier plug-in state of " + named)) << logTail();
        const auto mutedLine = "Plugin failure: Keys / Velmora Test Call Switch: "
                               + tableText ("The instrument crashed while its settings were being read, so this track is muted. "
                                            "The song keeps the settings it had before; reload the instrument to use it again.",
                                            UiLanguage::German);
        EXPECT_EQ (seen.contains (mutedLine), ! row.inInsert) << logTail();
        if (row.inInsert)
            EXPECT_TRUE (seen.contains ("TrackProcessor: FX Velmora Test Fault In State Write faulted while writing its state - slot disabled."))
                << logTail();
        EXPECT_TRUE (run ("xdotool search --all --onlyvisible --pid " + juce::String (program) + " --name '^"
                          + tableText ("Instrument problem", UiLanguage::German) + "$'").empty())
            << "a second window told the same fault" << windowsOf (program);

        // The answer closed, a second save: written again, told again.
        ASSERT_TRUE (pointAtWindow (program, answerTitle));
        if (! row.inInsert)
            velmora::test::saveScreen ("held-plugin-call-save-answer");
        keys ("Return");
        EXPECT_TRUE (waitFor ([&] { return ! answerShown(); }, 5000)) << windowsOf (program);
        ASSERT_TRUE (songFile.replaceWithText (" "));
        click (firstClip);
        keys ("ctrl+s");
        EXPECT_TRUE (waitFor ([&] { return read (songFile).has_value(); }, 10000)) << "the second Ctrl+S wrote no song" << logTail();
        EXPECT_TRUE (waitFor (answerShown, 5000)) << "the second save's answer did not show" << logTail();

        ::kill (program, SIGTERM);
        EXPECT_EQ (velmora::test::exitStatusWithin (program, 10000), 0) << logTail();
        EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists()) << appData.getChildFile ("velmora-crash.log").loadFileAsString();
    }
}

// A plug-in call that never returns during Ctrl+S: a state read, or (while the song plays) the
// audio block the save's state reads wait for. SIGTERM ends the program with status 0; the
// recovery copy holds the edits made before (a clip deleted, the loop switched on), and the next
// start offers it instead of opening it.
TEST_F (HeldPluginCalls, ACallThatNeverReturnsDuringASaveLeavesItsEditsOffered)
{
    struct Row
    {
        const char* name;
        const char* hangIn; // the fixture's call that never returns
        bool playing;       // played before Ctrl+S (the audio block holds); else the edits and Ctrl+S in one breath
    };
    const Row rows[] = { { "the state read", "getState", false }, { "the audio block while playing", "process", true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        appData.deleteRecursively();
        ASSERT_TRUE (appData.createDirectory());
        callLog.deleteFile();
        ASSERT_NO_FATAL_FAILURE (writeSettings ("English"));
        ASSERT_NO_FATAL_FAILURE (writeSong());
        const pid_t program = start ({ songFile.getFullPathName().toStdString() }, misbehaving ("VELMORA_FIXTURE_HANG_IN", row.hangIn));
        ASSERT_GT (program, 0);
        ASSERT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (loadEndLine); }, 60000)) << logTail();
        ASSERT_FALSE (mainWindowOf (program).empty());

        click (firstClip);
        if (row.playing)
        {
            keys ("l Delete");
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            keys ("space");
            ASSERT_TRUE (waitFor ([&] { return callLog.loadFileAsString().contains ("held process"); }, 10000))
                << "the song never played" << logTail();
            keys ("ctrl+s");
        }
        else
        {
            // The edits and the save in one breath: the snapshot published once a second cannot hold them.
            keys ("l Delete ctrl+s");
            ASSERT_TRUE (waitFor ([&] { return callLog.loadFileAsString().contains ("held getState"); }, 10000))
                << "the save never reached the state read" << logTail();
        }
        EXPECT_EQ (terminateWhenHeld (program), 0) << logTail();
        EXPECT_FALSE (read (songFile).has_value()) << "the song file was written though the save never ended";

        const auto recovery = appData.getChildFile ("velmora-crash-recovery.vlmx");
        const auto recovered = read (recovery);
        ASSERT_TRUE (recovered.has_value()) << "no recovery copy" << logTail();
        ASSERT_EQ (recovered->tracks.size(), 2u);
        EXPECT_TRUE (recovered->loopEnabled) << "the recovery copy misses the loop switched on before Ctrl+S";
        EXPECT_TRUE (recovered->tracks[0].clips.empty()) << "the recovery copy misses the clip deleted before Ctrl+S";

        // The next start keeps it in safety and offers that copy.
        const auto recoveryText = recovery.loadFileAsString();
        const auto copies = appData.getChildFile ("recovered-projects");
        ASSERT_NO_FATAL_FAILURE (expectOffered (copies.getChildFile ("Recovery-" + juce::String (recovery.getLastModificationTime().toMilliseconds())
                                                                     + ".vlmx"),
                                                "the last session was quit while its window did not answer."));
        const auto kept = copies.findChildFiles (juce::File::findFiles, false, "Recovery-*.vlmx");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (kept[0].loadFileAsString(), recoveryText) << "the offered copy is not the recovery copy";
    }
}

// A preparation that never returns while a song opens: SIGTERM ends the program with status 0, and
// the next start shows its window with the song offered, not opened.
TEST_F (HeldPluginCalls, APreparationThatNeverReturnsWhileASongOpensLeavesTheSongOffered)
{
    ASSERT_NO_FATAL_FAILURE (writeSettings ("English"));
    ASSERT_NO_FATAL_FAILURE (writeSong());
    const pid_t program = start ({ songFile.getFullPathName().toStdString() }, misbehaving ("VELMORA_FIXTURE_HANG_IN", "prepare"));
    ASSERT_GT (program, 0);
    ASSERT_TRUE (waitFor ([&] { return callLog.loadFileAsString().contains ("held prepare"); }, 60000))
        << "the open never reached the preparation" << logTail();
    EXPECT_EQ (terminateWhenHeld (program), 0) << logTail();
    EXPECT_FALSE (log.loadFileAsString().contains (loadEndLine)) << logTail();

    ASSERT_NO_FATAL_FAILURE (expectOffered (songFile, "the last session ended while opening " + songFile.getFullPathName() + "."));
}

// SIGTERM to a program whose window answers, with an instrument that never returns from a call
// the quit makes: its state read (the quit reads the plug-ins' states for the recovery copy) or its
// destruction (the window's). The quit still ends with status 0 within 10 s, the recovery copy
// holds the edits made just before, and the next start offers it.
TEST_F (HeldPluginCalls, AQuitHeldInAPluginCallStillEndsAndOffersTheWork)
{
    for (const char* call : { "getState", "destroy" })
    {
        SCOPED_TRACE (call);
        appData.deleteRecursively();
        ASSERT_TRUE (appData.createDirectory());
        callLog.deleteFile();
        ASSERT_NO_FATAL_FAILURE (writeSettings ("English"));
        ASSERT_NO_FATAL_FAILURE (writeSong());
        const pid_t program = start ({ songFile.getFullPathName().toStdString() }, misbehaving ("VELMORA_FIXTURE_HANG_IN", call));
        ASSERT_GT (program, 0);
        ASSERT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (loadEndLine); }, 60000)) << logTail();
        ASSERT_FALSE (mainWindowOf (program).empty());
        // Two edits within a second, the quit right after: the snapshot published once a second
        // holds the first only.
        click (firstClip);
        keys ("l");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        keys ("Delete");
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        EXPECT_FALSE (callLog.loadFileAsString().contains ("held")) << "held before the quit" << logTail();

        ::kill (program, SIGTERM);
        EXPECT_EQ (velmora::test::exitStatusWithin (program, 10000), 0) << logTail();
        EXPECT_TRUE (callLog.loadFileAsString().contains ("held " + juce::String (call))) << "the quit never made the call" << logTail();
        const auto recovery = appData.getChildFile ("velmora-crash-recovery.vlmx");
        const auto recovered = read (recovery);
        ASSERT_TRUE (recovered.has_value()) << "no recovery copy" << logTail();
        EXPECT_TRUE (recovered->loopEnabled) << "the recovery copy misses the loop switched on before the quit";
        ASSERT_EQ (recovered->tracks.size(), 2u);
        EXPECT_TRUE (recovered->tracks[0].clips.empty()) << "the recovery copy misses the clip deleted before the quit";
        ASSERT_NO_FATAL_FAILURE (expectOffered (appData.getChildFile ("recovered-projects")
                                                    .getChildFile ("Recovery-" + juce::String (recovery.getLastModificationTime().toMilliseconds())
                                                                   + ".vlmx"),
                                                "the last session was quit while its window did not answer."));
    }
}
} // namespace held_plugin_calls
