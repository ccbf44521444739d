// What the engine's destruction and its retired list's housekeeping may touch: only what the engine
// owns, and plug-ins only under the fault guard (real fixture bundles that fault in their lifecycle).

#include "EngineTestSupport.h"

#include "platform/FaultGuard.h"

#include <sys/mman.h>
#include <unistd.h>

using namespace velmora::test;

namespace
{
// A fixture bundle's one plug-in, created by JUCE's VST3 format as the host does.
std::unique_ptr<juce::AudioPluginInstance> createFixture (const juce::File& bundle, double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], rate, block, error);
}
} // namespace

// The main window lets its transport go before its engine: the engine's destruction, with a retired
// processor still to destroy, must not read it. The transport lies on a page of its own that is made
// unreadable once it is destroyed, so a read faults (and the guard reports it).
TEST_F (PullEngineTest, DestructionReadsNoTransportItsOwnerLetGo)
{
    const auto pageSize = (size_t) ::sysconf (_SC_PAGESIZE);
    const auto bytes = ((sizeof (TransportState) + pageSize - 1) / pageSize) * pageSize;
    void* page = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (page, MAP_FAILED);
    auto* owned = new (page) TransportState();
    owned->play();
    engine->transport = owned;
    scheduler.setTransportClock (nullptr);

    MusicProject project;
    project.tracks.resize (2);
    engine->setProject (project);
    std::vector<std::unique_ptr<TrackProcessor>> processors;
    for (const auto& track : project.tracks)
    {
        processors.push_back (std::make_unique<TrackProcessor>());
        processors.back()->trackId = track.id;
        std::unique_ptr<juce::AudioPluginInstance> plugin = std::make_unique<ScriptedPlugin> ("Retired " + track.id, 0, 2);
        ASSERT_TRUE (processors.back()->setInstrumentPlugin (plugin, true));
    }
    engine->installTrackProcessors (std::move (processors));
    engine->installTrackProcessors ({}); // both retired, waiting for their destruction
    ASSERT_EQ (engine->getNumRetiredEntries(), 2);

    owned->~TransportState();
    ASSERT_EQ (::mprotect (page, bytes, PROT_NONE), 0);
    auto* destroyed = engine.release();
    EXPECT_TRUE (FaultGuard::call ([destroyed] { delete destroyed; })) << "the engine's destruction read the transport";
    ::munmap (page, bytes);
}

