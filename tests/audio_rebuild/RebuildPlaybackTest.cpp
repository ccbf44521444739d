#include "RebuildTestSupport.h"
#include "HostedCalls.h"

#include "audio/MidiEngine.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace velmora::test;

namespace
{
std::atomic<std::thread::id> audioThreadId {};
std::atomic<int> destroyedOnAudioThread { 0 };
std::atomic<int> sentinelsDestroyed { 0 };

// An in-process instrument that plays a steady sine and checks in its destructor that it is not
// destroyed on the audio thread.
class SentinelInstrument final : public juce::AudioPluginInstance
{
public:
    explicit SentinelInstrument (juce::String pluginName)
        : juce::AudioPluginInstance (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (std::move (pluginName))
    {
    }

    ~SentinelInstrument() override
    {
        if (std::this_thread::get_id() == audioThreadId.load())
            ++destroyedOnAudioThread;
        ++sentinelsDestroyed;
    }

    const juce::String getName() const override { return name; }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = name;
        d.pluginFormatName = "Test";
        d.fileOrIdentifier = "test:" + name;
        d.isInstrument = true;
    }
    void prepareToPlay (double rate, int) override { step = juce::MathConstants<double>::twoPi * 330.0 / rate; }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int s = 0; s < buffer.getNumSamples(); ++s)
        {
            const auto x = 0.2f * (float) std::sin (phase);
            phase += step;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, s, x);
        }
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

private:
    juce::String name;
    double phase = 0.0, step = 0.0;
};

void installSentinel (AudioEngine& engine, int index, const juce::String& pluginId)
{
    engine.modifyTrackProcessor (index, [&] (TrackProcessor& processor)
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin = std::make_unique<SentinelInstrument> (pluginId);
        EXPECT_TRUE (processor.setInstrumentPlugin (plugin, true));
        processor.instrumentPluginId = pluginId;
        processor.usesBuiltInSynth = false;
    });
}
} // namespace

