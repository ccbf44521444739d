// The rebuild's holdings of real fixture instruments that fault at a chosen call: instruments it
// loaded ahead and leaves behind when it is dropped, a state restore that faults against one that
// is refused, and an instrument that faults while its state is read, which is not loaded again.

#include "RebuildTestSupport.h"
#include "HostedCalls.h"

#include "plugins/HostedPlugin.h"

using namespace velmora::test;

namespace
{
juce::PluginDescription describeBundle (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    EXPECT_EQ (found.size(), 1) << bundle.getFullPathName();
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

juce::File ownerBundle (const char* product)
{
    return juce::File (VELMORA_OWNER_FIXTURE_VST3_DIR).getChildFile (juce::String (product) + ".vst3");
}

// A state the instrument wrote (through the host's own wrapping), from an instance never prepared.
juce::MemoryBlock stateWrittenBy (PluginHost& host, const juce::PluginDescription& instrument)
{
    juce::String error;
    HostedPlugin plugin (host.loadPlugin (instrument, 44100.0, 512, error));
    juce::MemoryBlock state;
    EXPECT_TRUE (plugin.readState (state)) << error;
    EXPECT_FALSE (state.isEmpty());
    return state;
}

// Every track plays the instrument, with a saved state of its own for it.
void playWithSavedStates (MusicProject& project, const juce::PluginDescription& instrument, size_t tracks,
                          const juce::MemoryBlock& state)
{
    project.tracks.resize (tracks);
    for (size_t t = 0; t < tracks; ++t)
    {
        auto& track = project.tracks[t];
        if (track.id.isEmpty())
            track.id = "track-" + juce::String ((int) t);
        track.instrument.kind = "vst3";
        track.instrument.pluginId = instrument.createIdentifierString();
        track.instrument.statePluginId = track.instrument.pluginId;
        track.instrument.state = state;
        track.instrument.pluginProgramIndex = -1;
        track.instrument.pluginProgramName = {};
    }
}

juce::StringArray callsIn (const juce::File& log)
{
    return juce::StringArray::fromLines (log.loadFileAsString().trim());
}

// The calls logged after the first line equal to `fault`; all of them when it is not there.
juce::StringArray callsAfter (const juce::StringArray& calls, const juce::String& fault)
{
    juce::StringArray after;
    const auto at = calls.indexOf (fault);
    for (int i = at + 1; i < calls.size(); ++i)
        after.add (calls[i]);
    return after;
}
} // namespace

// A rebuild that loaded the next tracks' instruments ahead (to try their states with the first
// one's) and is then dropped, as a newer edit does: those instances are destroyed under the guard.
// The fixture faults in IComponent::terminate, so an unguarded destruction ends the process.
TEST_F (RebuildEngineTest, InstrumentsLoadedAheadAndLeftByADroppedRebuildAreDestroyedUnderTheGuard)
{
    const auto description = describeBundle (juce::File (VELMORA_LIFECYCLE_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault On Terminate.vst3"));
    host.knownPlugins.addType (description);
    MusicProject project;
    ASSERT_GE (project.tracks.size(), 3u);
    playWithSavedStates (project, description, 3, stateWrittenBy (host, description)); // the tracks of the first tab
    start();

    RebuildLog log;
    {
        auto step = engine->createTrackProcessorRebuild (project, true, {});
        for (int i = 0; i < 200 && log.startingWith ("Project load plugin ms: ").isEmpty(); ++i)
            ASSERT_FALSE (step()) << "the rebuild ended before it was dropped";
    }
    const auto destroyed = log.count ("PluginHost: 'Velmora Test Fault On Terminate' crashed while being destroyed; what is left "
                                      "of it is kept and never called again.");
    std::printf ("instances destroyed with the dropped rebuild: %d\n", destroyed);
    EXPECT_GE (destroyed, 1) << "no instrument loaded ahead was left\n" << log.lines().joinIntoString ("\n");

    // The next rebuild builds every track as usual.
    engine->rebuildTrackProcessors (project, true);
    ASSERT_EQ (engine->getNumTrackProcessors(), 3);
    for (int t = 0; t < 3; ++t)
        EXPECT_NE (instanceOf (engine->getTrackProcessor (t)->getInstrumentPlugin()), nullptr) << t << ": " << engine->getTrackProcessor (t)->getStatusMessage();
}

// A saved state whose restore faults in this process marks the instance faulted: the track drops it
// without releasing or destroying it, and it gets no call after its fault, not even when the engine
// destroys its retired processors and ends. One refused (it faulted in the forked copy that tried
// it first) leaves the instance unharmed: it is released and destroyed as usual.
TEST_F (RebuildEngineTest, AStateRestoreThatFaultsKeepsTheInstanceAndOneRefusedLetsItGo)
{
    struct Row
    {
        const char* product;
        bool faultsHere;
    };
    for (const auto& row : { Row { "Velmora Test Fault In Restore Here", true }, Row { "Velmora Test Fault In Every Restore", false } })
    {
        SCOPED_TRACE (row.product);
        const auto calls = appData().getChildFile (juce::String (row.product).removeCharacters (" ") + ".calls");
        const ScopedEnv callLog ("VELMORA_FIXTURE_CALL_LOG", calls.getFullPathName().toRawUTF8());
        const auto description = describeBundle (ownerBundle (row.product));
        host.knownPlugins.addType (description);
        engine = std::make_unique<AudioEngine> (false);
        engine->transport = &transport;
        engine->midiOutputScheduler = &scheduler;
        engine->pluginHost = &host;
        engine->pluginHostingEnabled = true;
        MusicProject project;
        playWithSavedStates (project, description, 1, stateWrittenBy (host, description));
        start();

        RebuildLog log;
        engine->rebuildTrackProcessors (project, true);
        ASSERT_EQ (engine->getNumTrackProcessors(), 1);
        EXPECT_EQ (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin()), nullptr);
        EXPECT_TRUE (engine->getTrackProcessor (0)->getStatusMessage().startsWith ("The instrument loaded, but its saved settings could not be applied"))
            << engine->getTrackProcessor (0)->getStatusMessage();
        EXPECT_EQ (callsIn (calls).contains ("setState fault"), row.faultsHere) << callsIn (calls).joinIntoString (", ");

        // Rebuilt again (as an undo does): a faulted one is not loaded again in this run.
        engine->rebuildTrackProcessors (project, true);
        EXPECT_EQ (engine->getTrackProcessor (0)->getStatusMessage().startsWith ("The instrument crashed earlier in this session"), row.faultsHere)
            << engine->getTrackProcessor (0)->getStatusMessage();
        engine->retireReleasedPlugins();
        engine->destroyRetiredProcessors (true);
        engine.reset();
        const auto all = callsIn (calls);
        std::printf ("%s: %s\n", row.product, all.joinIntoString (", ").toRawUTF8());
        if (row.faultsHere)
        {
            EXPECT_EQ (callsAfter (all, "setState fault"), juce::StringArray()) << "called after its fault: " << all.joinIntoString (", ");
        }
        else
        {
            EXPECT_FALSE (all.contains ("setState")) << "a refused restore was made here";
            EXPECT_GE (all.size(), 2);
            EXPECT_EQ (all[all.size() - 1], "destroy") << "a refused instance was not destroyed: " << all.joinIntoString (", ");
        }
    }
}

// An instrument that faults when its state is read (before an undo step, a save): the track is
// muted, and no undo, redo or rebuild of this run loads it again.
TEST_F (RebuildEngineTest, AnInstrumentThatFaultsWhileItsStateIsReadIsNotLoadedAgainInThisRun)
{
    const auto calls = appData().getChildFile ("state-write.calls");
    const ScopedEnv callLog ("VELMORA_FIXTURE_CALL_LOG", calls.getFullPathName().toRawUTF8());
    const auto description = describeBundle (ownerBundle ("Velmora Test Synth Fault In State Write"));
    host.knownPlugins.addType (description);
    MusicProject project;
    project.tracks.resize (2);
    project.tracks[0].instrument.kind = "vst3";
    project.tracks[0].instrument.pluginId = description.createIdentifierString();
    start();

    RebuildLog log;
    engine->rebuildTrackProcessors (project, true);
    ASSERT_NE (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin()), nullptr);
    for (int cycle = 0; cycle < 30; ++cycle)
    {
        // What an undo or a redo does: the running states into the song, then the rebuild.
        engine->storePluginStatesInProject (project, true);
        engine->rebuildTrackProcessors (project, cycle % 2 == 0);
        engine->retireReleasedPlugins();
        engine->destroyRetiredProcessors (true);
    }
    const auto all = callsIn (calls);
    int prepared = 0, faults = 0;
    for (const auto& call : all)
    {
        prepared += call == "prepare" ? 1 : 0;
        faults += call == "getState fault" ? 1 : 0;
    }
    EXPECT_EQ (faults, 1) << all.joinIntoString (", ");
    EXPECT_EQ (prepared, 1) << "loaded again after its fault: " << all.joinIntoString (", ");
    EXPECT_EQ (callsAfter (all, "getState fault"), juce::StringArray()) << "called after its fault: " << all.joinIntoString (", ");
    EXPECT_EQ (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin()), nullptr);
    EXPECT_TRUE (engine->getTrackProcessor (0)->getStatusMessage().startsWith ("The instrument crashed earlier in this session"))
        << engine->getTrackProcessor (0)->getStatusMessage();
    EXPECT_EQ (project.tracks[0].instrument.pluginId, description.createIdentifierString()) << "the track keeps its instrument";
}