#ifdef VELMORA_LIFECYCLE_FIXTURE_VST3_DIR
// A retired instrument that faults in IComponent::terminate while it is destroyed: the guard keeps
// what is left of it, the log names it once, the track that runs again shows the message, and the
// engine goes on (and quits) as usual.
TEST_F (PullEngineTest, PluginThatFaultsWhileDestroyedIsKeptAndItsTrackTold)
{
    const auto bundle = juce::File (VELMORA_LIFECYCLE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault On Terminate.vst3");
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    CapturingLogger log;

    MusicProject project;
    project.tracks.resize (1);
    engine->setProject (project);
    const auto trackId = project.tracks[0].id;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto instance = createFixture (bundle, rate, block);
        ASSERT_NE (instance, nullptr);
        auto old = std::make_unique<TrackProcessor>();
        old->trackId = trackId;
        old->prepareToPlay (rate, block);
        ASSERT_TRUE (old->setInstrumentPlugin (instance, true));
        std::vector<std::unique_ptr<TrackProcessor>> first;
        first.push_back (std::move (old));
        engine->installTrackProcessors (std::move (first));
        start();
        render (4);

        // The track comes back with a processor of its own; the old one waits in the retired list.
        std::vector<std::unique_ptr<TrackProcessor>> second;
        second.push_back (std::make_unique<TrackProcessor>());
        second.back()->trackId = trackId;
        auto* running = second.back().get();
        engine->installTrackProcessors (std::move (second));
        engine->retireReleasedPlugins();
        engine->destroyRetiredProcessors (true);

        EXPECT_EQ (engine->getNumRetiredEntries(), 0);
        EXPECT_EQ (log.countStarting ("PluginHost: 'Velmora Test Fault On Terminate' crashed while being destroyed"), round + 1)
            << log.lines().joinIntoString ("\n");
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        while (running->getStatusMessage().isEmpty() && juce::Time::getMillisecondCounterHiRes() - startMs < 2000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (running->getStatusMessage(),
                   "A plug-in of this track crashed while it was being closed. It stays in memory, unused, until Velmora quits; "
                   "save your project and restart Velmora when convenient.");
    }
}

// An insert effect that faults in its preparation is disabled and kept (never called again, not even
// to be released or destroyed); the processor plays on and lets it go without destroying it.
TEST_F (PullEngineTest, InsertThatFaultsWhilePreparingIsDisabledAndKept)
{
    const auto bundle = juce::File (VELMORA_LIFECYCLE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In Prepare.vst3");
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    CapturingLogger log;

    auto processor = std::make_unique<TrackProcessor>();
    processor->prepareToPlay (rate, block);
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    plugins.push_back (createFixture (bundle, rate, block));
    ASSERT_NE (plugins.back(), nullptr);
    processor->rebuildInsertEffects (std::move (plugins));

    EXPECT_TRUE (processor->isInsertEffectDisabled (0));
    EXPECT_TRUE (processor->isInsertEffectFaulted (0));
    EXPECT_EQ (processor->getInsertEffectError (0), "Access violation during FX preparation");
    EXPECT_TRUE (log.contains ("TrackProcessor: FX preparation/restoration failed - disabling slot: Access violation during FX preparation"))
        << log.lines().joinIntoString ("\n");

    processor->releaseResources();
    processor->prepareToPlay (rate, block);
    processor->clearInsertEffects();
    EXPECT_TRUE (log.contains ("TrackProcessor: keeping a faulted plug-in isolated instead of destroying it."));
    EXPECT_TRUE (processor->takeReleasedPlugins().empty());
}

// An insert effect that faults while the host reads its settings (as a save or an edit's undo step
// does): the read fails, the slot is disabled and kept, and the plug-in is never called again.
TEST_F (PullEngineTest, InsertThatFaultsWhileWritingItsStateIsDisabledAndKept)
{
    const auto bundle = juce::File (VELMORA_LIFECYCLE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault In State Write.vst3");
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    CapturingLogger log;

    auto processor = std::make_unique<TrackProcessor>();
    processor->prepareToPlay (rate, block);
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    plugins.push_back (createFixture (bundle, rate, block));
    ASSERT_NE (plugins.back(), nullptr);
    FxSlot slot;
    slot.pluginId = plugins.back()->getPluginDescription().createIdentifierString();
    processor->rebuildInsertEffects (std::move (plugins));
    ASSERT_FALSE (processor->isInsertEffectDisabled (0)) << processor->getInsertEffectError (0);

    juce::MemoryBlock state;
    EXPECT_FALSE (processor->captureInsertState (0, slot, state));
    EXPECT_TRUE (processor->isInsertEffectDisabled (0));
    EXPECT_TRUE (processor->isInsertEffectFaulted (0));
    EXPECT_TRUE (log.contains ("TrackProcessor: FX Velmora Test Fault In State Write faulted while writing its state - slot disabled."))
        << log.lines().joinIntoString ("\n");
    // Disabled: asked again, it is not called (a second fault would be a second line).
    EXPECT_FALSE (processor->captureInsertState (0, slot, state));
    EXPECT_EQ (processor->takeReusableInsert (0, slot), nullptr);
    EXPECT_EQ (log.countStarting ("TrackProcessor: FX Velmora Test Fault In State Write faulted"), 1);

    processor->clearInsertEffects();
    EXPECT_TRUE (log.contains ("TrackProcessor: keeping a faulted plug-in isolated instead of destroying it."));
    EXPECT_TRUE (processor->takeReleasedPlugins().empty());
}
#endif
