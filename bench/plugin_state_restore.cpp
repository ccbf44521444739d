// The cost of restoring saved plug-in states safely (each state tried first in a forked copy of
// the process) against handing them to the plug-in bare, in the same run.
// In this process, 64 instances of the fixture instrument each get a state never seen before:
//   bare            setStateInformation on the instance (the baseline);
//   copy per state  the safe restore of one state at a time (a fork per state);
//   copy per load   the states tried together first (one copy while they pass), then restored;
//   seen before     the safe restore of states that passed earlier (no copy).
// Then the real program opens a song of 64 tracks on that instrument: without states (the baseline
// of the open), with 64 distinct states at the first open, and again with the same application
// data (the verdicts of the first open stored). Prints milliseconds and ratios to the baselines.
// Run under a display (xvfb-run).

#include "ProgramSongOpen.h"

#include "core/SessionMarker.h"
#include "plugins/PluginHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The bench's own instances, out of their owner (as the tests take them).
struct HostedPluginTestAccess
{
    static std::unique_ptr<juce::AudioPluginInstance> take (HostedPlugin& plugin) noexcept { return plugin.releaseInstance(); }
};

namespace
{
std::unique_ptr<juce::AudioPluginInstance> takeInstance (HostedPlugin plugin) noexcept
{
    return HostedPluginTestAccess::take (plugin);
}

constexpr int instances = 64;
const juce::File synthBundle = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3");

juce::File workFolder;
double bareMs = 0, perStateMs = 0, perLoadMs = 0, seenMs = 0; // per restore
double openNoStateMs = -1, openFirstMs = -1, openAgainMs = -1;
double programResidentMb = -1, benchResidentMb = -1;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The host's saved state of the fixture instrument: its own state (gain and a tag that makes it
// distinct) inside the VST3 host's XML.
juce::MemoryBlock synthState (int index, int round)
{
    juce::XmlElement own ("VelmoraTestSynth");
    own.setAttribute ("program", 0);
    own.setAttribute ("gain", (double) index / instances);
    own.setAttribute ("waveform", index % 2);
    own.setAttribute ("round", round);
    juce::MemoryBlock ownBlock;
    juce::AudioProcessor::copyXmlToBinary (own, ownBlock);
    juce::XmlElement host ("VST3PluginState");
    host.createNewChildElement ("IComponent")->addTextElement (ownBlock.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (host, block);
    return block;
}

void BM_RestoreInProcess (benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        checkPreviousSession(); // the verdicts are stored as in the window application
        PluginHost host (false);
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, synthBundle.getFullPathName());
        if (found.isEmpty())
        {
            state.SkipWithError ("the fixture instrument is missing");
            return;
        }
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
        for (int i = 0; i < instances; ++i)
        {
            juce::String error;
            plugins.push_back (takeInstance (host.loadPlugin (*found[0], 48000.0, 512, error)));
            if (plugins.back() == nullptr)
            {
                state.SkipWithError (error.toRawUTF8());
                return;
            }
            plugins.back()->prepareToPlay (48000.0, 512);
        }
        const auto statesOf = [] (int round)
        {
            std::vector<juce::MemoryBlock> states;
            for (int i = 0; i < instances; ++i)
                states.push_back (synthState (i, round));
            return states;
        };

        auto states = statesOf (1);
        auto start = nowMs();
        for (int i = 0; i < instances; ++i)
            plugins[(size_t) i]->setStateInformation (states[(size_t) i].getData(), (int) states[(size_t) i].getSize());
        bareMs = (nowMs() - start) / instances;

        states = statesOf (2);
        start = nowMs();
        for (int i = 0; i < instances; ++i)
            PluginHost::restorePluginStateSafely (*plugins[(size_t) i], states[(size_t) i]);
        perStateMs = (nowMs() - start) / instances;

        states = statesOf (3);
        start = nowMs();
        std::vector<PluginHost::StateRestore> restores;
        for (int i = 0; i < instances; ++i)
            restores.push_back ({ plugins[(size_t) i].get(), &states[(size_t) i] });
        PluginHost::tryPluginStatesFirst (restores);
        for (int i = 0; i < instances; ++i)
            PluginHost::restorePluginStateSafely (*plugins[(size_t) i], states[(size_t) i]);
        perLoadMs = (nowMs() - start) / instances;

        start = nowMs();
        for (int i = 0; i < instances; ++i)
            PluginHost::restorePluginStateSafely (*plugins[(size_t) i], states[(size_t) i]);
        seenMs = (nowMs() - start) / instances;

        benchResidentMb = velmora::bench::residentMbOf (::getpid());
        plugins.clear();
        endSession();
    }
}
BENCHMARK (BM_RestoreInProcess)->Iterations (1)->Unit (benchmark::kMillisecond);

juce::File songWith (bool withStates)
{
    const auto file = workFolder.getChildFile (withStates ? "states.vlmx" : "plain.vlmx");
    if (! withStates)
        return velmora::bench::writeSongOnInstrument (file, synthBundle, instances);
    return velmora::bench::writeSongOnInstrument (file, synthBundle, instances, [] (int t) { return synthState (t, 100); });
}

double openInProgram (const juce::File& appData, const juce::File& song)
{
    return velmora::bench::openInProgram (appData, song, &programResidentMb);
}

juce::File appDataWithPlugins (const juce::String& name)
{
    return velmora::bench::appDataWithPluginFolder (workFolder.getChildFile (name), synthBundle.getParentDirectory());
}

void BM_SongOpenInTheProgram (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto plain = songWith (false), withStates = songWith (true);
        openNoStateMs = openInProgram (appDataWithPlugins ("plain"), plain);
        const auto appData = appDataWithPlugins ("states");
        openFirstMs = openInProgram (appData, withStates);
        openAgainMs = openInProgram (appData, withStates);
    }
}
BENCHMARK (BM_SongOpenInTheProgram)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

struct QuietLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

int main (int argc, char** argv)
{
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    workFolder = juce::File::createTempFile ("velmora-state-restore-bench");
    workFolder.createDirectory();
    appDataWithPlugins ("bench");

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto ratio = [] (double a, double b) { return a / juce::jmax (1e-9, b); };
    std::printf ("\nState restore of %d fixture instruments in this process (%.0f MB resident), ms per restore:\n", instances,
                 benchResidentMb);
    std::printf ("  bare              %8.3f\n", bareMs);
    std::printf ("  copy per state    %8.3f  (%.1f x bare)\n", perStateMs, ratio (perStateMs, bareMs));
    std::printf ("  copy per load     %8.3f  (%.1f x bare)\n", perLoadMs, ratio (perLoadMs, bareMs));
    std::printf ("  seen before       %8.3f  (%.1f x bare)\n", seenMs, ratio (seenMs, bareMs));
    std::printf ("Song of %d tracks on the fixture instrument opened by the program (%.0f MB resident), ms:\n", instances,
                 programResidentMb);
    std::printf ("  without states    %8.1f\n", openNoStateMs);
    std::printf ("  distinct states   %8.1f  (%.2f x without), first open\n", openFirstMs, ratio (openFirstMs, openNoStateMs));
    std::printf ("  the same again    %8.1f  (%.2f x without), verdicts stored\n", openAgainMs, ratio (openAgainMs, openNoStateMs));

    workFolder.deleteRecursively();
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
