// What the identities behind saved-state verdicts cost a song's open in the editor's own open
// (MainComponent::openProjectFile, windowless), each open in a child process of its own with a
// 10 ms timer on the message thread whose largest gap says how long the thread went without
// answering. The application data is that of the window application (its session marked), so that
// verdicts and library digests are stored by one open for the next.
//   - A song of four tracks on the fixture instrument, each with a state of its own, on a bundle
//     holding 10,000 resource files, against the same song on the plain bundle (the baseline):
//     the first open and the second one. Goals: no gap of 250 ms or more; the second open within
//     1.2x the plain bundle's.
//   - A song of one such track on the instrument whose library is 2 GB (bytes past an ELF file's
//     end are never loaded): the rate at which its library was read for its identity (the
//     program's own log line) and the largest gap. Goals: >= 300 MB/s; no gap of 250 ms or more.
// Run under a display (xvfb-run).

#include "BenchSupport.h"
#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "core/AppData.h"
#include "core/SessionMarker.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "plugins/PluginScanWorker.h"

#include <JuceHeader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int resourceFiles = 10000, tracks = 4, rounds = 2;
constexpr juce::int64 hugeLibraryBytes = 2LL * 1024 * 1024 * 1024;
const juce::File synthBundle = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3");

juce::File workFolder()
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("velmora-state-keys-" + juce::String (::getpid()));
    return folder;
}