#ifdef VELMORA_FIXTURE_VST3_DIR
// The template song with a fixture VST3 instrument plays through the headless device on a thread
// of its own while twenty rebuilds run: every block is rendered from the old list until the swap.
TEST_F (RebuildEngineTest, PlaybackGoesOnThroughTwentyRebuilds)
{
    MusicProject project;
    ASSERT_GE (project.tracks.size(), 3u);
    project.tracks[0].instrument.kind = "vst3";
    project.tracks[0].instrument.pluginId = synth.createIdentifierString();
    FxSlot insert;
    insert.pluginId = gain.createIdentifierString();
    project.tracks[0].fxChain = { insert };
    for (auto index : { 1, 2 })
    {
        project.tracks[(size_t) index].instrument.kind = "vst3";
        project.tracks[(size_t) index].instrument.pluginId = "test:Sentinel " + juce::String (index);
    }
    host.resolveUnknownFiles = false;
    start();
    engine->rebuildTrackProcessors (project, true);
    ASSERT_NE (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin()), nullptr);
    auto* const firstInsert = instanceOf (engine->getTrackProcessor (0)->getInsertEffectPlugin (0));
    ASSERT_NE (firstInsert, nullptr);
    installSentinel (*engine, 1, "test:Sentinel 1");
    installSentinel (*engine, 2, "test:Sentinel 2");
    transport.play();

    constexpr int maxBlocks = 20000;
    std::vector<float> peaks ((size_t) maxBlocks, -1.0f);
    // The CPU time the rebuilding (this) thread had used when each block was done: a hold that works
    // uses CPU across the silent blocks it causes, a holder only pre-empted on a busy machine does not.
    std::vector<double> rebuildCpuMs ((size_t) maxBlocks, 0.0);
    clockid_t rebuildClock {};
    ASSERT_EQ (pthread_getcpuclockid (pthread_self(), &rebuildClock), 0);
    const auto cpuMs = [] (clockid_t clock)
    {
        timespec now {};
        clock_gettime (clock, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    };
    const auto rebuildCpuNow = [&cpuMs, rebuildClock] { return cpuMs (rebuildClock); };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> running { true };
    std::atomic<double> slowestWaitMs { 0.0 }; // the longest time a callback was blocked

    std::thread audio ([&]
    {
        audioThreadId = std::this_thread::get_id();
        // The time this thread has been ready to run but waited for a processor.
        const auto schedstat = "/proc/self/task/" + std::to_string (::gettid()) + "/schedstat";
        const auto runDelayMs = [&schedstat]
        {
            unsigned long long ran = 0, waited = 0;
            if (auto* file = std::fopen (schedstat.c_str(), "r"))
            {
                if (std::fscanf (file, "%llu %llu", &ran, &waited) != 2)
                    waited = 0;
                std::fclose (file);
            }
            return (double) waited / 1.0e6;
        };
        juce::AudioBuffer<float> out (2, block);
        while (running.load() && blocks.load() < maxBlocks)
        {
            float* channels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
            // The time a callback spent blocked (a lock, a condition) is its wall-clock time less
            // its CPU time and the time it was ready but pre-empted on a loaded machine.
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            const auto cpu0 = cpuMs (CLOCK_THREAD_CPUTIME_ID), delay0 = runDelayMs();
            engine->audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, block, {});
            const auto blocked = (juce::Time::getMillisecondCounterHiRes() - t0) - (cpuMs (CLOCK_THREAD_CPUTIME_ID) - cpu0)
                                 - (runDelayMs() - delay0);
            if (blocked > slowestWaitMs.load())
                slowestWaitMs = blocked;
            peaks[(size_t) blocks.load()] = out.getMagnitude (0, block);
            rebuildCpuMs[(size_t) blocks.load()] = rebuildCpuNow();
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    const auto rebuildCpuBefore = rebuildCpuNow();
    for (int i = 0; i < 20; ++i)
    {
        // From the tenth rebuild on, the sentinel of track 2 retires and track 2 changes between the
        // fixture synth (loaded anew each time) and an instrument that is not installed.
        if (i >= 10)
            project.tracks[2].instrument.pluginId = i % 2 == 0 ? synth.createIdentifierString() : juce::String ("test:Replaced");
        project.tracks[1].volume = i % 2 == 0 ? 0.9f : 1.0f;

        auto step = engine->createTrackProcessorRebuild (project, i % 5 == 4, {});
        while (! step())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (16);
    }

    const auto rebuildCpuTotal = rebuildCpuNow() - rebuildCpuBefore;
    running = false;
    audio.join();
    transport.stop();

    const auto total = blocks.load();
    ASSERT_GT (total, 200);
    // Runs of silent blocks: each one is a write-lock hold that the callback met. Only brief holds
    // (swap, take-over search, state capture) may be met, so the rebuilding thread does next to no
    // work across all of them; a rebuild that held the callback while loading a plug-in would spend
    // its loads inside them. How many blocks a hold silences is not counted: on a busy machine a
    // brief holder pre-empted mid-hold silences many, but uses no CPU meanwhile.
    int silent = 0, runs = 0;
    double cpuWhileSilentMs = 0.0;
    juce::String where;
    for (int b = 0; b < total;)
    {
        if (peaks[(size_t) b] != 0.0f)
        {
            ++b;
            continue;
        }
        const auto first = b;
        while (b < total && peaks[(size_t) b] == 0.0f)
            ++b;
        const auto runCpu = rebuildCpuMs[(size_t) b - 1] - rebuildCpuMs[(size_t) first];
        ++runs;
        silent += b - first;
        cpuWhileSilentMs += runCpu;
        where << first << "+" << (b - first) << " (" << juce::String (runCpu, 2) << " ms) ";
    }
    const auto report = juce::String (silent) + " silent blocks of " + juce::String (total) + " in " + juce::String (runs)
                        + " runs, the rebuilding thread used " + juce::String (cpuWhileSilentMs, 2) + " ms of its "
                        + juce::String (rebuildCpuTotal, 2) + " ms CPU during them: " + where;
    EXPECT_LT (cpuWhileSilentMs, 0.1 * rebuildCpuTotal) << report;
    EXPECT_LT (slowestWaitMs.load(), 100.0) << "ms blocked in one callback: the callback never waits for the message thread";
    EXPECT_NE (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin()), nullptr);
    EXPECT_EQ (instanceOf (engine->getTrackProcessor (0)->getInsertEffectPlugin (0)), firstInsert) << "the insert moved along every time";
    EXPECT_NE (instanceOf (engine->getTrackProcessor (1)->getInstrumentPlugin()), nullptr) << "the sentinel was taken over every time";

    engine->retireReleasedPlugins();
    engine->destroyRetiredProcessors (true);
    EXPECT_GE (sentinelsDestroyed.load(), 1);
    engine.reset();
    EXPECT_EQ (sentinelsDestroyed.load(), 2);
    EXPECT_EQ (destroyedOnAudioThread.load(), 0);
}

TEST_F (RebuildEngineTest, RetiredObjectsWaitForIdleAndGoOnePerTick)
{
    MusicProject project;
    project.tracks[0].instrument.kind = "vst3";
    project.tracks[0].instrument.pluginId = "test:Sentinel 0";
    host.resolveUnknownFiles = false;
    start();
    engine->rebuildTrackProcessors (project, true);
    installSentinel (*engine, 0, "test:Sentinel 0");
    const auto before = sentinelsDestroyed.load();

    project.tracks[0].instrument.pluginId = "test:Gone";
    transport.play();
    {
        auto step = engine->createTrackProcessorRebuild (project, true, {});
        engine->destroyRetiredProcessors (false);
        while (! step())
            engine->destroyRetiredProcessors (false);
    }
    engine->retireReleasedPlugins();
    engine->destroyRetiredProcessors (false);
    EXPECT_EQ (sentinelsDestroyed.load(), before) << "nothing is destroyed while playing";

    transport.stop();
    engine->timerCallback(); // notes the last active moment
    engine->destroyRetiredProcessors (false);
    EXPECT_EQ (sentinelsDestroyed.load(), before) << "nor within 1.5 s after playing stopped";

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    while (sentinelsDestroyed.load() == before && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (sentinelsDestroyed.load(), before + 1) << "the 200 ms timer destroys it once idle";
}
#endif

// While the loop plays, instances replaced one after another in the song's one plug-in slot wait
// two at most, and the 200 ms timer destroys those two within 2 s of their retirement, the
// transport still playing.
TEST_F (RebuildEngineTest, RetiredPluginsWhilePlayingWaitTwoPerSlotAtMostAndGoWithinTwoSeconds)
{
    MusicProject project;
    project.tracks[0].instrument.kind = "vst3";
    project.tracks[0].instrument.pluginId = "test:Sentinel 0";
    host.resolveUnknownFiles = false;
    start();
    engine->rebuildTrackProcessors (project, true);
    installSentinel (*engine, 0, "test:Sentinel 0");
    engine->retireReleasedPlugins();
    engine->destroyRetiredProcessors (true);
    ASSERT_EQ (engine->getNumRetiredEntries(), 0);
    const auto before = sentinelsDestroyed.load();

    transport.play();
    render (4);
    constexpr int replaced = 6;
    for (int i = 0; i < replaced; ++i)
        installSentinel (*engine, 0, "test:Sentinel 0");
    engine->retireReleasedPlugins();
    const auto retiredAtMs = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (engine->getNumRetiredEntries(), replaced);

    engine->destroyRetiredProcessors (false);
    EXPECT_EQ (sentinelsDestroyed.load(), before + replaced - 2) << "those beyond two for the slot go at once";
    EXPECT_EQ (engine->getNumRetiredEntries(), 2);
    engine->destroyRetiredProcessors (false);
    EXPECT_EQ (engine->getNumRetiredEntries(), 2) << "the two newest wait a moment";

    while (engine->getNumRetiredEntries() > 0 && juce::Time::getMillisecondCounterHiRes() - retiredAtMs < 2000.0)
    {
        render (1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    EXPECT_EQ (transport.playState.load(), 1);
    EXPECT_EQ (engine->getNumRetiredEntries(), 0) << "the timer destroys them within 2 s while playing";
    EXPECT_EQ (sentinelsDestroyed.load(), before + replaced);
    EXPECT_NE (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin()), nullptr);
}

// A processor of the built-in synth that a rebuild displaces gives up its rings and buffers as it
// is retired, and goes at the next housekeeping call while the loop plays and another rebuild is
// under way: what waits for destruction is small and does not pile up over a session of edits.
TEST_F (RebuildEngineTest, RetiredBuiltInProcessorsGiveUpTheirBuffersAndGoWhilePlaying)
{
    MusicProject project;
    ASSERT_FALSE (project.tracks.empty());
    start();
    engine->rebuildTrackProcessors (project, true);
    auto* displaced = engine->getTrackProcessor (0);
    ASSERT_NE (displaced, nullptr);
    displaced->prefaultSoundRings();
    ASSERT_GT (displaced->alignmentLatencyLine.getMaximumDelay(), 0);
    ASSERT_GT (displaced->clipLatencyLine.getMaximumDelay(), 0);

    transport.play();
    render (4);
    engine->rebuildTrackProcessors (project, true);
    render (4);
    ASSERT_NE (engine->getTrackProcessor (0), displaced);
    ASSERT_EQ (engine->getNumRetiredEntries(), (int) project.tracks.size());
    // Still in the retired list, so still alive: what it holds is gone already.
    EXPECT_FALSE (displaced->isPrepared());
    EXPECT_EQ (displaced->alignmentLatencyLine.getMaximumDelay(), 0);
    EXPECT_EQ (displaced->clipLatencyLine.getMaximumDelay(), 0);

    {
        auto step = engine->createTrackProcessorRebuild (project, true, {});
        ASSERT_GT (engine->getLiveRebuildCount(), 0);
        engine->destroyRetiredProcessors (false);
        EXPECT_EQ (engine->getNumRetiredEntries(), 0) << "playing, with a rebuild under way";
        while (! step())
        {
        }
    }
    render (4);
    engine->timerCallback();
    EXPECT_EQ (engine->getNumRetiredEntries(), 0) << "the timer destroys them while playing";
    EXPECT_NE (engine->getTrackProcessor (0), nullptr);
    EXPECT_TRUE (engine->getTrackProcessor (0)->isPrepared());
    EXPECT_GT (engine->getTrackProcessor (0)->alignmentLatencyLine.getMaximumDelay(), 0);
}

// With no track processors the engine's own 64-voice synth plays General MIDI and live input.
TEST_F (RebuildEngineTest, EngineSynthPlaysNote69AndReleasesWithA300msTimeConstant)
{
    MusicProject project;
    project.clear();
    engine->setProject (project);
    MidiEngine midi;
    engine->midiEngine = &midi;
    start();
    ASSERT_EQ (engine->getNumTrackProcessors(), 0);

    static const int source = 0;
    midi.handleIncoming (&source, juce::MidiMessage::noteOn (1, 69, 1.0f));
    const auto held = render ((int) (0.5 * rate / block));
    const auto tail = held.getNumSamples() / 2;
    EXPECT_GT (held.getMagnitude (0, tail, tail), 0.1f);

    int crossings = 0;
    const auto* left = held.getReadPointer (0);
    for (int s = tail + 1; s < held.getNumSamples(); ++s)
        crossings += (left[s - 1] < 0.0f && left[s] >= 0.0f) ? 1 : 0;
    EXPECT_NEAR (crossings / (tail / rate), 440.0, 6.0);

    engine->allNotesOffOnStop();
    const auto released = render ((int) (1.0 * rate / block));
    const auto window = (int) (0.05 * rate);
    const auto rmsAt = [&] (double seconds) { return released.getRMSLevel (0, (int) (seconds * rate), window); };
    const auto ratio = rmsAt (0.4) / rmsAt (0.1);
    EXPECT_NEAR (ratio, std::exp (-1.0), 0.06) << "one time constant between 0.1 s and 0.4 s";
    engine->midiEngine = nullptr;
}
