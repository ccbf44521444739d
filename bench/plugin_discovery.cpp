// Plug-in discovery speed: a pass over 50 copies of the fixture instrument and effect (100 bundles)
// with an empty scan state (cold: one scan worker per file), then the same pass again (warm: one
// fingerprint per file, no worker). Prints files per second of each and the warm pass's time as a
// ratio of the cold one. Goal: warm <= 0.05 x cold.

#include "core/AppData.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginScanWorker.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int copies = 50;
const char* const fixtures[] { "Velmora Test Synth", "Velmora Test Gain" };

juce::File workFolder;
double coldSeconds = 0, warmSeconds = 0;
int filesScanned = 0;

void prepare()
{
    workFolder = juce::File::createTempFile ("velmora-discovery-bench");
    workFolder.createDirectory();
    ::setenv ("VELMORA_APPDATA", workFolder.getChildFile ("appdata").getFullPathName().toRawUTF8(), 1);
    workFolder.getChildFile ("appdata").createDirectory();

    const auto plugins = workFolder.getChildFile ("vst3");
    for (int i = 0; i < copies; ++i)
    {
        for (const auto* name : fixtures)
        {
            const auto copyName = juce::String (name) + " " + juce::String (i);
            const auto target = plugins.getChildFile (copyName + ".vst3");
            juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile (juce::String (name) + ".vst3").copyDirectoryTo (target);
            const auto arch = target.getChildFile ("Contents/x86_64-linux");
            arch.getChildFile (juce::String (name) + ".so").moveFileTo (arch.getChildFile (copyName + ".so"));
            ++filesScanned;
        }
    }

    juce::PropertiesFile settings (createSettingsFileOptions());
    settings.setValue ("plugins.vstFolders", plugins.getFullPathName());
    settings.saveIfNeeded();
    setScanWorkerExecutable (juce::File (VELMORA_EXECUTABLE));
}

double timePass (PluginHost& host)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    host.startBackgroundScan (false);
    while (host.isScanning())
    {
        host.timerCallback();
        juce::Thread::sleep (5);
    }
    host.timerCallback();
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

void BM_DiscoveryColdThenWarm (benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        PluginHost host (false);
        coldSeconds = timePass (host);
        warmSeconds = timePass (host);
        state.counters["known"] = host.knownPlugins.getNumTypes();
        std::printf ("status after the warm pass: %s\n", host.getScanStatusText().toRawUTF8());
    }
}
BENCHMARK (BM_DiscoveryColdThenWarm)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

// Keeps the per-file list-save log lines out of the report.
struct QuietLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

int main (int argc, char** argv)
{
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    prepare();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf ("\nDiscovery over %d bundles\n", filesScanned);
    std::printf ("  cold pass: %.2f s, %.1f files/s\n", coldSeconds, filesScanned / juce::jmax (1e-9, coldSeconds));
    std::printf ("  warm pass: %.3f s, %.1f files/s\n", warmSeconds, filesScanned / juce::jmax (1e-9, warmSeconds));
    std::printf ("  warm / cold time ratio: %.4f (goal <= 0.05)\n", warmSeconds / juce::jmax (1e-9, coldSeconds));

    workFolder.deleteRecursively();
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
