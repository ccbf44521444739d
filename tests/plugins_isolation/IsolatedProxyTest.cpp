#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "IsolationTestSupport.h"

#include "plugins/IsolatedPluginProxy.h"
#include "plugins/IsolationFixture.h"

#include <cmath>
#include <csignal>
#include <thread>
#include <sys/stat.h>

// The proxy against real worker processes (this test program re-executed as the worker),
// running the built-in fixture instrument.

namespace
{
using namespace IsolatedPlugin;

class IsolatedProxy : public ::testing::Test
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> launchFixture()
    {
        juce::String error;
        auto proxy = createIsolatedPlugin (fixtureDescription(), 48000.0, 512, error);
        EXPECT_NE (proxy, nullptr) << error;
        if (proxy != nullptr)
            proxy->prepareToPlay (48000.0, 512);
        return proxy;
    }

    static void process (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        p.processBlock (buffer, midi);
    }

    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
};

TEST (IsolationRule, LoopcloudByNameOrFileOnly)
{
    struct Case
    {
        const char* name;
        const char* file;
        const char* maker;
        const char* category;
        bool isolated;
    };
    const Case cases[] {
        { "LOOPCLOUD Drum", "/x/Drum.vst3", "", "", true },
        { "Drum", "/home/u/.vst3/loopcloud drum.vst3", "", "", true },
        { "Drum", "/x/Drum.vst3", "Loopcloud", "", false },
        { "Drum", "/x/Drum.vst3", "", "Loopcloud", false },
        { "SampleTank 4", "/x/SampleTank.vst3", "", "", false },
    };
    for (const auto& c : cases)
    {
        juce::PluginDescription d;
        d.name = c.name;
        d.fileOrIdentifier = c.file;
        d.manufacturerName = c.maker;
        d.category = c.category;
        EXPECT_EQ (shouldIsolate (d), c.isolated) << c.name << " " << c.file;
    }
}

TEST_F (IsolatedProxy, ProcessesInTheWorkerAndCleansUpAfterItself)
{
    auto proxy = launchFixture();
    ASSERT_NE (proxy, nullptr);
    EXPECT_TRUE (isIsolated (PluginIdentity (proxy.get())));
    EXPECT_EQ (proxy->getName(), "Bridge fixture");

    const auto pid = workerProcessId (proxy.get());
    const auto folder = exchangeFolder (proxy.get());
    ASSERT_GT (pid, 0);
    EXPECT_NE (pid, ::getpid());
    EXPECT_EQ (::getpgid (pid), pid);                     // its own process group
    EXPECT_TRUE (folder.getFileName().startsWith ("VelmoraPlugin-"));
    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_TRUE (folder.getChildFile ("description.xml").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("metadata.json").existsAsFile());
    // The block's name ("/dev/shm/VelmoraPlugin-<same id as the folder>-map") goes once the worker holds it.
    const juce::File blockName ("/dev/shm/" + folder.getFileName() + "-map");
    EXPECT_FALSE (blockName.exists());

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 17);
    process (*proxy, buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 511), 0.125f);
    EXPECT_EQ (buffer.getSample (1, 0), 0.125f);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).samplePosition, 17);

    EXPECT_EQ (proxy->getNumPrograms(), 3);
    EXPECT_EQ (proxy->getProgramName (0), "Safe");
    EXPECT_EQ (proxy->getProgramName (2), "Loader crash");
    EXPECT_EQ (proxy->getProgramName (-1), "");
    EXPECT_EQ (proxy->getProgramName (3), "");

    juce::MemoryBlock state;
    proxy->getStateInformation (state);
    EXPECT_EQ (state, juce::MemoryBlock ("fixture", 7));
    // An empty state sends nothing and keeps the cached one.
    proxy->setStateInformation (nullptr, 0);
    EXPECT_FALSE (hasFailed (PluginIdentity (proxy.get())));
    EXPECT_TRUE (describeFailure (PluginIdentity()).isEmpty());

    proxy.reset();
    EXPECT_TRUE (velmora::test::processIsGone (pid));
    EXPECT_FALSE (folder.exists());
    EXPECT_FALSE (blockName.exists());
}

