// A song whose insert effect was installed again while the program was closed: its known list no
// longer holds the effect, so only the start's own scan can find it. The real program opens the
// song before that scan ends; the effect must load once the scan has listed it, and the song must
// not be reported as missing it.
#include "ProgramRuns.h"
#include "TestAppData.h"

#include "core/AppData.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <functional>
#include <cstdlib>
#include <sys/wait.h>

namespace reinstalled_plugin
{
bool waitUntil (const std::function<bool()>& condition, int timeoutMs) { return velmora::test::waitFor (condition, timeoutMs); }

int terminateWithin (pid_t pid, int timeoutMs)
{
    ::kill (pid, SIGTERM);
    int status = 0;
    if (waitUntil ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }, timeoutMs))
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    return -1;
}
} // namespace reinstalled_plugin

using namespace reinstalled_plugin;

TEST (ReinstalledPlugin, ASongOpenedBeforeTheStartsScanLoadsTheEffectItFinds)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto original = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Gain.vst3");
    ASSERT_TRUE (original.isDirectory()) << original.getFullPathName();
    const auto plugins = scratch.folder().getChildFile ("plugins");
    const auto bundle = plugins.getChildFile (original.getFileName());
    ASSERT_TRUE (plugins.createDirectory() && original.copyDirectoryTo (bundle));

    // The effect as an earlier scan described it: the song names it by that identifier.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    const auto description = *found[0];

    // The application data of a user whose known list lost the effect when it was uninstalled.
    const auto appData = scratch.folder().getChildFile ("appdata");
    ASSERT_TRUE (appData.createDirectory());
    {
        const auto target = appData.getFullPathName().toStdString();
        velmora::test::ScopedEnv in ("VELMORA_APPDATA", target.c_str());
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("plugins.vstFolders", plugins.getFullPathName());
        settings.setValue ("project.autoResumeExplicit", false);
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    MusicProject song;
    song.tracks.clear();
    Track track;
    track.id = "lead";
    track.name = "Lead";
    FxSlot slot;
    slot.pluginId = description.createIdentifierString();
    slot.pluginName = description.name;
    track.fxChain = { slot };
    song.tracks.push_back (track);
    const auto songFile = scratch.folder().getChildFile ("reinstalled.vlmx");
    ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));

    const auto log = appData.getChildFile ("velmora.log");
    const pid_t program = velmora::test::startVelmora ({ songFile.getFullPathName().toStdString() }, appData);
    ASSERT_GT (program, 0);
    const bool opened = waitUntil ([&] { return log.loadFileAsString().contains ("Project load total ms: "); }, 60000);
    const auto loadedLine = "Project load FX ms: track=Lead plugin=" + description.name;
    const bool loaded = opened && waitUntil ([&] { return log.loadFileAsString().contains (loadedLine); }, 60000);
    juce::Thread::sleep (500); // a report of missing effects would follow the load's line at once
    const auto seen = log.loadFileAsString();
    EXPECT_EQ (terminateWithin (program, 10000), 0) << seen;

    ASSERT_TRUE (opened) << "the song did not open:\n" << seen;
    EXPECT_TRUE (loaded) << "the effect the start's scan found was never loaded into the song:\n" << seen;
    EXPECT_FALSE (seen.contains ("Project load: insert plug-ins not found"))
        << "the song was reported as missing an effect that the start's scan found:\n" << seen;
}
