// The first tries of saved states in forked copies: a restore that never returns in the copy is
// made here instead, and the states of one load share a copy while they pass.

#include "HostedCalls.h"
#include "LoadingSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginStateVerdicts.h"
#include "plugins/Vst3ParameterFlags.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

using namespace velmora::test;

namespace
{
class StateTrials : public AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;

    void SetUp() override { checkPreviousSession(); }
    void TearDown() override { endSession(); }
};

// The host's saved state of a VST3 plug-in whose component state is `component`.
juce::MemoryBlock vst3HostState (const juce::String& component)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")
        ->addTextElement (juce::MemoryBlock (component.toRawUTF8(), component.getNumBytesAsUTF8()).toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// Ends the test program when it is still alive after limitMs: a restore that hangs fails the test
// instead of stopping the suite.
class Watchdog
{
public:
    explicit Watchdog (int limitMs)
        : thread ([this, limitMs]
          {
              std::unique_lock<std::mutex> lock (mutex);
              if (! ended.wait_for (lock, std::chrono::milliseconds (limitMs), [this] { return done; }))
              {
                  std::cerr << "the restore did not return within " << limitMs << " ms" << std::endl;
                  std::_Exit (1);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        ended.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread thread;
};

// Records in memory shared with forked copies which process ran its restore.
class PidProbe final : public juce::AudioProcessor
{
public:
    PidProbe (const juce::String& probeName, pid_t* slotForPid, bool faultsInRestore)
        : name (probeName), pidSlot (slotForPid), faults (faultsInRestore)
    {
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override
    {
        *pidSlot = ::getpid();
        if (faults)
            faultNow();
    }

    juce::String name;
    pid_t* pidSlot;
    bool faults;
};

// Instances of "Velmora Test Block In Restore", whose restore of a "block" state waits for a
// loader thread of its own (which a forked copy lacks) that then applies the gain in the state.
std::vector<std::unique_ptr<juce::AudioPluginInstance>> loadBlockInRestore (PluginHost& host, int count)
{
    const juce::File folder (VELMORA_BLOCK_IN_RESTORE_FIXTURE_VST3_DIR);
    setScanFolders (folder.getFullPathName());
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, folder.getChildFile ("Velmora Test Block In Restore.vst3").getFullPathName());
    EXPECT_EQ (found.size(), 1);
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < count && found.size() == 1; ++i)
    {
        juce::String error;
        auto instance = takeInstance (host.loadPlugin (*found[0], 48000.0, 512, error));
        EXPECT_NE (instance, nullptr) << error;
        if (instance == nullptr)
            break;
        instance->prepareToPlay (48000.0, 512);
        instances.push_back (std::move (instance));
    }
    return instances;
}

// A block of ones through the instances in turn: the first sample of the result.
float throughChain (const std::vector<std::unique_ptr<juce::AudioPluginInstance>>& chain)
{
    juce::AudioBuffer<float> buffer (2, 512);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0f, 512);
    juce::MidiBuffer midi;
    for (const auto& instance : chain)
        instance->processBlock (buffer, midi);
    return buffer.getSample (1, 0);
}

// A copy of the bundle in its own plug-in folder under `scratch`, as the host's plug-in folder,
// given what `prepare` adds to it, and one instance of it (empty when it cannot be loaded).
std::unique_ptr<juce::AudioPluginInstance> loadCopy (PluginHost& host, const juce::File& original, const juce::File& scratch,
                                                      juce::File& bundle, const juce::String& folderName,
                                                      const std::function<bool (const juce::File&)>& prepare = nullptr)
{
    const auto folder = scratch.getChildFile (folderName);
    bundle = folder.getChildFile (original.getFileName());
    if (! folder.createDirectory() || ! original.copyDirectoryTo (bundle) || (prepare != nullptr && ! prepare (bundle)))
        return {};
    setScanFolders (folder.getFullPathName());
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.size() != 1)
        return {};
    juce::String error;
    auto instance = takeInstance (host.loadPlugin (*found[0], 48000.0, 512, error));
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// A copy of "Velmora Test Fault In Malloc" (see loadCopy).
std::unique_ptr<juce::AudioPluginInstance> loadFaultInMallocCopy (PluginHost& host, const juce::File& scratch, juce::File& bundle,
                                                                   const juce::String& folderName = "plugins")
{
    return loadCopy (host, juce::File (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In Malloc.vst3"),
                     scratch, bundle, folderName);
}

// The library of the bundle of that name in a fixture folder.
juce::File fixtureLibrary (const char* folder, const char* name)
{
    const auto found = juce::File (folder).getChildFile (juce::String (name) + ".vst3").findChildFiles (juce::File::findFiles, true, "*.so");
    return found.size() == 1 ? found[0] : juce::File();
}

juce::StringArray storedTrials()
{
    juce::StringArray stored;
    appDataDirectory().getChildFile ("plugin-state-trials.txt").readLines (stored);
    stored.removeEmptyStrings();
    return stored;
}
// The plain state restored before and after `install` puts another build over the loaded one (or
// after it only, when installed before the first look): it passes each time, and `storedAfterwards`
// passes are stored; firstRestore checks the log of the first restore. Then the state that faults
// in the loaded code is tried in a copy, refused and never made here, and nothing more is stored.
void expectRestoresKeepToTheLoadedCode (juce::AudioPluginInstance& plugin, const std::function<void()>& install,
                                        bool installedBeforeTheFirstLook, int storedAfterwards,
                                        const std::function<void (const LogCapture&)>& firstRestore = nullptr)
{
    const auto plain = vst3HostState ("plain");
    if (installedBeforeTheFirstLook)
        install();
    {
        LogCapture log;
        EXPECT_TRUE (PluginHost::restorePluginStateSafely (plugin, plain));
        if (firstRestore != nullptr)
            firstRestore (log);
    }
    if (! installedBeforeTheFirstLook)
    {
        EXPECT_EQ (storedTrials().size(), 1);
        install();
        EXPECT_TRUE (PluginHost::restorePluginStateSafely (plugin, plain));
    }
    EXPECT_EQ (storedTrials().size(), storedAfterwards) << storedTrials().joinIntoString ("\n");

    LogCapture log;
    EXPECT_FALSE (PluginHost::restorePluginStateSafely (plugin, vst3HostState ("fault-in-free")));
    EXPECT_EQ (log.lines(), juce::StringArray ("PluginHost::restorePluginStateSafely: state restoration faulted."));
    EXPECT_EQ (storedTrials().size(), storedAfterwards) << storedTrials().joinIntoString ("\n");
}
} // namespace

// Eight inserts whose restores wait for loader threads of their own: each copy is seen waiting for a
// thread it does not have (long before the time limit), and each state is then restored here,
// where the loader applies it: the chain's output carries every state's gain. The time-outs are
// logged as such and kept for later sessions; a second restore of the same states tries no copy.
TEST_F (StateTrials, RestoresThatWaitForTheirOwnThreadsTimeOutInTheCopyAndAreMadeHere)
{
    PluginHost host (false);
    auto chain = loadBlockInRestore (host, 8);
    ASSERT_EQ (chain.size(), 8u);
    const float gains[] = { 0.9f, 0.8f, 0.75f, 0.7f, 0.6f, 0.5f, 0.95f, 0.85f };
    std::vector<juce::MemoryBlock> states;
    float expected = 1.0f;
    for (const auto gain : gains)
    {
        states.push_back (vst3HostState ("block " + juce::String (gain)));
        expected *= gain;
    }
    std::vector<PluginHost::StateRestore> restores;
    for (size_t i = 0; i < chain.size(); ++i)
        restores.push_back ({ chain[i].get(), &states[i] });

    const Watchdog watchdog (60000);
    LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    PluginHost::tryPluginStatesFirst (restores);
    for (size_t i = 0; i < chain.size(); ++i)
        EXPECT_TRUE (PluginHost::restorePluginStateSafely (*chain[i], states[i])) << i;
    // Generous: a copy left to the 5 s limit each would take 40 s.
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (20));

    EXPECT_NEAR (throughChain (chain), expected, 1.0e-5f);
    EXPECT_EQ (log.count ("PluginHost: state restore of 'Velmora Test Block In Restore' timed out in a copy (it waits for a "
                          "thread the copy does not have, or did not end within 5000 ms); it is made here as usual."),
               8)
        << log.lines().joinIntoString ("\n");
    for (const auto& line : log.lines())
        EXPECT_FALSE (line.containsIgnoreCase ("fault")) << line;
    int timedOut = 0;
    for (const auto& line : storedTrials())
        timedOut += line.startsWith ("timed-out ") ? 1 : 0;
    EXPECT_EQ (timedOut, 8) << storedTrials().joinIntoString ("\n");

    // Fresh inserts with the same states: no copy, no wait; each state applied.
    auto again = loadBlockInRestore (host, 8);
    ASSERT_EQ (again.size(), 8u);
    log.clear();
    const auto second = std::chrono::steady_clock::now();
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_TRUE (PluginHost::restorePluginStateSafely (*again[i], states[i])) << i;
    EXPECT_LT (std::chrono::steady_clock::now() - second, std::chrono::seconds (2));
    EXPECT_TRUE (log.lines().isEmpty()) << log.lines().joinIntoString ("\n");
    EXPECT_NEAR (throughChain (again), expected, 1.0e-5f);
}

// Five states tried before their restores, the third faulting: the first three run in one copy,
// the last two in a second one; then the restores here find the verdicts (the faulting one never
// runs here), and the passes are stored for later sessions.
TEST_F (StateTrials, TheStatesOfALoadShareACopyWhileTheyPass)
{
    auto* pids = static_cast<pid_t*> (::mmap (nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (pids, MAP_FAILED);
    constexpr int count = 5;
    std::vector<std::unique_ptr<PidProbe>> probes;
    std::vector<juce::MemoryBlock> states;
    std::vector<PluginHost::StateRestore> restores;
    for (int i = 0; i < count; ++i)
    {
        probes.push_back (std::make_unique<PidProbe> ("Pid probe " + juce::String (i), pids + i, i == 2));
        const auto text = "probe state " + juce::String (i);
        states.emplace_back (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    for (int i = 0; i < count; ++i)
        restores.push_back ({ probes[(size_t) i].get(), &states[(size_t) i] });

    PluginHost::tryPluginStatesFirst (restores);
    const auto self = ::getpid();
    for (int i = 0; i < count; ++i)
        EXPECT_NE (pids[i], 0) << i;
    EXPECT_NE (pids[0], self);
    EXPECT_EQ (pids[1], pids[0]);
    EXPECT_EQ (pids[2], pids[0]);
    EXPECT_NE (pids[3], pids[0]);
    EXPECT_NE (pids[3], self);
    EXPECT_EQ (pids[4], pids[3]);

    const auto copyOfTheFault = pids[2];
    LogCapture log;
    for (int i = 0; i < count; ++i)
        EXPECT_EQ (PluginHost::restorePluginStateSafely (*probes[(size_t) i], states[(size_t) i]), i != 2) << i;
    for (int i : { 0, 1, 3, 4 })
        EXPECT_EQ (pids[i], self) << i;
    EXPECT_EQ (pids[2], copyOfTheFault);
    EXPECT_EQ (log.lines(), juce::StringArray ("PluginHost::restorePluginStateSafely: state restoration faulted."));

    EXPECT_EQ (storedTrials().size(), 4) << storedTrials().joinIntoString ("\n");
    ::munmap (pids, 4096);
}

// The fault-in-free fixture reading "harmless-free" from its trigger file: the state passes its
// trial and its pass is stored; the trigger rewritten to "fault-in-free" (same size, same
// modification time) makes the state tried again and refused instead of faulting here.
void expectTriedAgainOnceTheTriggerSaysFault (juce::AudioPluginInstance& plugin, const juce::File& trigger)
{
    const auto written = trigger.getLastModificationTime();
    const auto state = vst3HostState ("fault-in-free");

    const Watchdog watchdog (60000);
    EXPECT_TRUE (PluginHost::restorePluginStateSafely (plugin, state));
    EXPECT_TRUE (PluginHost::restorePluginStateSafely (plugin, state)); // the stored pass
    EXPECT_EQ (storedTrials().size(), 1) << storedTrials().joinIntoString ("\n");

    ASSERT_TRUE (trigger.replaceWithText ("fault-in-free"));
    ASSERT_TRUE (trigger.setLastModificationTime (written));
    LogCapture log;
    EXPECT_FALSE (PluginHost::restorePluginStateSafely (plugin, state));
    EXPECT_EQ (log.lines(), juce::StringArray ("PluginHost::restorePluginStateSafely: state restoration faulted."));
    EXPECT_EQ (storedTrials().size(), 1) << storedTrials().joinIntoString ("\n");
}

// The key covers the bundle's data files, not only its library: a state that passed while the
// fixture's data file named another trigger is tried again once only that file says
// "fault-in-free" (same size, same modification time), and is refused instead of faulting here.
TEST_F (StateTrials, AStateIsTriedAgainWhenOnlyADataFileOfTheBundleChanged)
{
    PluginHost host (false);
    juce::File bundle;
    auto plugin = loadFaultInMallocCopy (host, appDataDirectory(), bundle);
    ASSERT_NE (plugin, nullptr);
    const auto trigger = bundle.getChildFile ("Contents/Resources/free-trigger.txt");
    ASSERT_TRUE (trigger.getParentDirectory().createDirectory());
    ASSERT_TRUE (trigger.replaceWithText ("harmless-free"));
    expectTriedAgainOnceTheTriggerSaysFault (*plugin, trigger);
}

// The harmless build installed over the loaded faulting one (copied beside it, then moved over it,
// as installers do), before and after the host first looked at the loaded library: restores keep
// to the code that runs here. Installed first, the loaded code's content is not known: the state
// that passes is made here but its pass is kept for this run only. Installed later, the pass of
// the loaded code stands and nothing is tried or stored again. Either way the state that faults in
// the loaded code is tried with that code and never made here.
TEST_F (StateTrials, VerdictsKeepToTheLibraryLoadedHereWhenAnotherIsInstalledOverIt)
{
    const struct
    {
        const char* name;
        bool installedBeforeTheFirstLook;
        int storedAfterwards;
    } cases[] = { { "installed before the first look", true, 0 }, { "installed after the first look", false, 1 } };

    PluginHost host (false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        appDataDirectory().getChildFile ("plugin-state-trials.txt").deleteFile();
        juce::File bundle;
        auto plugin = loadFaultInMallocCopy (host, appDataDirectory(), bundle, c.installedBeforeTheFirstLook ? "first" : "later");
        ASSERT_NE (plugin, nullptr);
        const auto library = vst3ModuleFile (bundle.getFullPathName());
        const auto harmless = juce::File (VELMORA_HARMLESS_FREE_FIXTURE_VST3_DIR).getChildFile (bundle.getFileName())
                                  .getChildFile (library.getRelativePathFrom (bundle));
        const auto install = [&]
        {
            const auto beside = library.getSiblingFile (library.getFileName() + ".new");
            ASSERT_TRUE (harmless.copyFileTo (beside));
            ASSERT_TRUE (beside.moveFileTo (library));
        };

        const Watchdog watchdog (60000);
        expectRestoresKeepToTheLoadedCode (*plugin, install, c.installedBeforeTheFirstLook, c.storedAfterwards);
    }
}

// The same for an engine library the plug-in's main library loads from its bundle (the forwarder
// fixture with the faulting build as its engine.so, the harmless one installed over it), within a
// load (as a song's open holds one, so that the bundle's files count as they were at its start):
// restores keep to the engine code that runs here, known or not, whatever the file of that name
// is now.
TEST_F (StateTrials, VerdictsKeepToTheEngineLoadedHereWhenAnotherIsInstalledOverIt)
{
    const struct
    {
        const char* name;
        bool installedBeforeTheFirstLook;
        int storedAfterwards;
    } cases[] = { { "installed before the first look", true, 0 }, { "installed after the first look", false, 1 } };

    const auto faulting = fixtureLibrary (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR, "Velmora Test Fault In Malloc");
    const auto harmless = fixtureLibrary (VELMORA_HARMLESS_FREE_FIXTURE_VST3_DIR, "Velmora Test Fault In Malloc");
    ASSERT_TRUE (faulting.existsAsFile() && harmless.existsAsFile());
    PluginHost host (false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        appDataDirectory().getChildFile ("plugin-state-trials.txt").deleteFile();
        juce::File bundle, engine;
        auto plugin = loadCopy (host, juce::File (VELMORA_FORWARDER_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Forwarder.vst3"),
                                appDataDirectory(), bundle, c.installedBeforeTheFirstLook ? "engine-first" : "engine-later",
                                [&] (const juce::File& copy)
                                {
                                    engine = vst3ModuleFile (copy.getFullPathName()).getSiblingFile ("engine.so");
                                    return faulting.copyFileTo (engine);
                                });
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getName(), "Velmora Test Fault In Malloc");
        const auto install = [&]
        {
            const auto beside = engine.getSiblingFile ("engine.so.new");
            ASSERT_TRUE (harmless.copyFileTo (beside));
            ASSERT_TRUE (beside.moveFileTo (engine));
        };

        const Watchdog watchdog (60000);
        const PluginStateVerdicts::Load load;
        expectRestoresKeepToTheLoadedCode (*plugin, install, c.installedBeforeTheFirstLook, c.storedAfterwards, [&] (const LogCapture& log)
        {
            EXPECT_EQ (log.startingWith ("PluginHost: " + engine.getFullPathName() + ", which a plug-in runs here, was replaced").size(),
                       c.installedBeforeTheFirstLook ? 1 : 0)
                << log.lines().joinIntoString ("\n");
        });
    }
}

// The same through a sample folder linked into the bundle (its Resources a symbolic link to a
// folder elsewhere, which links back to its own parent as well): the key follows the link, so the
// changed file there makes the state tried again and refused instead of faulting here.
TEST_F (StateTrials, AStateIsTriedAgainWhenAFileOfAFolderLinkedIntoTheBundleChanged)
{
    PluginHost host (false);
    juce::File bundle;
    auto plugin = loadFaultInMallocCopy (host, appDataDirectory(), bundle);
    ASSERT_NE (plugin, nullptr);
    const auto linked = appDataDirectory().getChildFile ("sample-library/Resources");
    const auto trigger = linked.getChildFile ("free-trigger.txt");
    ASSERT_TRUE (linked.createDirectory());
    ASSERT_TRUE (trigger.replaceWithText ("harmless-free"));
    ASSERT_EQ (::symlink ("..", linked.getChildFile ("library").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (linked.getFullPathName().toRawUTF8(), bundle.getChildFile ("Contents/Resources").getFullPathName().toRawUTF8()), 0);
    expectTriedAgainOnceTheTriggerSaysFault (*plugin, trigger);
}