// The instrument's saved state: its own state (gain, and a tag that makes it distinct) inside the
// VST3 host's XML.
juce::MemoryBlock synthState (int index)
{
    juce::XmlElement own ("VelmoraTestSynth");
    own.setAttribute ("program", 0);
    own.setAttribute ("gain", 0.5 + index / 16.0);
    own.setAttribute ("waveform", index % 2);
    juce::MemoryBlock ownBlock;
    juce::AudioProcessor::copyXmlToBinary (own, ownBlock);
    juce::XmlElement host ("VST3PluginState");
    host.createNewChildElement ("IComponent")->addTextElement (ownBlock.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (host, block);
    return block;
}

// A copy of the instrument's bundle in a plug-in folder of its own.
juce::File copyOfSynth (const juce::String& folderName)
{
    const auto bundle = workFolder().getChildFile (folderName).getChildFile (synthBundle.getFileName());
    bundle.getParentDirectory().createDirectory();
    return synthBundle.copyDirectoryTo (bundle) ? bundle : juce::File();
}

bool addResourceFiles (const juce::File& bundle)
{
    juce::MemoryBlock data (1024);
    for (int i = 0; i < resourceFiles; ++i)
    {
        const auto file = bundle.getChildFile ("Contents/Resources/set" + juce::String (i / 1000)).getChildFile ("r" + juce::String (i) + ".dat");
        file.getParentDirectory().createDirectory();
        std::fill_n (static_cast<char*> (data.getData()), data.getSize(), (char) (i & 0x7f));
        if (! file.replaceWithData (data.getData(), data.getSize()))
            return false;
    }
    return true;
}

// Pads the bundle's library to 2 GB with bytes that are not zeros (no sparse file).
bool growLibrary (const juce::File& bundle)
{
    const auto libraries = bundle.findChildFiles (juce::File::findFiles, true, "*.so");
    if (libraries.size() != 1)
        return false;
    juce::FileOutputStream out (libraries[0]);
    if (! out.openedOk())
        return false;
    out.setPosition (libraries[0].getSize());
    std::vector<char> block (1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (char) (i * 131 + 7);
    while (out.getPosition() < hugeLibraryBytes)
        if (! out.write (block.data(), block.size()))
            return false;
    out.flush();
    return out.getStatus().wasOk();
}

juce::File songOn (const juce::File& bundle, int count, const juce::String& name)
{
    MusicProject song;
    for (int t = 0; t < count; ++t)
    {
        Track track;
        track.id = "t" + juce::String (t);
        track.name = "Synth " + juce::String (t + 1);
        track.instrument.kind = "vst3";
        track.instrument.pluginId = bundle.getFullPathName();
        track.instrument.statePluginId = bundle.getFullPathName();
        track.instrument.state = synthState (t);
        song.tracks.push_back (std::move (track));
    }
    song.normaliseTabs();
    const auto file = workFolder().getChildFile (name + ".vlmx");
    file.replaceWithText (song.toJsonText());
    return file;
}

struct OpenResult
{
    double seconds = -1.0, largestGapMs = -1.0, identityMs = -1.0, libraryMb = -1.0;
    int instruments = 0;
};

struct LineCapture final : juce::Logger
{
    void logMessage (const juce::String& line) override
    {
        if (line.contains ("PluginHost: identities of "))
            identities = line;
    }
    juce::String identities;
};

// The child's side: an editor opens the song with the application data; the figures go to fd.
[[noreturn]] void openInChild (int fd, const juce::File& appData, const juce::File& song, const juce::File& bundle)
{
    OpenResult result;
    {
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        setScanWorkerExecutable (juce::File (VELMORA_EXECUTABLE)); // the program's own scan worker
        LineCapture capture;
        juce::Logger::setCurrentLogger (&capture);
        juce::ScopedJuceInitialiser_GUI gui;
        {
            // After the message manager exists: a settings file starts JUCE's timer thread.
            juce::PropertiesFile settings (createSettingsFileOptions());
            settings.setValue ("plugins.vstFolders", bundle.getParentDirectory().getFullPathName());
            settings.saveIfNeeded();
        }
        auto editor = std::make_unique<MainComponent> (false);
        editor->showAlert = [] (const juce::String& title, const juce::String& message)
        { std::fprintf (stderr, "%s: %s\n", title.toRawUTF8(), message.toRawUTF8()); };
        auto* loop = juce::MessageManager::getInstance();
        while (editor->isRebuildPending())
            loop->runDispatchLoopUntil (5);
        loop->runDispatchLoopUntil (100);
        checkPreviousSession(); // verdicts and digests stored as by the window application

        struct Probe final : juce::Timer
        {
            void timerCallback() override
            {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                largest = juce::jmax (largest, now - last);
                last = now;
            }
            double last = juce::Time::getMillisecondCounterHiRes(), largest = 0.0;
        } probe;

        const auto start = juce::Time::getMillisecondCounterHiRes();
        probe.last = start;
        probe.startTimer (10);
        if (editor->openProjectFile (song, false))
        {
            const auto limit = start + 600000.0;
            while ((editor->isProjectLoadInProgress() || editor->isRebuildPending()) && juce::Time::getMillisecondCounterHiRes() < limit)
                loop->runDispatchLoopUntil (2);
            result.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            probe.timerCallback(); // the gap up to the end counts too
        }
        probe.stopTimer();
        result.largestGapMs = probe.largest;
        auto& engine = editor->getAudioEngine();
        for (int i = 0; i < engine.getNumTrackProcessors(); ++i)
            if (auto* processor = engine.getTrackProcessor (i); processor != nullptr && processor->getInstrumentPlugin() != nullptr)
                ++result.instruments;
        if (capture.identities.isNotEmpty())
        {
            result.identityMs = capture.identities.fromFirstOccurrenceOf (" taken in ", false, false).getDoubleValue();
            result.libraryMb = capture.identities.fromFirstOccurrenceOf (" ms (", false, false).getDoubleValue();
        }
        (void) ::write (fd, &result, sizeof (result));
        endSession();
        std::fflush (nullptr);
    }
    ::_exit (0); // the editor's threads and the process's statics are left to the exit
}

// Each open runs in a fresh process of this program.
OpenResult openOnce (const juce::File& appData, const juce::File& song, const juce::File& bundle)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return {};
    std::fflush (nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close (fds[0]);
        const auto fd = std::to_string (fds[1]);
        const auto appDataPath = appData.getFullPathName().toStdString(), songPath = song.getFullPathName().toStdString(),
                   bundlePath = bundle.getFullPathName().toStdString();
        ::execl ("/proc/self/exe", "bench_plugin_state_keys", "--open-child", fd.c_str(), appDataPath.c_str(), songPath.c_str(),
                 bundlePath.c_str(), (char*) nullptr);
        ::_exit (127);
    }
    ::close (fds[1]);
    OpenResult result;
    if (::read (fds[0], &result, sizeof (result)) != (ssize_t) sizeof (result))
        result = {};
    ::close (fds[0]);
    ::waitpid (pid, nullptr, 0);
    return result;
}

// Fresh application data; its settings are written by the process that opens with it.
juce::File appDataFor (const juce::String& name)
{
    const auto appData = workFolder().getChildFile (name);
    appData.deleteRecursively();
    appData.createDirectory();
    return appData;
}

juce::File plainBundle, bigBundle, hugeBundle;
struct Pair
{
    OpenResult first, second;
};
std::vector<Pair> plainOpens, bigOpens;
std::vector<OpenResult> hugeOpens;
bool failed = false;

// A first and a second open with fresh application data.
Pair openTwice (const juce::File& bundle, const juce::String& name, int count)
{
    const auto song = songOn (bundle, count, name);
    const auto appData = appDataFor ("appdata-" + name);
    Pair pair { openOnce (appData, song, bundle), openOnce (appData, song, bundle) };
    failed = failed || pair.first.instruments != count || pair.second.instruments != count;
    return pair;
}

void bm_plainBundle (benchmark::State& state)
{
    velmora::bench::meanSecondsOf (state, [&]
    {
        plainOpens.push_back (openTwice (plainBundle, "plain", tracks));
        return plainOpens.back().second.seconds;
    });
}

void bm_bundleOfTenThousandFiles (benchmark::State& state)
{
    velmora::bench::meanSecondsOf (state, [&]
    {
        bigOpens.push_back (openTwice (bigBundle, "big", tracks));
        return bigOpens.back().second.seconds;
    });
}

void bm_twoGigabyteLibrary (benchmark::State& state)
{
    velmora::bench::meanSecondsOf (state, [&]
    {
        const auto song = songOn (hugeBundle, 1, "huge");
        hugeOpens.push_back (openOnce (appDataFor ("appdata-huge"), song, hugeBundle));
        failed = failed || hugeOpens.back().instruments != 1;
        return hugeOpens.back().seconds;
    });
}
} // namespace

