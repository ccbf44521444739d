// The first tries of saved states in forked copies: a restore that never returns in the copy is
// refused at the time limit, and the states of one load share a copy while they pass.

#include "LoadingSupport.h"

#include "plugins/PluginHost.h"

#include <chrono>
#include <cstdlib>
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
} // namespace

// A plug-in whose restore waits for a loader thread of its own (which a forked copy lacks): the
// copy is killed at the 5 s limit and the state refused with a line saying so; the same plug-in's
// plain state restores.
TEST_F (StateTrials, ARestoreThatNeverReturnsInTheCopyIsRefusedAtTheLimit)
{
    const juce::File folder (VELMORA_BLOCK_IN_RESTORE_FIXTURE_VST3_DIR);
    setScanFolders (folder.getFullPathName());
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, folder.getChildFile ("Velmora Test Block In Restore.vst3").getFullPathName());
    ASSERT_EQ (found.size(), 1);
    PluginHost host (false);
    juce::String error;
    auto instance = host.loadPlugin (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    const Watchdog watchdog (20000);
    EXPECT_TRUE (PluginHost::restorePluginStateSafely (*instance, vst3HostState ("plain")));

    LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE (PluginHost::restorePluginStateSafely (*instance, vst3HostState ("block")));
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    EXPECT_GE (seconds, 4.9);
    EXPECT_LT (seconds, 8.0);
    EXPECT_EQ (log.lines(), juce::StringArray ({ "PluginHost: state restore of 'Velmora Test Block In Restore' did not finish "
                                                 "within 5000 ms in a copy and is not made.",
                                                 "PluginHost::restorePluginStateSafely: state restoration faulted." }))
        << log.lines().joinIntoString ("\n");

    // Refused again at once for the rest of the run, without another copy.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_FALSE (PluginHost::restorePluginStateSafely (*instance, vst3HostState ("block")));
    EXPECT_LT (std::chrono::steady_clock::now() - again, std::chrono::seconds (1));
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

    juce::StringArray stored;
    appDataDirectory().getChildFile ("plugin-state-trials.txt").readLines (stored);
    stored.removeEmptyStrings();
    EXPECT_EQ (stored.size(), 4) << stored.joinIntoString ("\n");
    ::munmap (pids, 4096);
}