TEST_F (IsolatedProxy, WorkerEndingItselfIsDescribedWithItsExitCodeInHex)
{
    auto proxy = launchFixture();
    ASSERT_NE (proxy, nullptr);
    juce::MemoryBlock state;
    proxy->getStateInformation (state);
    proxy->setCurrentProgram (1); // the fixture ends its process 20 ms later with exit code 98
    juce::Thread::sleep (100);

    const auto started = juce::Time::getMillisecondCounter();
    buffer.clear();
    process (*proxy, buffer, midi);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);
    EXPECT_TRUE (hasFailed (PluginIdentity (proxy.get())));
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (describeFailure (PluginIdentity (proxy.get())), "Plugin worker exited (code 62).");

    // The last state read survives the crash.
    state.reset();
    proxy->getStateInformation (state);
    EXPECT_EQ (state, juce::MemoryBlock ("fixture", 7));

    // Text conversions that need the worker fail soft; plain value reads still answer.
    auto* gain = proxy->getParameters()[0];
    EXPECT_TRUE (std::isnan (gain->getValueForText ("40%")));
    EXPECT_EQ (gain->getText (0.7f, 32), "");
    EXPECT_NEAR (gain->getValue(), 0.5f, 1e-6);
    EXPECT_FALSE (confirmParameterChanges (proxy.get()).wasOk());
}

TEST_F (IsolatedProxy, WorkerKilledBySignalIsAFailureNeverACleanExit)
{
    auto proxy = launchFixture();
    ASSERT_NE (proxy, nullptr);
    ASSERT_EQ (::kill (workerProcessId (proxy.get()), SIGSEGV), 0);
    ASSERT_TRUE (velmora::test::waitUntilGone (workerProcessId (proxy.get()), 10000)); // a core dump may take a while

    process (*proxy, buffer, midi);
    EXPECT_TRUE (hasFailed (PluginIdentity (proxy.get())));
    const auto text = describeFailure (PluginIdentity (proxy.get()));
    EXPECT_EQ (text, "Plugin worker crashed (signal 11, SIGSEGV).");
    EXPECT_FALSE (text.contains ("code 0"));
}

TEST_F (IsolatedProxy, OversizedBlockFailsTheProxyWhileTheWorkerRuns)
{
    auto proxy = launchFixture();
    ASSERT_NE (proxy, nullptr);
    juce::AudioBuffer<float> wide (33, 64);
    wide.clear();
    process (*proxy, wide, midi);
    EXPECT_TRUE (hasFailed (PluginIdentity (proxy.get())));
    EXPECT_FALSE (velmora::test::processIsGone (workerProcessId (proxy.get())));
    EXPECT_EQ (describeFailure (PluginIdentity (proxy.get())), "Plugin worker failed or returned invalid audio data.");

    // Later blocks are silent without reaching the worker.
    buffer.clear();
    process (*proxy, buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST_F (IsolatedProxy, LateRealtimeBlockIsSilentThenResumesWithNoteReleases)
{
    auto proxy = launchFixture();
    ASSERT_NE (proxy, nullptr);
    proxy->setCurrentProgram (2); // the next block takes 250 ms

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
    process (*proxy, buffer, midi);
    EXPECT_FALSE (hasFailed (PluginIdentity (proxy.get())));
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 0);

    // Still outstanding: silent at once.
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 3);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    process (*proxy, buffer, midi);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 60.0); // no 100 ms wait
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_FALSE (hasFailed (PluginIdentity (proxy.get())));

    juce::Thread::sleep (300);
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 5);
    process (*proxy, buffer, midi);
    EXPECT_FALSE (hasFailed (PluginIdentity (proxy.get())));
    EXPECT_EQ (buffer.getSample (0, 511), 0.125f);

    // 16 sustain-offs and 16 all-notes-offs at sample 0, then the block's own note.
    ASSERT_EQ (midi.getNumEvents(), 33);
    int index = 0;
    for (const auto event : midi)
    {
        const auto m = event.getMessage();
        if (index < 32)
        {
            EXPECT_EQ (event.samplePosition, 0);
            EXPECT_EQ (m.getChannel(), index / 2 + 1);
            if (index % 2 == 0)
                EXPECT_TRUE (m.isControllerOfType (64) && m.getControllerValue() == 0);
            else
                EXPECT_TRUE (m.isAllNotesOff());
        }
        else
        {
            EXPECT_TRUE (m.isNoteOn());
            EXPECT_EQ (m.getNoteNumber(), 64);
        }
        ++index;
    }
}

