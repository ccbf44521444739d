// Starts of the real program with a song whose insert effects (on a track and on the master) carry
// hostile saved states, and the start after one that ended while opening that song.
#include "ProgramRuns.h"
#include "TestAppData.h"

#include "core/AppData.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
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
// of its own. The song opens with each hostile effect switched off and a message. A start killed
// while opening it makes the next plain start offer the song instead of opening it again.
TEST (HostileEffectStates, ASongWithHostileEffectStatesOpensAndAStartThatEndedWhileOpeningItIsNotRepeated)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    ASSERT_TRUE (appData.createDirectory());
    const auto gain = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Gain.vst3");
    const auto faulting = juce::File (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In Malloc.vst3");
    const auto blocking = juce::File (VELMORA_BLOCK_IN_RESTORE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Block In Restore.vst3");
    for (const auto& bundle : { gain, faulting, blocking })
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    {
        const auto appDataText = appData.getFullPathName().toStdString();
        velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("plugins.vstFolders", juce::StringArray { gain.getParentDirectory().getFullPathName(),
                                                                     faulting.getParentDirectory().getFullPathName(),
                                                                     blocking.getParentDirectory().getFullPathName() }
                                                     .joinIntoString (";"));
        ASSERT_TRUE (settings.saveIfNeeded());
    }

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
    const auto loadEnded = [&] { return log.loadFileAsString().contains ("Project load total ms: "); };
    const juce::String dropped = "TrackProcessor: FX preparation/restoration failed - disabling slot: Saved settings could not be applied";

    // The first start opens it: six hostile states and the one that never returns are dropped.
    {
        const pid_t editor = startVelmora (appData, songFile);
        ASSERT_GT (editor, 0);
        const bool ended = waitFor (loadEnded, 30000);
        std::this_thread::sleep_for (std::chrono::milliseconds (1000)); // the failure messages are posted
        const auto seen = log.loadFileAsString();
        EXPECT_EQ (terminate (editor), 0) << seen;
        ASSERT_TRUE (ended) << seen;
        EXPECT_TRUE (seen.fromFirstOccurrenceOf ("Project load total ms: ", false, false)
                         .upToFirstOccurrenceOf ("\n", false, false).trimEnd().endsWith ("(applied)"))
            << seen;
        EXPECT_EQ (count (seen, dropped), 7) << seen;
        EXPECT_TRUE (seen.contains ("state restore of 'Velmora Test Block In Restore' did not finish within 5000 ms")) << seen;
        // The user reads it: the tracks' messages (the master's slots are in the log only).
        EXPECT_EQ (count (seen, "Plugin failure: "), 2) << seen;
        EXPECT_TRUE (seen.contains ("An effect loaded, but its saved settings could not be applied, so it is switched off.")) << seen;
    }

    // A start that ends while opening the song (killed while the waiting effect is tried)...
    {
        log.deleteFile();
        const pid_t editor = startVelmora (appData, songFile);
        ASSERT_GT (editor, 0);
        EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains ("Project load FX ms: track=Waiting"); }, 30000))
            << log.loadFileAsString();
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        EXPECT_FALSE (loadEnded()) << log.loadFileAsString();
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
        EXPECT_FALSE (seen.contains ("Project load total ms: ")) << seen;
    }

    // The start after that resumes it again as usual.
    {
        log.deleteFile();
        const pid_t editor = startVelmora (appData, {});
        ASSERT_GT (editor, 0);
        EXPECT_TRUE (waitFor (loadEnded, 30000)) << log.loadFileAsString();
        EXPECT_EQ (terminate (editor), 0);
        EXPECT_FALSE (log.loadFileAsString().contains ("Startup: not resuming")) << log.loadFileAsString();
    }
}
} // namespace hostile_effects
