// The callback bodies and a test instrument driven through the engine on the headless device, the
// way the self-tests use them.

#include "selftest/fixtures/SelfTestCallbacks.h"
#include "HostedCalls.h"
#include "selftest/fixtures/SelfTestSupport.h"
#include "selftest/fixtures/TestInstruments.h"

#include "../audio_engine/EngineTestSupport.h"
#include "TestAppData.h"

#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace velmora::test;

bool runMessagesUntil (const std::function<bool()>& done, double timeoutMs = 2000.0)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (! done() && juce::Time::getMillisecondCounterHiRes() - start < timeoutMs)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

// The engine in pull mode on the headless device, as the engine suites drive it.
using EngineCallbacks = PullEngineTest;

TEST_F (EngineCallbacks, CountersCountAndFirstParameterIsSet)
{
    MusicProject project;
    ASSERT_FALSE (project.tracks.empty());
    engine->setProject (project);

    int progressCalls = 0;
    engine->rebuildTrackProcessors (project, false, makeRebuildProgressCounter (progressCalls));
    EXPECT_GE (progressCalls, 1);

    // The parameter instrument on the first track.
    const juce::String pluginId ("selftest:parameters");
    project.tracks[0].instrument.kind = "vst3";
    project.tracks[0].instrument.pluginId = pluginId;
    std::vector<std::unique_ptr<TrackProcessor>> processors;
    for (const auto& track : project.tracks)
    {
        processors.push_back (std::make_unique<TrackProcessor>());
        processors.back()->trackId = track.id;
    }
    auto owned = std::make_unique<PluginParameterSmoke::Instrument>();
    auto* instrument = owned.get();
    std::unique_ptr<juce::AudioPluginInstance> plugin (owned.release());
    ASSERT_TRUE (processors[0]->setInstrumentPlugin (plugin, true));
    processors[0]->instrumentPluginId = pluginId;
    engine->installTrackProcessors (std::move (processors));
    engine->audioDeviceAboutToStart (&device);
    render (4);

    int loaded = 0;
    EXPECT_EQ (engine->withLoadedPlugin (project, 0, -1, makeLoadedPluginCounter (loaded)), "");
    EXPECT_EQ (engine->withLoadedPlugin (project, 0, -1, makeLoadedPluginCounter (loaded)), "");
    EXPECT_EQ (loaded, 2);

    EXPECT_EQ (engine->withLoadedPlugin (project, 0, -1, makeFirstParameterSetter (0.8f)), "");
    EXPECT_FLOAT_EQ (instrument->cutoff->get(), 0.8f);
    EXPECT_FLOAT_EQ (instrument->otherCutoff->get(), 0.2f);
    EXPECT_EQ (engine->withLoadedPlugin (project, 0, -1, makeFirstParameterSetter (0.6f)), "");
    EXPECT_FLOAT_EQ (instrument->cutoff->get(), 0.6f);

    EXPECT_EQ (engine->withLoadedPlugin (project, 0, -1, makeNoOpWithResult()), "");
    EXPECT_FLOAT_EQ (instrument->cutoff->get(), 0.6f);

    // A plug-in without parameters is not reported as set.
    PluginStateRestoreSmoke::TestInstrument plain;
    EXPECT_TRUE (makeFirstParameterSetter (0.8f) (Lent (plain).get()).failed());
}

TEST_F (EngineCallbacks, TeardownProbeStoresOnTheMessageThread)
{
    auto flag = std::make_shared<bool> (false);
    auto probe = makeTeardownProbe (flag);

    std::thread ([probe] { probe(); }).join();
    EXPECT_FALSE (*flag) << "stored only once the message thread runs";
    EXPECT_TRUE (runMessagesUntil ([&] { return *flag; }));

    // The holder keeps the flag alive after the test dropped its own reference.
    auto detached = std::make_shared<bool> (false);
    std::weak_ptr<bool> watch = detached;
    std::thread ([p = makeTeardownProbe (std::move (detached))] { p(); }).join();
    EXPECT_FALSE (watch.expired());
    EXPECT_TRUE (runMessagesUntil ([&] { return watch.expired(); }));

    auto direct = std::make_shared<bool> (false);
    makeTeardownProbe (direct)();
    EXPECT_TRUE (*direct);

    EXPECT_FALSE (makeNeverAbandon()());
}

TEST_F (EngineCallbacks, HeartbeatTicksOnTheMessageThread)
{
    PlaybackLoadSmoke::Heartbeat heartbeat;
    heartbeat.startTimer (5);
    EXPECT_TRUE (runMessagesUntil ([&] { return heartbeat.beats >= 3; }));
    heartbeat.stopTimer();
}
} // namespace