BENCHMARK (bm_plainBundle)->Iterations (rounds)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_bundleOfTenThousandFiles)->Iterations (rounds)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_twoGigabyteLibrary)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if (argc == 6 && std::string (argv[1]) == "--open-child")
        openInChild (std::atoi (argv[2]), juce::File (argv[3]), juce::File (argv[4]), juce::File (argv[5]));

    workFolder().createDirectory();
    plainBundle = copyOfSynth ("plain-plugins");
    bigBundle = copyOfSynth ("big-plugins");
    hugeBundle = copyOfSynth ("huge-plugins");
    if (! plainBundle.isDirectory() || ! bigBundle.isDirectory() || ! hugeBundle.isDirectory() || ! addResourceFiles (bigBundle)
        || ! growLibrary (hugeBundle))
    {
        std::fprintf (stderr, "could not make the bundles\n");
        workFolder().deleteRecursively();
        return 1;
    }

    const bool ran = velmora::bench::runRegisteredBenchmarks (argc, argv);
    workFolder().deleteRecursively();
    for (const auto* opens : { &plainOpens, &bigOpens })
        for (const auto& pair : *opens)
            std::printf ("  %s: first open %.1f ms (largest gap %.1f ms), second %.1f ms (largest gap %.1f ms)\n",
                         opens == &plainOpens ? "plain bundle" : "bundle of many files", pair.first.seconds * 1e3,
                         pair.first.largestGapMs, pair.second.seconds * 1e3, pair.second.largestGapMs);
    if (! ran || plainOpens.empty() || bigOpens.empty() || hugeOpens.empty())
        return 1;

    const auto best = [] (const std::vector<Pair>& pairs, bool second)
    {
        double value = -1.0;
        for (const auto& pair : pairs)
        {
            const auto seconds = (second ? pair.second : pair.first).seconds;
            value = value < 0.0 ? seconds : juce::jmin (value, seconds);
        }
        return value;
    };
    double gap = 0.0;
    for (const auto& pair : bigOpens)
        gap = std::max ({ gap, pair.first.largestGapMs, pair.second.largestGapMs });
    const auto plainFirst = best (plainOpens, false), plainSecond = best (plainOpens, true);
    const auto bigFirst = best (bigOpens, false), bigSecond = best (bigOpens, true);
    const auto& huge = hugeOpens.front();
    const auto rate = huge.identityMs > 0.0 ? huge.libraryMb / (huge.identityMs / 1000.0) : 0.0;

    std::printf ("\nSong of %d tracks on the fixture instrument, a state each, opened by the editor (best of %d):\n", tracks, rounds);
    std::printf ("  plain bundle                    first %8.1f ms   second %8.1f ms\n", plainFirst * 1e3, plainSecond * 1e3);
    std::printf ("  bundle of %d resource files  first %8.1f ms   second %8.1f ms\n", resourceFiles, bigFirst * 1e3, bigSecond * 1e3);
    std::printf ("    first open  %.2f x the plain bundle's\n", bigFirst / plainFirst);
    std::printf ("    second open %.2f x the plain bundle's (goal <= 1.2)\n", bigSecond / plainSecond);
    std::printf ("    largest message-thread gap (worst) %.1f ms (goal < 250)\n", gap);
    std::printf ("Song of one track on the instrument with a 2 GB library, first open:\n");
    std::printf ("  open %.1f ms; its identity taken in %.1f ms reading %.1f MB: %.0f MB/s (goal >= 300)\n", huge.seconds * 1e3,
                 huge.identityMs, huge.libraryMb, rate);
    std::printf ("  largest message-thread gap %.1f ms (goal < 250)\n", huge.largestGapMs);
    if (failed)
        std::printf ("An open did not load every instrument.\n");
    return failed ? 1 : 0;
}
