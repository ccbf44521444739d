// The callbacks that the scenario self-tests hand to the AI panel, the engine, the rebuild and the
// export hand-over.
#include "selftest/fixtures/ScenarioCallbacks.h"
#include "HostedCalls.h"
#include "selftest/fixtures/TestInstruments.h"

#include "../audio_engine/EngineTestSupport.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using namespace velmora::test;

using ScenarioCallbacks = PullEngineTest;

TEST_F (ScenarioCallbacks, BrightPianoContinuationAndSoundCheckFollowTheLoadedProgram)
{
    MusicProject project;
    ASSERT_FALSE (project.tracks.empty());
    project.tracks[0].instrument.kind = "vst3";
    project.tracks[0].instrument.pluginId = "selftest:programs";
    engine->setProject (project);

    std::vector<std::unique_ptr<TrackProcessor>> processors;
    for (const auto& track : project.tracks)
    {
        processors.push_back (std::make_unique<TrackProcessor>());
        processors.back()->trackId = track.id;
    }
    auto owned = std::make_unique<PluginSoundSmoke::ProgramInstrument>();
    auto* instrument = owned.get();
    std::unique_ptr<juce::AudioPluginInstance> plugin (owned.release());
    ASSERT_TRUE (processors[0]->setInstrumentPlugin (plugin, true));
    processors[0]->instrumentPluginId = "selftest:programs";
    engine->installTrackProcessors (std::move (processors));
    start();
    render (2);

    // The sound check reads the plug-in's own program.
    EXPECT_EQ (engine->withLoadedPlugin (project, 0, -1, makeBrightPianoSoundCheck()), "wrong sound");
    instrument->currentProgram = 1;
    EXPECT_EQ (engine->withLoadedPlugin (project, 0, -1, makeBrightPianoSoundCheck()), "");

    // The continuation goes by the project's program name, then by the engine.
    int calls = 0;
    bool succeeded = true;
    const auto continuation = makeBrightPianoContinuation (*engine, project, calls, succeeded);
    project.tracks[0].instrument.pluginProgramName = "Warm Piano";
    continuation();
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (succeeded);

    project.tracks[0].instrument.pluginProgramName = "Bright Piano";
    continuation();
    EXPECT_EQ (calls, 2);
    EXPECT_TRUE (succeeded);

    int checked = 0;
    EXPECT_TRUE (makeSoundCheckCallback ([&] (HostedPlugin&) { ++checked; }) (Lent (*instrument).get()).wasOk());
    EXPECT_EQ (checked, 1);
}

TEST (ScenarioCallbackBodies, CountersFlagsPollAndPrepareJob)
{
    int counter = 0;
    const auto count = makeCallCounter (counter);
    count();
    count();
    EXPECT_EQ (counter, 2);

    const auto now = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (makeElapsedCancelPoll (now)());
    EXPECT_FALSE (makeElapsedCancelPoll (now - 200)());
    EXPECT_TRUE (makeElapsedCancelPoll (now - 400)());

    auto done = std::make_shared<std::atomic<bool>> (false);
    makeCompletionFlag (done)();
    EXPECT_TRUE (done->load());

    std::atomic<bool> ran { false };
    const auto result = makePrepareIntJob (ran)();
    EXPECT_TRUE (ran.load());
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (*result, 1);
}
} // namespace
