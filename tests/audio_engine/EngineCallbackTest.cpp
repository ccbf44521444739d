#include "EngineTestSupport.h"
#include "HostedCalls.h"

#include "audio/EngineDiagnostics.h"

#include <functional>
#include <thread>

using namespace velmora::test;

namespace
{
// Processors for the template song, installed and prepared by the device start.
class TemplateSongTest : public PullEngineTest
{
protected:
    void SetUp() override
    {
        PullEngineTest::SetUp();
        engine->setProject (project);
        engine->installTrackProcessors (makeBuiltInProcessors (project));
        start();
    }

    MusicProject project;
};

// One track whose instrument writes what the test asks for; volume 1, no effects, so the master
// receives the instrument's samples unchanged.
class SourceTrackTest : public PullEngineTest
{
protected:
    void SetUp() override
    {
        PullEngineTest::SetUp();
        project.tracks.resize (1);
        engine->setProject (project);

        auto processor = std::make_unique<TrackProcessor>();
        processor->volume = 1.0f;
        processor->trackId = project.tracks[0].id;
        std::unique_ptr<juce::AudioPluginInstance> plugin = std::make_unique<ScriptedPlugin> ("Source", 0, 2);
        static_cast<ScriptedPlugin*> (plugin.get())->body = [this] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
        {
            for (int s = 0; s < buffer.getNumSamples(); ++s)
            {
                const auto x = amplitude.load() * (float) std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * 441.0 / rate;
                buffer.setSample (0, s, left.load() ? std::numeric_limits<float>::quiet_NaN() : x);
                buffer.setSample (1, s, x);
            }
        };
        EXPECT_TRUE (processor->setInstrumentPlugin (plugin, true));
        std::vector<std::unique_ptr<TrackProcessor>> list;
        list.push_back (std::move (processor));
        engine->installTrackProcessors (std::move (list));
        start();
    }

    MusicProject project;
    std::atomic<float> amplitude { 0.0f };
    std::atomic<bool> left { false }; // left channel NaN
    double phase = 0.0;
};
} // namespace

TEST_F (TemplateSongTest, TemplateSongPlaysThroughTrackProcessors)
{
    transport.play();
    const auto out = render ((int) (2.0 * rate / block));

    EXPECT_GT (peakOf (out), 0.01f);
    EXPECT_GT (out.getRMSLevel (0, 0, out.getNumSamples()), 0.001f);
    EXPECT_GT (engine->getMasterLevel(), 0.0f);
    EXPECT_GT (transport.positionTicks.load(), 0);
}

TEST_F (PullEngineTest, TemplateSongWithoutProcessorsPlaysThroughEngineSynth)
{
    MusicProject project;
    engine->setProject (project);
    start();
    transport.play();

    const auto out = render ((int) (2.0 * rate / block));
    EXPECT_GT (peakOf (out), 0.01f);
}