// The realtime path never waits for the proxy's lock: while another call holds it, silence at once.
TEST_F (IsolatedProxy, RealtimeBlockDoesNotWaitWhileAnotherCallHoldsTheProxy)
{
    auto proxy = launchFixture();
    ASSERT_NE (proxy, nullptr);
    proxy->setCurrentProgram (2); // the next block keeps the worker busy for 250 ms

    std::thread busy ([&]
    {
        juce::AudioBuffer<float> other (2, 512);
        juce::MidiBuffer otherMidi;
        proxy->processBlock (other, otherMidi); // holds the lock up to its 100 ms deadline
    });
    juce::Thread::sleep (30);

    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    process (*proxy, buffer, midi);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 60.0); // far below the 100 ms deadline
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 1); // left as it was
    busy.join();
    EXPECT_FALSE (hasFailed (PluginIdentity (proxy.get())));
}

TEST_F (IsolatedProxy, OfflineSlowBlockIsWaitedForWhole)
{
    auto proxy = launchFixture();
    ASSERT_NE (proxy, nullptr);
    proxy->setNonRealtime (true);
    proxy->setCurrentProgram (2);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 17);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    process (*proxy, buffer, midi);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 200.0);
    EXPECT_FALSE (hasFailed (PluginIdentity (proxy.get())));
    EXPECT_EQ (buffer.getSample (1, 511), 0.125f);
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST_F (IsolatedProxy, ParametersAndTextsComeFromTheWorker)
{
    auto proxy = launchFixture();
    ASSERT_NE (proxy, nullptr);
    auto& params = proxy->getParameters();
    ASSERT_EQ (params.size(), 2);
    auto* gain = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[0]);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getParameterID(), "gain");
    EXPECT_EQ (params[0]->getName (100), "Gain");
    EXPECT_EQ (params[1]->getName (3), "Met");
    EXPECT_FLOAT_EQ (params[1]->getDefaultValue(), 0.25f);

    EXPECT_EQ (params[0]->getText (0.25f, 32), "25%");
    params[0]->setValue (0.9f);
    EXPECT_NEAR (params[0]->getValue(), 0.5f, 1e-6);
    ASSERT_TRUE (confirmParameterChanges (proxy.get()).wasOk());
    EXPECT_NEAR (params[0]->getValue(), 0.9f, 1e-6);
    process (*proxy, buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, 100), 0.225f, 1e-6);

    // Not a proxy: nothing to confirm, no editor, no failure.
    auto local = createFixtureInstrument();
    EXPECT_TRUE (confirmParameterChanges (local.get()).wasOk());
    EXPECT_FALSE (openEditor (local.get()));
    EXPECT_FALSE (hasFailed (PluginIdentity (local.get())));
    EXPECT_FALSE (isIsolated (PluginIdentity (local.get())));
    // The fixture has no editor: the worker refuses, and no proxy reports an open one.
    EXPECT_FALSE (openEditor (proxy.get()));
    EXPECT_FALSE (findProxyWithOpenEditor());
    closeAllEditors();
    EXPECT_FALSE (hasFailed (PluginIdentity (proxy.get())));
}
} // namespace
