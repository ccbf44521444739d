// Quits of the real program while it opens a song of four plug-in instruments (the Tone Fixture,
// each with a saved state): instruments are loaded ahead while the identities of their library are
// taken, so a quit lands among instances that are loaded, half restored or tried in copies. Each
// quit, at each moment of the open, ends with status 0, writes no crash record and leaves the
// records of an orderly end.
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "core/AppData.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quit_while_instruments_load
{
using Clock = std::chrono::steady_clock;
using velmora::test::waitFor;

constexpr int instrumentTracks = 4;
constexpr juce::int64 hugeLibraryBytes = 2LL * 1024 * 1024 * 1024;

enum class Library { asBuilt, twoGigabytes };
enum class Road { terminationSignal, windowClosed };

struct Case
{
    Library library;
    Road road;
};

// Readable names of the cases in test listings.
void PrintTo (const Case& c, std::ostream* out)
{
    *out << (c.library == Library::asBuilt ? "the library as built" : "a 2 GB library") << ", "
         << (c.road == Road::terminationSignal ? "SIGTERM" : "the window closed");
}

std::string caseName (const testing::TestParamInfo<Case>& info)
{
    return std::string (info.param.library == Library::asBuilt ? "SmallLibrary" : "TwoGigabyteLibrary")
           + (info.param.road == Road::terminationSignal ? "_Sigterm" : "_WindowClosed");
}

// The host's saved state of the Tone Fixture: its own binary XML inside the VST3 host's XML.
juce::MemoryBlock toneState (int index)
{
    juce::XmlElement own ("VelmoraToneFixture");
    own.setAttribute ("expression", 0.5 + index / 10.0);
    own.setAttribute ("reverb", index / 8.0);
    juce::MemoryBlock ownBlock;
    juce::AudioProcessor::copyXmlToBinary (own, ownBlock);
    juce::XmlElement host ("VST3PluginState");
    host.createNewChildElement ("IComponent")->addTextElement (ownBlock.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (host, block);
    return block;
}

// A copy of the Tone Fixture's bundle in a plug-in folder of scratch; for the 2 GB case its library
// is grown to 2 GB by a hole at its end (bytes past the ELF image are never loaded, but they are
// read, all of them, for the library's identity).
juce::File toneBundleIn (const juce::File& scratch, Library library)
{
    const auto built = juce::File (VELMORA_TONE_FIXTURE_BUNDLE);
    EXPECT_TRUE (built.isDirectory()) << built.getFullPathName();
    const auto bundle = scratch.getChildFile ("plugins").getChildFile (built.getFileName());
    EXPECT_TRUE (bundle.getParentDirectory().createDirectory());
    EXPECT_TRUE (built.copyDirectoryTo (bundle));
    if (library == Library::twoGigabytes)
    {
        const auto libraries = bundle.findChildFiles (juce::File::findFiles, true, "*.so");
        EXPECT_EQ (libraries.size(), 1);
        if (libraries.size() == 1)
            EXPECT_EQ (::truncate (libraries[0].getFullPathName().toRawUTF8(), hugeLibraryBytes), 0);
    }
    return bundle;
}

juce::File songOn (const juce::File& bundle, const juce::File& scratch)
{
    MusicProject song;
    for (int t = 0; t < instrumentTracks; ++t)
    {
        Track track;
        track.id = "tone" + juce::String (t);
        track.name = "Tone " + juce::String (t + 1);
        track.instrument.kind = "vst3";
        track.instrument.pluginId = bundle.getFullPathName();
        track.instrument.statePluginId = bundle.getFullPathName();
        track.instrument.state = toneState (t);
        song.tracks.push_back (std::move (track));
    }
    song.normaliseTabs();
    const auto file = scratch.getChildFile ("four tones.vlmx");
    EXPECT_TRUE (file.replaceWithText (song.toJsonText()));
    return file;
}

// Fresh application data whose settings name the plug-in folder: every start opens the song as a
// first open does (the library's identity read whole, the states tried in copies).
juce::File freshAppData (const juce::File& folder, const juce::File& pluginFolder)
{
    folder.deleteRecursively();
    EXPECT_TRUE (folder.createDirectory());
    const auto text = folder.getFullPathName().toStdString();
    velmora::test::ScopedEnv target ("VELMORA_APPDATA", text.c_str());
    juce::PropertiesFile settings (createSettingsFileOptions());
    settings.setValue ("plugins.vstFolders", pluginFolder.getFullPathName());
    EXPECT_TRUE (settings.saveIfNeeded());
    return folder;
}

using velmora::test::exitStatusWithin;

class QuitWhileInstrumentsLoad : public testing::TestWithParam<Case>
{
};

// SIGTERM, or the window closed as a window manager closes it, 0.2, 0.4, 1, 2 and 4 s after the
// open began (its opening-song record written): status 0 each time, no crash record, the session
// marker removed, and the opening-song record either removed (an orderly end) or marked as quit
// (the watchdog's end while the message thread was held up).
TEST_P (QuitWhileInstrumentsLoad, EndsWithStatusZeroAtAnyMomentOfTheOpen)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto [library, road] = GetParam();
    const auto bundle = toneBundleIn (scratch.folder(), library);
    const auto song = songOn (bundle, scratch.folder());
    std::unique_ptr<velmora::test::WindowManagerStandIn> windowManager;
    if (road == Road::windowClosed)
    {
        windowManager = std::make_unique<velmora::test::WindowManagerStandIn>();
        ASSERT_TRUE (windowManager->isConnected());
    }

    for (const int momentMs : { 200, 400, 1000, 2000, 4000 })
    {
        SCOPED_TRACE ("quit " + std::to_string (momentMs) + " ms into the open");
        const auto appData = freshAppData (scratch.folder().getChildFile ("appdata-" + std::to_string (momentMs)),
                                           bundle.getParentDirectory());
        const pid_t editor = velmora::test::startVelmora ({ song.getFullPathName().toStdString() }, appData);
        ASSERT_GT (editor, 0);
        const auto record = appData.getChildFile ("opening-song-" + juce::String (editor) + ".marker");
        const auto log = appData.getChildFile ("velmora.log");
        ASSERT_TRUE (waitFor ([&] { return record.existsAsFile(); }, 60000, 2)) << log.loadFileAsString();
        const auto opened = Clock::now();
        std::this_thread::sleep_until (opened + std::chrono::milliseconds (momentMs));

        if (road == Road::windowClosed)
        {
            velmora::test::TopLevelWindow window;
            EXPECT_TRUE (waitFor ([&] { return (window = windowManager->findShownWindowOf (editor)).id != 0; }, 20000, 5));
            EXPECT_TRUE (windowManager->requestClose (window.id));
        }
        else
        {
            ::kill (editor, SIGTERM);
        }
        const auto asked = Clock::now();
        const auto askedMs = std::chrono::duration_cast<std::chrono::milliseconds> (asked - opened).count();
        const auto status = exitStatusWithin (editor, 30000);
        const auto endedMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - asked).count();
        const auto seen = log.loadFileAsString();
        const auto crashLog = appData.getChildFile ("velmora-crash.log");
        std::cout << "asked " << askedMs << " ms into the open: status " << status << " " << endedMs << " ms later"
                  << (seen.contains ("Project load total ms: ") ? " (the load had ended)" : " (the load had not ended)") << std::endl;

        EXPECT_EQ (status, 0) << seen;
        EXPECT_FALSE (crashLog.exists()) << crashLog.loadFileAsString();
        EXPECT_EQ (appData.getChildFile ("crash-dumps").getNumberOfChildFiles (juce::File::findFiles), 0);
        EXPECT_FALSE (appData.getChildFile ("session-running.marker").exists()) << seen;
        EXPECT_TRUE (! record.exists() || record.loadFileAsString().endsWith ("quit\n")) << record.loadFileAsString() << seen;
    }
}

INSTANTIATE_TEST_SUITE_P (FourToneInstruments, QuitWhileInstrumentsLoad,
                          testing::Values (Case { Library::asBuilt, Road::terminationSignal },
                                           Case { Library::asBuilt, Road::windowClosed },
                                           Case { Library::twoGigabytes, Road::terminationSignal },
                                           Case { Library::twoGigabytes, Road::windowClosed }),
                          caseName);
} // namespace quit_while_instruments_load
