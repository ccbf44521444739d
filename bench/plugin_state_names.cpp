// The cost of the element names in a song's plug-in states. The real program opens a song of 64
// tracks on the fixture instrument whose saved states each hold 4,000 element names besides the
// instrument's own state: once with names shared by every state (the baseline), once with names
// no other state uses (256,000 in the song). Each open is a fresh program with fresh application
// data, so both run the same trials and restores. Prints the program's own load times and their
// ratio. Run under a display (xvfb-run).

#include "ProgramSongOpen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
constexpr int instances = 64, namesPerState = 4000, rounds = 2;
const juce::File synthBundle = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3");

juce::File workFolder;
double sharedMs = -1, distinctMs = -1;

// The VST3 host's saved state of the fixture instrument (its own state, distinct per track) with
// namesPerState further elements, named per track when distinct. Written as text: the bench pools
// no names of its own.
juce::MemoryBlock stateWithNames (int track, bool distinct)
{
    juce::XmlElement own ("VelmoraTestSynth");
    own.setAttribute ("program", 0);
    own.setAttribute ("gain", (double) track / instances);
    own.setAttribute ("waveform", track % 2);
    juce::MemoryBlock ownBlock;
    juce::AudioProcessor::copyXmlToBinary (own, ownBlock);

    std::string text = "<VST3PluginState><IComponent>" + ownBlock.toBase64Encoding().toStdString() + "</IComponent>";
    const auto prefix = distinct ? "t" + std::to_string (track) + "n" : std::string ("n");
    for (int i = 0; i < namesPerState; ++i)
        text += "<" + prefix + std::to_string (i) + "/>";
    text += "</VST3PluginState>";

    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size() + 1);
    out << text.c_str();
    out.writeByte (0);
    out.flush();
    return block;
}

juce::File songWith (bool distinct)
{
    return velmora::bench::writeSongOnInstrument (workFolder.getChildFile (distinct ? "distinct.vlmx" : "shared.vlmx"), synthBundle,
                                                  instances, [distinct] (int t) { return stateWithNames (t, distinct); });
}

// Fresh application data whose plug-in folder holds the fixture instrument.
juce::File freshAppData (const juce::String& name)
{
    workFolder.getChildFile (name).deleteRecursively();
    return velmora::bench::appDataWithPluginFolder (workFolder.getChildFile (name), synthBundle.getParentDirectory());
}

// The quickest of a few opens, each with fresh application data.
double quickestOpen (const juce::File& song, const juce::String& name)
{
    double best = -1;
    for (int round = 0; round < rounds; ++round)
        if (const auto ms = velmora::bench::openInProgram (freshAppData (name), song, nullptr, 300); ms >= 0)
            best = best < 0 ? ms : std::min (best, ms);
    return best;
}

void BM_SongWithNamesInItsStates (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto shared = songWith (false), distinct = songWith (true);
        sharedMs = quickestOpen (shared, "shared");
        distinctMs = quickestOpen (distinct, "distinct");
        if (sharedMs < 0 || distinctMs < 0)
            state.SkipWithError ("a song did not open");
    }
}
BENCHMARK (BM_SongWithNamesInItsStates)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

struct QuietLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

int main (int argc, char** argv)
{
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    workFolder = juce::File::createTempFile ("velmora-state-names-bench");
    workFolder.createDirectory();

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf ("\nSong of %d tracks on the fixture instrument, %d element names in each state, opened by the program"
                 " (quickest of %d), ms:\n", instances, namesPerState, rounds);
    std::printf ("  names shared by the states   %8.1f\n", sharedMs);
    std::printf ("  names of each state's own    %8.1f  (%.2f x shared; goal at most 2)\n", distinctMs,
                 distinctMs / std::max (1e-9, sharedMs));

    workFolder.deleteRecursively();
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