TEST_F (TemplateSongTest, BusyProcessorListGivesSilenceWhileTimeGoesOn)
{
    transport.play();
    render (4); // notes sounding

    std::atomic<bool> held { false }, releaseLock { false };
    std::thread writer ([&]
    {
        engine->modifyTrackProcessor (0, [&] (TrackProcessor&)
        {
            held = true;
            while (! releaseLock)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
    });
    while (! held)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const auto before = transport.positionTicks.load();
    const auto out = render (20);
    const auto after = transport.positionTicks.load();
    releaseLock = true;
    writer.join();

    EXPECT_EQ (peakOf (out), 0.0f);
    // 20 blocks of 512 samples at 120 BPM, 480 ticks per quarter.
    EXPECT_NEAR (after - before, 20.0 * block * 480.0 * 2.0 / rate, 1.0);

    EXPECT_GT (peakOf (render (20)), 0.0f) << "sound returns once the list is free";
}

// A change of the list waits for the block under way, and blocks that follow each other without a
// gap do not keep it out: the callback's tries fail while a change waits.
TEST_F (PullEngineTest, ListChangeWaitsForTheBlockUnderWayAndIsNeverStarved)
{
    MusicProject project;
    project.tracks.resize (1);
    engine->setProject (project);
    std::atomic<bool> inBlock { false }, releaseBlock { true };
    auto processor = std::make_unique<TrackProcessor>();
    processor->trackId = project.tracks[0].id;
    std::unique_ptr<juce::AudioPluginInstance> plugin = std::make_unique<ScriptedPlugin> ("Holder", 0, 2);
    // Each block works for 1 ms, so that the gaps between blocks are short beside them.
    static_cast<ScriptedPlugin*> (plugin.get())->body = [&] (juce::AudioBuffer<float>&, juce::MidiBuffer&)
    {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds (1))
        {
        }
        while (! releaseBlock)
        {
            inBlock = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    };
    ASSERT_TRUE (processor->setInstrumentPlugin (plugin, true));
    std::vector<std::unique_ptr<TrackProcessor>> list;
    list.push_back (std::move (processor));
    engine->installTrackProcessors (std::move (list));
    start();
    transport.play();

    // Blocks back to back on a device thread of the test's own.
    std::atomic<bool> stopBlocks { false };
    std::atomic<long> blocks { 0 };
    std::thread device ([&]
    {
        juce::AudioBuffer<float> out (2, block);
        float* channels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
        while (! stopBlocks)
        {
            engine->audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, block, {});
            ++blocks;
        }
    });
    const auto waitFor = [] (const std::function<bool()>& condition)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (! condition() && juce::Time::getMillisecondCounterHiRes() - start < 5000.0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return condition();
    };

    // Held inside a block: the change waits for it.
    EXPECT_TRUE (waitFor ([&] { return blocks.load() > 10; }));
    releaseBlock = false;
    EXPECT_TRUE (waitFor ([&] { return inBlock.load(); }));
    std::atomic<bool> changed { false };
    std::thread change ([&] { engine->modifyTrackProcessor (0, [&] (TrackProcessor&) { changed = true; }); });
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (changed.load()) << "the list changed during a block";
    releaseBlock = true;
    const auto followed = waitFor ([&] { return changed.load(); });
    EXPECT_TRUE (followed) << "the change did not follow the block";
    if (! followed)
        stopBlocks = true; // lets a starved change in, so that the thread ends
    change.join();

    // Changes among blocks that leave no gap: each gets in within a few blocks.
    double slowestMs = 0.0;
    for (int done = 0; done < 20; ++done)
    {
        std::atomic<bool> made { false };
        const auto asked = juce::Time::getMillisecondCounterHiRes();
        std::thread another ([&] { engine->modifyTrackProcessor (0, [&] (TrackProcessor&) { made = true; }); });
        const auto inTime = waitFor ([&] { return made.load(); });
        slowestMs = juce::jmax (slowestMs, juce::Time::getMillisecondCounterHiRes() - asked);
        if (! inTime)
            stopBlocks = true; // lets a starved change in, so that the thread ends
        another.join();
        if (! inTime)
            break;
    }
    EXPECT_LT (slowestMs, 250.0) << "a change waited among back-to-back blocks of 1 ms";
    stopBlocks = true;
    device.join();
}

// A late block whose thread did not run for most of its time, and whose own work was in time, was
// held up by a wait: the deadline log says so instead of blaming the plug-ins or the buffer size;
// late blocks the machine's hold of the callback's core made late are named apart, and a late
// block made late by its own work (a wait in it or not) still blames the work.
TEST_F (PullEngineTest, DeadlineReportTellsAWaitingCallbackFromAHeavyOne)
{
    struct Case
    {
        const char* what;
        CallbackReport report;
        bool waited, heavy;
        juce::String silentBlocks, held;
    };
    // { blocks, late, worst, budget, worst wait, silent blocks, held late, worst hold, waited late }
    const Case cases[] = {
        { "no late block", { 100, 0, 5.0f, 11.61f, 0.0f, 0 }, false, false, {}, {} },
        { "work, no wait", { 100, 3, 25.0f, 11.61f, 0.0f, 0 }, false, true, {}, {} },
        { "a wait in every late block", { 100, 3, 25.0f, 11.61f, 12.0f, 0, 0, 0.0f, 3 }, true, false, {}, {} },
        { "a wait in one late block, work in the others", { 100, 3, 31.0f, 11.61f, 8.0f, 0, 0, 0.0f, 1 }, true, true, {}, {} },
        { "a long wait, list changes", { 100, 1, 271.06f, 10.67f, 270.0f, 4, 0, 0.0f, 1 }, true, false, "4 block(s) were silent", {} },
        { "the core held in every late block", { 100, 2, 131.2f, 10.67f, 0.0f, 0, 2, 130.45f }, false, false, {},
          "2 of them were late only because the machine held the callback's core (up to 130.45 ms of one block" },
        { "a held block and a heavy one", { 100, 3, 31.0f, 10.67f, 0.0f, 0, 1, 30.1f }, false, true, {},
          "1 of them were late only because the machine held the callback's core (up to 30.10 ms" },
        { "a held block and a wait", { 100, 3, 45.0f, 10.67f, 40.0f, 0, 2, 30.1f, 1 }, true, false, {},
          "2 of them were late only because the machine held" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = audioDeadlineMessage (c.report);
        EXPECT_EQ (text.isEmpty(), c.report.late == 0);
        EXPECT_EQ (text.contains ("kept from running"), c.waited) << text;
        EXPECT_EQ (text.contains ("Heavy plug-ins"), c.heavy) << text;
        EXPECT_EQ (text.contains ("machine held"), c.held.isNotEmpty()) << text;
        if (c.held.isNotEmpty())
            EXPECT_TRUE (text.contains (c.held)) << text;
        EXPECT_EQ (text.contains ("were silent"), c.silentBlocks.isNotEmpty()) << text;
        if (c.silentBlocks.isNotEmpty())
            EXPECT_TRUE (text.contains (c.silentBlocks)) << text;
    }

    // The engine measures the wait: an instrument that sleeps 40 ms keeps the callback from running;
    // 25 ms of work (of the thread's own CPU time, however busy the cores) and a 10 ms wait are late
    // by the work alone, whatever the wait.
    auto* scripted = startWithScriptedInstrument ("Scripted");
    ASSERT_NE (scripted, nullptr);
    transport.play();
    const auto sleep = [] (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); };
    const std::function<void()> sleeper = [&] { sleep (40); };
    const std::function<void()> worker = [&]
    {
        const auto until = callingThreadCpuMs() + 25.0;
        while (callingThreadCpuMs() < until)
        {
        }
        sleep (10);
    };
    const std::pair<const char*, std::pair<const std::function<void()>*, bool>> measured[] = {
        { "a 40 ms sleep", { &sleeper, true } },
        { "25 ms of work and a 10 ms sleep", { &worker, false } },
    };
    for (const auto& [what, c] : measured)
    {
        SCOPED_TRACE (what);
        const auto* body = c.first;
        scripted->body = [body] (juce::AudioBuffer<float>&, juce::MidiBuffer&) { (*body)(); };
        CapturingLogger log;
        render (3);
        for (int tick = 0; tick < 10; ++tick)
            engine->timerCallback();
        const auto lines = log.startingWith ("[AudioEngine] AUDIO DEADLINE: 3 of 3 blocks");
        ASSERT_EQ (lines.size(), 1) << log.lines().joinIntoString ("\n");
        EXPECT_EQ (lines[0].contains ("kept from running for up to "), c.second) << lines[0];
        EXPECT_EQ (lines[0].contains ("Heavy plug-ins"), ! c.second) << lines[0];
    }
}

TEST_F (TemplateSongTest, SuspendedProcessingIsSilentAndFreezesTheTransport)
{
    transport.play();
    render (8);

    engine->setProcessingSuspended (true);
    const auto before = transport.positionTicks.load();
    const auto out = render (10);
    EXPECT_EQ (peakOf (out), 0.0f);
    EXPECT_EQ (transport.positionTicks.load(), before);

    engine->setProcessingSuspended (false);
    render (2);
    EXPECT_GT (transport.positionTicks.load(), before);
}

TEST_F (PullEngineTest, NoTransportOrSchedulerMeansSilenceAndNoAdvance)
{
    start();
    transport.play();
    engine->midiOutputScheduler = nullptr;
    engine->playTestTone (69, 1.0f, 0.5f);
    EXPECT_EQ (peakOf (render (4)), 0.0f);
    EXPECT_EQ (transport.positionTicks.load(), 0);
}

TEST_F (SourceTrackTest, OutputProtectionLimitsOversAndRecoversIn120ms)
{
    amplitude = 1.2f;
    const auto loud = render (20);
    EXPECT_LE (peakOf (loud), AudioEngine::protectionThreshold + 1.0e-5f);
    EXPECT_GT (peakOf (loud), 0.98f);

    const auto reduction = 1.0f - 0.989f / 1.2f;
    EXPECT_NEAR (engine->getProtectionGain(), 1.0f - reduction, 1.0e-3f);

    // Silence after the over: the reduction decays with a 120 ms time constant.
    amplitude = 0.0f;
    const auto blocksFor120ms = (int) std::lround (0.12 * rate / block);
    render (blocksFor120ms);
    const auto elapsed = blocksFor120ms * block / rate;
    const auto expected = reduction * std::exp (-elapsed / 0.12);
    EXPECT_NEAR (1.0f - engine->getProtectionGain(), expected, expected * 0.05);
    EXPECT_NEAR (engine->getProtectionRelease(), std::exp (-1.0 / (rate * 0.12)), 1.0e-7);

    // A signal below the ceiling comes back whole.
    render ((int) (1.5 * rate / block));
    amplitude = 0.5f;
    const auto quiet = render (4);
    EXPECT_NEAR (peakOf (quiet), 0.5f, 0.005f);
    EXPECT_EQ (engine->getProtectionGain(), 1.0f);

    EXPECT_LT (engine->protectionMinGainSinceReport.load(), 1.0f);
    EXPECT_GT (engine->mixPeakSinceReport.load(), 1.19f);
}

TEST_F (SourceTrackTest, OneOutputGetsTheMonoFoldWithoutNonFiniteSamples)
{
    amplitude = 0.4f;
    left = true;
    juce::AudioBuffer<float> out (1, block);
    float* channels[1] = { out.getWritePointer (0) };
    for (int b = 0; b < 4; ++b)
        engine->audioDeviceIOCallbackWithContext (nullptr, 0, channels, 1, block, {});

    float peak = 0.0f;
    for (int s = 0; s < block; ++s)
    {
        ASSERT_TRUE (std::isfinite (out.getSample (0, s)));
        peak = juce::jmax (peak, std::abs (out.getSample (0, s)));
    }
    EXPECT_NEAR (peak, 0.2f, 0.01f) << "the NaN side counts as 0, the other side is halved";
}

TEST_F (PullEngineTest, TestToneIsClampedAndFadesAtItsEnds)
{
    start();
    engine->playTestTone (200, 0.01f, 2.0f); // note 127, 0.05 s, gain 0.5
    const auto out = render (10);

    int first = -1, last = -1;
    for (int s = 0; s < out.getNumSamples(); ++s)
        if (out.getSample (0, s) != 0.0f)
        {
            first = first < 0 ? s : first;
            last = s;
        }

    EXPECT_EQ (first, 1) << "the fade-in starts from 0";
    EXPECT_NEAR (last - first + 1, (int) std::lround (0.05 * rate) - 1, 1);
    EXPECT_LE (peakOf (out), 0.5f);
    EXPECT_GT (peakOf (out), 0.45f);

    // Zero crossings give the frequency of note 127 (12543.9 Hz).
    int crossings = 0;
    for (int s = 300; s < 1800; ++s)
        crossings += (out.getSample (0, s - 1) < 0.0f) != (out.getSample (0, s) < 0.0f) ? 1 : 0;
    EXPECT_NEAR (crossings / 2.0 / (1500.0 / rate), 12543.9, 300.0);
}

TEST_F (PullEngineTest, NoteReleaseRequestsNeverWeaken)
{
    struct Case
    {
        std::vector<int> calls; // 1 soft stop, 2 hard reset
        int expected;
    };
    const Case cases[] = { { { 1 }, 1 }, { { 2 }, 2 }, { { 2, 1 }, 2 }, { { 1, 2 }, 2 }, { { 1, 1 }, 1 } };

    for (const auto& c : cases)
    {
        for (auto call : c.calls)
            call == 1 ? engine->allNotesOffOnStop() : engine->requestHardReset();
        EXPECT_EQ (engine->getPendingNoteRelease(), c.expected);

        start();
        render (1);
        EXPECT_EQ (engine->getPendingNoteRelease(), 0) << "the callback takes the request";
    }
}

TEST_F (PullEngineTest, IdleOnlyAfterTwoSecondsOfSilence)
{
    EXPECT_TRUE (engine->isIdle()) << "no device running";
    start();
    engine->playTestTone (60, 0.1f, 0.2f);
    render (1);
    EXPECT_FALSE (engine->isIdle());

    render ((int) (1.0 * rate / block));
    EXPECT_FALSE (engine->isIdle());
    render ((int) (1.2 * rate / block));
    EXPECT_TRUE (engine->isIdle());

    transport.play();
    EXPECT_FALSE (engine->isIdle());
}

TEST_F (PullEngineTest, CrashingInsertIsReportedAndOtherTracksKeepPlaying)
{
    CapturingLogger log;
    MusicProject project;
    engine->setProject (project);
    auto processors = makeBuiltInProcessors (project);
    ASSERT_GE (processors.size(), 2u);

    std::atomic<bool> crash { false };
    auto crasher = std::make_unique<ScriptedPlugin> ("Crasher");
    crasher->body = [&crash] (juce::AudioBuffer<float>&, juce::MidiBuffer&)
    {
        if (crash)
        {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
    };
    auto* crasherPointer = crasher.get();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> inserts;
    inserts.push_back (std::move (crasher));
    auto* crashingTrack = processors[0].get();
    crashingTrack->rebuildInsertEffects (std::move (inserts));

    engine->installTrackProcessors (std::move (processors));
    start();
    transport.play();
    render (8);

    crash = true;
    render (1);
    const auto callsAtCrash = crasherPointer->processCalls.load();
    EXPECT_TRUE (crashingTrack->isInsertEffectFaulted (0));

    const auto crashMs = juce::Time::getMillisecondCounterHiRes();
    const juce::String line ("TrackProcessor: FX plug-in crashed during processBlock - slot disabled.");
    while (! log.contains (line) && juce::Time::getMillisecondCounterHiRes() - crashMs < 2000.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    // The 200 ms timer reports it at its next tick; the margin is for a loaded machine.
    EXPECT_TRUE (log.contains (line));
    EXPECT_EQ (engine->getTimerInterval(), 200);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - crashMs, 1000.0);
    EXPECT_EQ (crashingTrack->getInsertEffectError (0), "Access violation during FX processing");

    const auto after = render ((int) (1.0 * rate / block));
    EXPECT_GT (peakOf (after), 0.01f) << "the other tracks keep playing";
    EXPECT_EQ (crasherPointer->processCalls.load(), callsAtCrash) << "a faulted insert is never called again";

    engine->timerCallback();
    EXPECT_EQ (log.count (line), 1) << "each fault is reported once";
}

TEST_F (TemplateSongTest, OnlyTheShownTabIsHeard)
{
    engine->setActiveTrackIndices ({ 0 });
    engine->modifyTrackProcessor (0, [] (TrackProcessor& p) { p.muted = true; });
    transport.play();
    EXPECT_EQ (peakOf (render (40)), 0.0f) << "hidden tracks are not heard, the shown one is muted";

    engine->setActiveTrackIndices ({ 0, 1, 2 });
    const auto out = render ((int) (2.0 * rate / block));
    EXPECT_GT (peakOf (out), 0.01f);
}

TEST_F (TemplateSongTest, ProjectSettingsReachTheProcessors)
{
    auto edited = project;
    edited.tracks[0].volume = 0.3f;
    edited.tracks[1].muted = true;
    engine->applyProjectSettings (edited);
    EXPECT_FLOAT_EQ (engine->getTrackProcessor (0)->volume, 0.3f);
    EXPECT_TRUE (engine->getTrackProcessor (1)->muted);

    edited.tracks[2].eq.eqEnabled = true;
    edited.tracks[2].eq.lowGainDb = 6.0f;
    EXPECT_FALSE (engine->getTrackProcessor (2)->effectsMatch (edited.tracks[2]));
    engine->applyProjectSettings (edited);
    EXPECT_TRUE (engine->getTrackProcessor (2)->effectsMatch (edited.tracks[2]));
}

TEST_F (PullEngineTest, LiveMidiPlaysThroughTheEngineSynthWithoutTracks)
{
    MusicProject project;
    project.clear();
    engine->setProject (project);
    MidiEngine midi;
    engine->midiEngine = &midi;
    start();

    EXPECT_EQ (peakOf (render (4)), 0.0f);

    static const int source = 0;
    midi.handleIncoming (&source, juce::MidiMessage::noteOn (1, 60, 0.8f));
    const auto out = render (8);
    EXPECT_GT (peakOf (out), 0.05f);
    EXPECT_FALSE (engine->isIdle()) << "input within the last 2 s";

    engine->midiEngine = nullptr;
}

TEST_F (PullEngineTest, NewTestToneWaitsForTheSoundingOneToFadeOut)
{
    start();
    const auto fade = (int) (rate * 0.005);
    engine->playTestTone (69, 2.0f, 0.3f);
    render (2);

    engine->playTestTone (81, 1.0f, 0.3f);
    const auto cut = render (1);
    EXPECT_GT (peakOf (cut, 0, fade), 0.0f) << "the sounding tone fades out";
    EXPECT_EQ (peakOf (cut, fade, block - fade), 0.0f) << "within 5 ms";

    const auto next = render (2);
    EXPECT_GT (peakOf (next), 0.25f) << "the new tone starts in a later block";
}

TEST_F (SourceTrackTest, HiddenTrackRingsOutItsTailThenIsSkipped)
{
    amplitude = 0.25f;
    auto* source = static_cast<ScriptedPlugin*> (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin()));
    ASSERT_NE (source, nullptr);
    render (4);

    engine->setActiveTrackIndices ({}); // the track's tab is no longer shown
    const auto fadeOut = render (1);
    EXPECT_GT (peakOf (fadeOut), 0.0f) << "fades instead of stopping dead";
    EXPECT_EQ (peakOf (render (1)), 0.0f);

    // Processed (silently) while its 2 s tail lasts, then left alone.
    render ((int) (2.1 * rate / block));
    const auto calls = source->processCalls.load();
    render (20);
    EXPECT_EQ (source->processCalls.load(), calls);
}

TEST_F (SourceTrackTest, NonFiniteBlockDoesNotSilenceTheMasterAfterwards)
{
    // With the master EQ and compressor working, one block of NaN must not stay in their state.
    project.masterEq.eqEnabled = true;
    project.masterEq.lowGainDb = 6.0f;
    project.masterEq.midGainDb = -3.0f;
    project.masterComp.enabled = true;
    project.masterComp.thresholdDb = -20.0f;
    engine->setProject (project);

    amplitude = 0.4f;
    render (4);
    left = true;
    render (2);
    left = false;
    render (4);

    const auto after = render (4);
    float leftPeak = 0.0f;
    for (int s = 0; s < after.getNumSamples(); ++s)
    {
        ASSERT_TRUE (std::isfinite (after.getSample (0, s)));
        leftPeak = juce::jmax (leftPeak, std::abs (after.getSample (0, s)));
    }
    // The compressor lowers the 0.4 sine to about 0.15; without the fix the master stays at 0.
    EXPECT_GT (leftPeak, 0.05f) << "the left channel came back after the NaN block";
    EXPECT_GT (peakOf (after), 0.05f);
}
