#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestAppData.h"

#include "plugins/IsolatedSharedBlock.h"
#include "plugins/RemoteParameter.h"
#include "plugins/WorkerParameters.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

// The fixture VST3 bundles built by tests/fixtures/plugins, loaded through JUCE's VST3 hosting.

namespace
{
const juce::File fixtureFolder { VELMORA_FIXTURE_VST3_DIR };

juce::File bundle (const char* productName)
{
    return fixtureFolder.getChildFile (juce::String (productName) + ".vst3");
}

class FixturePlugins : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;
    juce::VST3PluginFormat format;

    juce::PluginDescription describe (const char* productName)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle (productName).getFullPathName());
        EXPECT_EQ (found.size(), 1) << productName;
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::PluginDescription& d)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (d, 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static float renderNote (juce::AudioPluginInstance& synth)
    {
        synth.setPlayConfigDetails (0, 2, 48000.0, 512);
        synth.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 10);
        float peak = 0.0f;
        for (int block = 0; block < 4; ++block)
        {
            audio.clear();
            synth.processBlock (audio, midi);
            midi.clear();
            peak = juce::jmax (peak, audio.getMagnitude (0, 0, 512), audio.getMagnitude (1, 0, 512));
        }
        synth.releaseResources();
        return peak;
    }
};
} // namespace

TEST_F (FixturePlugins, EveryBundleIsFoundInTheBuildFolder)
{
    ASSERT_TRUE (fixtureFolder.isDirectory()) << fixtureFolder.getFullPathName();
    const auto files = format.searchPathsForPlugins (juce::FileSearchPath (fixtureFolder.getFullPathName()), false, false);
    for (const auto* name : { "Velmora Test Synth", "Velmora Test Gain", "Velmora Test Crash On Load",
                              "Velmora Test Crash In Audio", "Velmora Test Hang On Scan" })
    {
        EXPECT_TRUE (files.contains (bundle (name).getFullPathName())) << name;
        EXPECT_TRUE (bundle (name).getChildFile ("Contents/x86_64-linux").getChildFile (juce::String (name) + ".so").existsAsFile()) << name;
    }
}

TEST_F (FixturePlugins, InstrumentAndEffectAreDescribed)
{
    const auto synth = describe ("Velmora Test Synth");
    EXPECT_EQ (synth.name, "Velmora Test Synth");
    EXPECT_EQ (synth.manufacturerName, "Velmora");
    EXPECT_EQ (synth.pluginFormatName, "VST3");
    EXPECT_TRUE (synth.isInstrument);

    const auto gain = describe ("Velmora Test Gain");
    EXPECT_EQ (gain.name, "Velmora Test Gain");
    EXPECT_FALSE (gain.isInstrument);
    EXPECT_NE (gain.uniqueId, synth.uniqueId);
}

TEST_F (FixturePlugins, InstrumentRendersANoteWithProgramsAndState)
{
    auto synth = instantiate (describe ("Velmora Test Synth"));
    ASSERT_NE (synth, nullptr);

    EXPECT_GE (synth->getNumPrograms(), 16);
    EXPECT_EQ (synth->getProgramName (0), "Warm Sine");
    EXPECT_EQ (synth->getProgramName (19), "Last Square");
    EXPECT_GT (renderNote (*synth), 0.05f);

    // Silence without notes.
    synth->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer none;
    audio.clear();
    synth->processBlock (audio, none);
    EXPECT_EQ (audio.getMagnitude (0, 512), 0.0f);
    synth->releaseResources();

    synth->setCurrentProgram (5);
    EXPECT_EQ (synth->getCurrentProgram(), 5);
    juce::MemoryBlock state;
    synth->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = instantiate (describe ("Velmora Test Synth"));
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (second->getCurrentProgram(), 5);
}

TEST_F (FixturePlugins, EffectExposesItsParameters)
{
    auto gain = instantiate (describe ("Velmora Test Gain"));
    ASSERT_NE (gain, nullptr);

    juce::StringArray names;
    for (auto* p : gain->getParameters())
        names.add (p->getName (32));
    EXPECT_TRUE (names.contains ("Gain")) << names.joinIntoString (",");
    EXPECT_TRUE (names.contains ("Mute"));
    EXPECT_TRUE (names.contains ("Mode"));

    gain->setPlayConfigDetails (2, 2, 48000.0, 256);
    gain->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            audio.setSample (ch, i, 0.25f);
    juce::MidiBuffer midi;
    gain->processBlock (audio, midi);
    EXPECT_NEAR (audio.getSample (0, 100), 0.25f, 1.0e-4f); // unity by default
    gain->releaseResources();
}