// An instrument that faults while it is made (the fixture faults in the host's own state read at
// load), on the first track with a saved state (loaded ahead for the state trials) and on the third
// without one (loaded by its own step): blocked where its load faulted, for its track, through 30
// deletes of the first track and their undos (its id comes back with it), until the user chooses
// an instrument for the track.
TEST_F (RebuildEngineTest, AnInstrumentThatFaultsWhileItIsMadeIsNotMadeAgainByDeletesAndUndos)
{
    const auto faulting = describeBundle (juce::File (VELMORA_FAULT_AT_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault At.vst3"));
    host.knownPlugins.addType (faulting);
    MusicProject project;
    ASSERT_GE (project.tracks.size(), 3u);
    playWithSavedStates (project, synth, 3, stateWrittenBy (host, synth)); // the tracks of the first tab
    const float gain = 0.5f;
    for (const size_t t : { 0u, 2u })
    {
        auto& instrument = project.tracks[t].instrument;
        instrument.pluginId = faulting.createIdentifierString();
        instrument.statePluginId = instrument.pluginId;
        instrument.state = t == 0 ? juce::MemoryBlock (&gain, sizeof (gain)) : juce::MemoryBlock();
    }
    const auto calls = appData().getChildFile ("fault-at.calls");
    const ScopedEnv callLog ("VELMORA_FIXTURE_CALL_LOG", calls.getFullPathName().toRawUTF8());
    const ScopedEnv faultAt ("VELMORA_FIXTURE_FAULT_AT", "getStateLoad");
    start();
    const auto made = [&calls]
    {
        int count = 0;
        for (const auto& line : callsIn (calls))
            count += line.contains (" construct parent=") ? 1 : 0;
        return count;
    };
    const auto faults = [&calls]
    {
        int count = 0;
        for (const auto& line : callsIn (calls))
            count += line.contains (" FAULT getStateLoad ") ? 1 : 0;
        return count;
    };

    engine->rebuildTrackProcessors (project, true);
    ASSERT_EQ (engine->getNumTrackProcessors(), 3);
    EXPECT_NE (engine->getTrackProcessor (1)->getInstrumentPlugin(), nullptr) << engine->getTrackProcessor (1)->getStatusMessage();
    ASSERT_EQ (faults(), 2) << "each faulting track's instrument is made once: " << calls.loadFileAsString();
    ASSERT_EQ (made(), 2);

    for (int cycle = 0; cycle < 30; ++cycle)
    {
        SCOPED_TRACE (cycle);
        // Delete Track of the first track, then its undo.
        const auto deleted = project.tracks[0];
        project.tracks.erase (project.tracks.begin());
        engine->rebuildTrackProcessors (project, false);
        project.tracks.insert (project.tracks.begin(), deleted);
        engine->rebuildTrackProcessors (project, true);
        engine->retireReleasedPlugins();
        engine->destroyRetiredProcessors (true);
    }
    EXPECT_EQ (made(), 2) << "made again after its load faulted: " << calls.loadFileAsString().getLastCharacters (2000);
    for (const int t : { 0, 2 })
    {
        EXPECT_EQ (engine->getTrackProcessor (t)->getInstrumentPlugin(), nullptr);
        EXPECT_TRUE (engine->getTrackProcessor (t)->getStatusMessage().startsWith ("The instrument crashed earlier in this session"))
            << t << ": " << engine->getTrackProcessor (t)->getStatusMessage();
        EXPECT_EQ (project.tracks[(size_t) t].instrument.pluginId, faulting.createIdentifierString()) << "the track keeps its instrument";
    }

    // The user's choice for the first track lifts its block only.
    engine->allowInstrumentAgain (project.tracks[0].id);
    engine->rebuildTrackProcessors (project, true);
    EXPECT_EQ (made(), 3) << calls.loadFileAsString().getLastCharacters (2000);
    EXPECT_EQ (faults(), 3);
}

// The assistant's parameter tools reach a track's instrument through withLoadedPlugin: an
// instrument whose parameter write faults answers with a failure, is muted and kept, and gets no
// call after its fault.
TEST_F (RebuildEngineTest, AParameterWriteThatFaultsMutesTheInstrumentAndKeepsIt)
{
    const auto calls = appData().getChildFile ("parameter-write.calls");
    const ScopedEnv callLog ("VELMORA_FIXTURE_CALL_LOG", calls.getFullPathName().toRawUTF8());
    const auto description = describeBundle (ownerBundle ("Velmora Test Fault In Parameter Write"));
    host.knownPlugins.addType (description);
    MusicProject project;
    project.tracks.resize (2);
    project.tracks[0].instrument.kind = "vst3";
    project.tracks[0].instrument.pluginId = description.createIdentifierString();
    start();
    engine->rebuildTrackProcessors (project, true);
    ASSERT_NE (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin()), nullptr);

    const auto readLevel = onInstance ([] (juce::AudioPluginInstance& plugin)
    {
        const auto& parameters = plugin.getParameters();
        if (parameters.isEmpty())
            return juce::Result::fail ("no parameter");
        parameters[0]->setValueNotifyingHost (0.75f);
        return juce::Result::ok();
    });
    const auto error = engine->withLoadedPlugin (project, 0, -1, readLevel);
    EXPECT_EQ (error, "Assigned instrument is not ready. Read parameters after loading finishes.");
    EXPECT_TRUE (engine->getTrackProcessor (0)->isInstrumentFaulted());
    EXPECT_EQ (engine->withLoadedPlugin (project, 0, -1, readLevel), error) << "asked again";

    engine->rebuildTrackProcessors (project, false);
    engine->retireReleasedPlugins();
    engine->destroyRetiredProcessors (true);
    engine.reset();
    const auto all = callsIn (calls);
    ASSERT_TRUE (all.contains ("setParameter fault")) << all.joinIntoString (", ");
    // Anything after the fault belongs to another instance, and starts with its construction.
    const auto after = callsAfter (all, "setParameter fault");
    EXPECT_TRUE (after.isEmpty() || after[0] == "construct") << "the faulted instance was called: " << all.joinIntoString (", ");
}