// The value flow of an isolated plug-in, with the worker's half running on a real plug-in.
TEST_F (FixturePlugins, RemoteValuesReachTheWorkerPluginOnlyWhenApplied)
{
    auto synth = instantiate (describe ("Velmora Test Synth"));
    ASSERT_NE (synth, nullptr);

    auto block = std::make_unique<IsolatedPlugin::IsolatedSharedBlock>();
    std::memset (block.get(), 0, sizeof (IsolatedPlugin::IsolatedSharedBlock));
    IsolatedPlugin::WorkerParameters worker (*synth, *block);
    ASSERT_EQ (block->parameterCount, synth->getParameters().size());
    worker.publishParameterValues();

    int gainIndex = -1;
    for (auto* p : synth->getParameters())
        if (p->getName (32) == "Gain")
            gainIndex = p->getParameterIndex();
    ASSERT_GE (gainIndex, 0);
    auto* pluginGain = synth->getParameters()[gainIndex];

    IsolatedPlugin::RemoteParameter remote (block.get(), gainIndex, juce::var(), nullptr, nullptr);
    EXPECT_NEAR (remote.getValue(), 0.5f, 1.0e-4f);

    remote.setValue (0.8f);
    EXPECT_NEAR (remote.getValue(), 0.5f, 1.0e-4f);
    EXPECT_NEAR (pluginGain->getValue(), 0.5f, 1.0e-4f);

    worker.applyHostParameterChanges();
    EXPECT_NEAR (pluginGain->getValue(), 0.8f, 1.0e-4f);
    worker.publishParameterValues();
    EXPECT_NEAR (remote.getValue(), 0.8f, 1.0e-4f);

    // A new state wins over values set before it.
    remote.setValue (0.1f);
    worker.clearHostParameterChanges();
    worker.applyHostParameterChanges();
    EXPECT_NEAR (pluginGain->getValue(), 0.8f, 1.0e-4f);
}

// --- The misbehaving fixtures, each in a child process of its own ------------------------------
//
// ctest runs every test in its own process, so the fork below happens before any JUCE thread exists.

namespace
{
struct ChildResult
{
    bool exited = false, signalled = false, stillRunning = false;
    int code = -1, signal = 0;
    double elapsedMs = 0.0;
};

template <typename Fn>
ChildResult runInChild (Fn&& fn, int limitMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        juce::ScopedJuceInitialiser_GUI messageThread;
        juce::VST3PluginFormat format;
        ::_exit (fn (format));
    }

    ChildResult result;
    int status = 0;
    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > limitMs)
        {
            result.stillRunning = true;
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return result;
        }
        ::usleep (5000);
    }
    result.elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    result.exited = WIFEXITED (status);
    result.code = result.exited ? WEXITSTATUS (status) : -1;
    result.signalled = WIFSIGNALED (status);
    result.signal = result.signalled ? WTERMSIG (status) : 0;
    return result;
}

std::unique_ptr<juce::AudioPluginInstance> loadFirst (juce::VST3PluginFormat& format, const char* productName)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle (productName).getFullPathName());
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}
} // namespace

TEST (MisbehavingFixtures, CrashOnLoadFaultsWhenDescribedOrLoaded)
{
    const auto described = runInChild ([] (juce::VST3PluginFormat& format) {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle ("Velmora Test Crash On Load").getFullPathName());
        return 0;
    }, 20000);
    EXPECT_TRUE (described.signalled);
    EXPECT_EQ (described.signal, SIGSEGV);

    // With the fault switched off it can be described; loading it then faults.
    const auto loaded = runInChild ([] (juce::VST3PluginFormat& format) {
        ::setenv ("VELMORA_FIXTURE_CRASH_DISABLED", "1", 1);
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle ("Velmora Test Crash On Load").getFullPathName());
        if (found.size() != 1 || found[0]->name != "Velmora Test Crash On Load")
            return 10;
        ::unsetenv ("VELMORA_FIXTURE_CRASH_DISABLED");
        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        return 11;
    }, 20000);
    EXPECT_TRUE (loaded.signalled) << "exit code " << loaded.code;
    EXPECT_EQ (loaded.signal, SIGSEGV);
}

TEST (MisbehavingFixtures, CrashInAudioLoadsThenFaultsInItsFirstBlock)
{
    const auto result = runInChild ([] (juce::VST3PluginFormat& format) {
        auto instance = loadFirst (format, "Velmora Test Crash In Audio");
        if (instance == nullptr || ! instance->acceptsMidi())
            return 10;
        instance->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        instance->processBlock (audio, midi);
        return 11;
    }, 20000);
    EXPECT_TRUE (result.signalled) << "exit code " << result.code;
    EXPECT_EQ (result.signal, SIGSEGV);
}

TEST (MisbehavingFixtures, HangOnScanBlocksForTheConfiguredTime)
{
    const auto shortHang = runInChild ([] (juce::VST3PluginFormat& format) {
        ::setenv ("VELMORA_FIXTURE_HANG_MS", "400", 1);
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle ("Velmora Test Hang On Scan").getFullPathName());
        return found.size() == 1 ? 0 : 10;
    }, 20000);
    EXPECT_TRUE (shortHang.exited) << "ended by signal " << shortHang.signal;
    EXPECT_EQ (shortHang.code, 0);
    EXPECT_GE (shortHang.elapsedMs, 400.0);

    // By default it outlasts any scan time-out.
    const auto defaultHang = runInChild ([] (juce::VST3PluginFormat& format) {
        ::unsetenv ("VELMORA_FIXTURE_HANG_MS");
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle ("Velmora Test Hang On Scan").getFullPathName());
        return 0;
    }, 1500);
    EXPECT_TRUE (defaultHang.stillRunning);
}
