#include "CallbackPageFaults.h"
#include "HostedCalls.h"
#include "ClipDenseSong.h"
#include "RebuildTestSupport.h"

#include "audio/PluginStateFallback.h"

#include <set>

using namespace velmora::test;

#ifdef VELMORA_FIXTURE_VST3_DIR
namespace
{
juce::String lineFor (const juce::StringArray& lines, const juce::String& prefix)
{
    for (const auto& line : lines)
        if (line.startsWith (prefix))
            return line;
    return {};
}

// The fixture synth's "Gain" as the plug-in holds it (normalised 0..1).
float synthGain (juce::AudioProcessor& plugin)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == "Gain")
            return parameter->getValue();
    ADD_FAILURE() << "the fixture synth has no Gain";
    return -1.0f;
}

void setSynthGain (juce::AudioProcessor& plugin, float value)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == "Gain")
            parameter->setValueNotifyingHost (value);
}
} // namespace

TEST_F (RebuildEngineTest, UnchangedProjectIsTakenOverWithoutCreatingAPlugin)
{
    RebuildLog log;
    MusicProject project;
    useFixtureInstruments (project);
    FxSlot master;
    master.pluginId = gain.createIdentifierString();
    project.masterFxChain = { master };
    start();

    std::vector<juce::String> labels;
    engine->rebuildTrackProcessors (project, true, [&] (int index, int count, const juce::String& label)
    {
        EXPECT_LT (index, count);
        labels.push_back (label);
    });
    ASSERT_EQ (engine->getNumTrackProcessors(), (int) project.tracks.size());
    EXPECT_EQ (labels.size(), project.tracks.size());
    const auto first = instrumentsNow();
    for (auto* plugin : first)
        ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (project.tracks[0].instrument.preset, "Velmora Test Synth");
    auto* insert = instanceOf (engine->getTrackProcessor (0)->getInsertEffectPlugin (0));
    auto* masterInsert = instanceOf (engine->getMasterInserts().getInsertEffectPlugin (0));
    ASSERT_NE (insert, nullptr);
    ASSERT_NE (masterInsert, nullptr);

    log.clear();
    labels.clear();
    engine->rebuildTrackProcessors (project, false, [&] (int, int, const juce::String& label) { labels.push_back (label); });

    EXPECT_EQ (instrumentsNow(), first) << "every instrument was taken over";
    EXPECT_EQ (instanceOf (engine->getTrackProcessor (0)->getInsertEffectPlugin (0)), insert);
    EXPECT_EQ (instanceOf (engine->getMasterInserts().getInsertEffectPlugin (0)), masterInsert);
    ASSERT_FALSE (labels.empty());
    EXPECT_EQ (labels[0], project.tracks[0].name + " / Velmora Test Synth");

    const auto lines = log.lines();
    for (const auto& track : project.tracks)
    {
        const auto line = lineFor (lines, "Project load plugin ms: track=" + track.name + " ");
        EXPECT_TRUE (line.contains (" reused=yes ")) << line;
        EXPECT_FALSE (line.contains ("deferred")) << line;
    }
    EXPECT_TRUE (lineFor (lines, "Project load FX ms: track=" + project.tracks[0].name + " plugin=Velmora Test Gain reused=yes").isNotEmpty());
    EXPECT_TRUE (log.contains ("Project load FX ms: track=Master plugin=Velmora Test Gain reused=yes loadPlugin=0 prepareToPlay=0"));
    for (const auto& line : lines)
        EXPECT_FALSE (line.contains ("reused=no")) << line;
    EXPECT_TRUE (lineFor (lines, "Project load snapshot build ms: ").isNotEmpty());
    EXPECT_TRUE (lineFor (lines, "Project load processor rebuild / plugin instantiation ms: ").isNotEmpty());
}

TEST_F (RebuildEngineTest, HiddenTabTracksWaitUntilTheirTabIsShown)
{
    RebuildLog log;
    MusicProject project;
    ASSERT_GE (project.tracks.size(), 3u);
    useFixtureInstruments (project, false);
    ProjectTab first, second;
    first.id = "a";
    first.name = "A";
    first.trackIndices = { 0 };
    second.id = "b";
    second.name = "B";
    second.trackIndices = { 1, 2 };
    project.tabs = { first, second };
    project.activeTabIndex = 0;
    start();

    engine->rebuildTrackProcessors (project, true);
    const auto lines = log.lines();
    EXPECT_FALSE (lineFor (lines, "Project load plugin ms: track=" + project.tracks[0].name + " ").contains ("deferred"));
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_TRUE (lineFor (lines, "Project load plugin ms: track=" + project.tracks[i].name + " ").contains (" deferred=hidden-tab "));
        EXPECT_EQ (instanceOf (engine->getTrackProcessor ((int) i)->getInstrumentPlugin()), nullptr);
        EXPECT_TRUE (engine->getTrackProcessor ((int) i)->pluginsDeferred);
    }
    auto* shownInstrument = instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin());
    ASSERT_NE (shownInstrument, nullptr);
    EXPECT_FALSE (engine->shownTabHasDeferredPlugins (project));

    project.activeTabIndex = 1;
    EXPECT_TRUE (engine->shownTabHasDeferredPlugins (project));

    engine->rebuildTrackProcessors (project, false);
    EXPECT_FALSE (engine->shownTabHasDeferredPlugins (project));
    EXPECT_NE (instanceOf (engine->getTrackProcessor (1)->getInstrumentPlugin()), nullptr);
    EXPECT_EQ (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin()), shownInstrument)
        << "a hidden track that runs its plug-in keeps it";
}

TEST_F (RebuildEngineTest, AbandonedRebuildInstallsWhatItBuiltAndTheNextReusesIt)
{
    MusicProject project;
    ASSERT_GE (project.tracks.size(), 3u);
    useFixtureInstruments (project, false);
    start();
    engine->rebuildTrackProcessors (project, true);
    const auto before = instrumentsNow();
    std::vector<TrackProcessor*> oldProcessors;
    for (int i = 0; i < engine->getNumTrackProcessors(); ++i)
        oldProcessors.push_back (engine->getTrackProcessor (i));

    {
        auto step = engine->createTrackProcessorRebuild (project, false, {});
        EXPECT_FALSE (step());
        EXPECT_FALSE (step());
        EXPECT_EQ (engine->getTrackProcessor (0), oldProcessors[0]) << "nothing changes before the swap";
        EXPECT_EQ (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin()), before[0]) << "the old list keeps playing";
    }

    EXPECT_NE (engine->getTrackProcessor (0), oldProcessors[0]);
    EXPECT_NE (engine->getTrackProcessor (1), oldProcessors[1]);
    EXPECT_EQ (engine->getTrackProcessor (2), oldProcessors[2]);
    EXPECT_EQ (instrumentsNow(), before) << "the built processors took their track's instruments along";

    RebuildLog log;
    engine->rebuildTrackProcessors (project, false);
    EXPECT_EQ (instrumentsNow(), before);
    EXPECT_EQ (log.startingWith ("Project load plugin ms: ").size(), (int) project.tracks.size());
}

TEST_F (RebuildEngineTest, ProjectEditedDuringAPluginLoadRestartsTheRebuild)
{
    RebuildLog log;
    MusicProject project;
    useFixtureInstruments (project, false);
    project.tracks.shrink_to_fit();
    start();

    bool edited = false;
    engine->pluginLoadNotice = [&] (const juce::String&)
    {
        if (edited)
            return;
        edited = true;
        Track extra;
        extra.id = "added-during-load";
        extra.name = "Added";
        project.tracks.push_back (extra);
    };

    engine->rebuildTrackProcessors (project, true);
    EXPECT_TRUE (edited);
    EXPECT_TRUE (log.contains ("Processor rebuild restarted: the project changed during a plug-in call."));
    ASSERT_EQ (engine->getNumTrackProcessors(), (int) project.tracks.size());
    for (size_t i = 0; i < project.tracks.size(); ++i)
        EXPECT_EQ (engine->getTrackProcessor ((int) i)->trackId, project.tracks[i].id);
    for (size_t i = 0; i + 1 < project.tracks.size(); ++i)
        EXPECT_NE (instanceOf (engine->getTrackProcessor ((int) i)->getInstrumentPlugin()), nullptr) << i;
}

TEST_F (RebuildEngineTest, InstrumentOfADeletedTrackGoesToTheNewTrackWithTheSamePlugin)
{
    RebuildLog log;
    MusicProject project;
    useFixtureInstruments (project, false);
    start();
    engine->rebuildTrackProcessors (project, true);
    auto* running = instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin());
    ASSERT_NE (running, nullptr);

    auto replacement = project.tracks[0];
    replacement.id = "replacement";
    replacement.name = "Replacement";
    project.tracks.erase (project.tracks.begin());
    project.tracks.push_back (replacement);

    log.clear();
    engine->rebuildTrackProcessors (project, false);
    EXPECT_EQ (instanceOf (engine->getTrackProcessor ((int) project.tracks.size() - 1)->getInstrumentPlugin()), running);
    EXPECT_TRUE (lineFor (log.lines(), "Project load plugin ms: track=Replacement ").contains (" reused=yes "));
}

// The undo of a track's delete brings the track back with its id: it takes the instance its deleted
// processor left in the retired list instead of loading another, and plays the state the song
// holds for it, not what was left in the instance. A new track may take another track's retired
// instance the same way; it then plays its own state. The undo of an instrument change takes back
// the instance the change retired, with the song's state too.
TEST_F (RebuildEngineTest, TrackThatComesBackTakesTheInstanceItsDeleteRetired)
{
    enum class Road { deleteUndone, newTrack, instrumentChangeUndone };
    struct Case
    {
        const char* name;
        Road road;
        float saved;       // the gain the song holds for the track that comes in
        float leftBehind;  // the gain the retired instance was left at
    };
    const Case cases[] = {
        { "the deleted track comes back", Road::deleteUndone, 0.9f, 0.5f },
        { "a new track takes the deleted track's instance", Road::newTrack, 0.1f, 0.9f },
        { "the instrument change is undone", Road::instrumentChangeUndone, 0.9f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RebuildLog log;
        MusicProject project;
        useFixtureInstruments (project, false);
        start();
        engine->rebuildTrackProcessors (project, true);
        auto* running = instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin());
        ASSERT_NE (running, nullptr);

        // The song's states as the running instance gives them.
        setSynthGain (*running, c.saved);
        engine->storePluginStatesInProject (project, true);
        auto incoming = std::as_const (project.tracks)[0];
        setSynthGain (*running, c.leftBehind);
        engine->storePluginStatesInProject (project, true);
        ASSERT_FALSE (incoming.instrument.state == std::as_const (project.tracks)[0].instrument.state);
        if (c.road == Road::newTrack)
        {
            incoming.id = "newcomer";
            incoming.name = "Newcomer";
        }
        else
        {
            setSynthGain (*running, c.saved);
            engine->storePluginStatesInProject (project, true);
        }

        if (c.road == Road::instrumentChangeUndone)
            project.tracks[0].instrument = MusicInstrument::builtinSynth (0);
        else
            project.tracks.erase (project.tracks.begin());
        engine->rebuildTrackProcessors (project, false);
        ASSERT_GT (engine->getNumRetiredEntries(), 0);
        // Played while retired (an editor still open, the instance's own automation).
        setSynthGain (*running, c.leftBehind);

        if (c.road == Road::instrumentChangeUndone)
            project.tracks[0] = incoming;
        else
            project.tracks.insert (project.tracks.begin(), incoming);
        log.clear();
        engine->rebuildTrackProcessors (project, false);
        auto* taken = instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin());
        EXPECT_EQ (taken, running);
        EXPECT_TRUE (lineFor (log.lines(), "Project load plugin ms: track=" + incoming.name + " ").contains (" reused=yes "))
            << log.lines().joinIntoString ("\n");
        ASSERT_NE (taken, nullptr);
        EXPECT_NEAR (synthGain (*taken), c.saved, 1.0e-4f) << "the instance plays what it was left at, not the song's state";

        engine.reset();
        SetUp();
    }
}

// Copying the running states into the song writes only the tracks whose plug-ins hold another
// state than the song: an undo snapshot keeps sharing every other track record (a copy of each
// per capture would make every undo step hold the whole song), and keeps the state it was taken
// with when a plug-in did change.
TEST_F (RebuildEngineTest, CapturedStatesLeaveUnchangedTracksSharedWithTheSnapshot)
{
    MusicProject project;
    useFixtureInstruments (project, true);
    start();
    engine->rebuildTrackProcessors (project, true);
    engine->storePluginStatesInProject (project, true);
    ASSERT_FALSE (std::as_const (project.tracks)[0].instrument.state.isEmpty());
    ASSERT_FALSE (std::as_const (project.tracks)[0].fxChain.at (0).state.isEmpty());

    const MusicProject snapshot (project, MusicProject::WithoutHistory {});
    const auto shared = [&] (size_t t) { return &std::as_const (project.tracks)[t] == &snapshot.tracks[t]; };
    engine->storePluginStatesInProject (project, true);
    for (size_t t = 0; t < project.tracks.size(); ++t)
        EXPECT_TRUE (shared (t)) << "track " << t << " was copied by a capture that found nothing new";

    struct Change
    {
        const char* name;
        std::function<void()> make;
        bool instrument; // the instrument's state changes, else the insert's
    };
    auto* synthOnSecond = instanceOf (engine->getTrackProcessor (1)->getInstrumentPlugin());
    auto* insert = instanceOf (engine->getTrackProcessor (0)->getInsertEffectPlugin (0));
    ASSERT_NE (synthOnSecond, nullptr);
    ASSERT_NE (insert, nullptr);
    const Change changes[] = {
        { "the second track's instrument", [&] { setSynthGain (*synthOnSecond, 0.8f); }, true },
        { "the first track's insert", [&] { insert->getParameters()[0]->setValueNotifyingHost (0.2f); }, false },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        const MusicProject before (project, MusicProject::WithoutHistory {});
        const size_t t = change.instrument ? 1 : 0;
        change.make();
        engine->storePluginStatesInProject (project, true);
        EXPECT_NE (&std::as_const (project.tracks)[t], &before.tracks[t]);
        const auto& now = std::as_const (project.tracks)[t];
        if (change.instrument)
            EXPECT_FALSE (now.instrument.state == before.tracks[t].instrument.state);
        else
            EXPECT_FALSE (now.fxChain.at (0).state == before.tracks[t].fxChain.at (0).state);
        for (size_t other = 0; other < project.tracks.size(); ++other)
            if (other != t)
                EXPECT_EQ (&std::as_const (project.tracks)[other], &before.tracks[other]) << "track " << other;
    }
}

TEST_F (RebuildEngineTest, UnknownInstrumentKeepsItsAssignmentAndSilencesTheTrack)
{
    RebuildLog log;
    MusicProject project;
    project.tracks[0].instrument.kind = "vst3";
    project.tracks[0].instrument.pluginId = "VST3-Not Installed-1234";
    project.tracks[0].instrument.state.append ("abc", 3);
    host.resolveUnknownFiles = false;
    start();

    engine->rebuildTrackProcessors (project, true);
    EXPECT_EQ (project.tracks[0].instrument.pluginId, "VST3-Not Installed-1234");
    EXPECT_EQ (project.tracks[0].instrument.state.getSize(), 3u);
    EXPECT_TRUE (engine->getTrackProcessor (0)->getStatusMessage().startsWith ("This instrument is not installed"));
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("Plugin not found for track '" + project.tracks[0].name
                                                              + "' (pluginId: VST3-Not Installed-1234)"));
}

TEST_F (RebuildEngineTest, StoredStatesAndSoundsComeBackOrAreKeptForRecovery)
{
    RebuildLog log;
    MusicProject project;
    ASSERT_GE (project.tracks.size(), 3u);
    useFixtureInstruments (project, false);
    const auto id = synth.createIdentifierString();

    // Track 0: a state saved for another plug-in. Track 1: a sound named only by its name.
    project.tracks[0].instrument.state.append ("other", 5);
    project.tracks[0].instrument.statePluginId = "VST3-Some Other Synth-1";
    project.tracks[1].instrument.pluginProgramName = "Glass Bell";
    start();
    engine->rebuildTrackProcessors (project, true);

    EXPECT_TRUE (log.contains ("Preserving incompatible plugin state for recovery on track '" + project.tracks[0].name + "'."));
    EXPECT_EQ (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin()), nullptr);
    EXPECT_TRUE (engine->getTrackProcessor (0)->getStatusMessage().startsWith ("The saved settings belong to a different instrument"));
    EXPECT_EQ (project.tracks[0].instrument.state.getSize(), 5u) << "kept for when the right plug-in comes back";

    auto* selected = instanceOf (engine->getTrackProcessor (1)->getInstrumentPlugin());
    ASSERT_NE (selected, nullptr);
    EXPECT_EQ (selected->getCurrentProgram(), 4);
    EXPECT_EQ (project.tracks[1].instrument.pluginProgramIndex, 4);

    // Another sound for the running instrument: it is taken over and switched, not loaded again.
    project.tracks[1].instrument.pluginProgramIndex = 5;
    project.tracks[1].instrument.pluginProgramName = "Deep Bass";
    engine->rebuildTrackProcessors (project, false);
    EXPECT_EQ (instanceOf (engine->getTrackProcessor (1)->getInstrumentPlugin()), selected);
    EXPECT_EQ (selected->getCurrentProgram(), 5);

    // A state saved for this plug-in is restored on a fresh load (and no sound is selected over it).
    EXPECT_TRUE (engine->withLoadedPlugin (project, 2, -1, onInstance ([] (juce::AudioPluginInstance& plugin)
    {
        plugin.setCurrentProgram (7);
        return juce::Result::ok();
    })).isEmpty());
    engine->storePluginStatesInProject (project, true);
    auto reloaded = project;
    reloaded.tracks[2].instrument.pluginProgramIndex = -1;
    reloaded.tracks[2].instrument.pluginProgramName = {};
    EXPECT_EQ (reloaded.tracks[2].instrument.statePluginId, id);

    AudioEngine second (false);
    second.pluginHost = &host;
    second.pluginHostingEnabled = true;
    second.audioDeviceAboutToStart (&device);
    second.rebuildTrackProcessors (reloaded, true);
    ASSERT_NE (instanceOf (second.getTrackProcessor (2)->getInstrumentPlugin()), nullptr);
    EXPECT_EQ (instanceOf (second.getTrackProcessor (2)->getInstrumentPlugin())->getCurrentProgram(), 7);
    EXPECT_EQ (reloaded.tracks[2].instrument.pluginProgramName, "Quiet Flute");
}

TEST_F (RebuildEngineTest, PathIdsBecomeIdentifiersAndMissingOrWrongInsertsLeaveEmptySlots)
{
    RebuildLog log;
    MusicProject project;
    useFixtureInstruments (project, false);
    const auto path = synth.fileOrIdentifier;
    ASSERT_TRUE (juce::File::isAbsolutePath (path));

    // A state saved under the path id, made by a running instance with program 3.
    {
        juce::String error;
        auto plugin = takeInstance (host.loadPlugin (synth, rate, block, error));
        ASSERT_NE (plugin, nullptr) << error;
        plugin->setCurrentProgram (3);
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        project.tracks[0].instrument.state = std::move (state);
    }
    project.tracks[0].instrument.pluginId = path;
    project.tracks[0].instrument.statePluginId = path;

    FxSlot missing, instrumentAsEffect, good;
    missing.pluginId = "VST3-Nothing Here-99";
    instrumentAsEffect.pluginId = synth.createIdentifierString();
    good.pluginId = gain.fileOrIdentifier;
    project.tracks[0].fxChain = { missing, instrumentAsEffect, good };
    host.resolveUnknownFiles = false;
    start();
    engine->rebuildTrackProcessors (project, true);

    const auto& instrument = project.tracks[0].instrument;
    EXPECT_EQ (instrument.pluginId, synth.createIdentifierString());
    EXPECT_EQ (instrument.statePluginId, synth.createIdentifierString()) << "the saved state follows the new id";
    auto* processor = engine->getTrackProcessor (0);
    ASSERT_NE (instanceOf (processor->getInstrumentPlugin()), nullptr);
    EXPECT_EQ (instanceOf (processor->getInstrumentPlugin())->getCurrentProgram(), 3);

    EXPECT_TRUE (log.contains ("FX plugin not found for track '" + project.tracks[0].name + "' (pluginId: VST3-Nothing Here-99)."));
    EXPECT_TRUE (log.contains ("FX plugin not found for track '" + project.tracks[0].name + "' (pluginId: " + synth.createIdentifierString() + ")."));
    EXPECT_EQ (processor->getNumInsertEffects(), 3);
    EXPECT_EQ (instanceOf (processor->getInsertEffectPlugin (0)), nullptr);
    EXPECT_EQ (instanceOf (processor->getInsertEffectPlugin (1)), nullptr);
    EXPECT_NE (instanceOf (processor->getInsertEffectPlugin (2)), nullptr);
    EXPECT_EQ (project.tracks[0].fxChain[2].pluginId, gain.createIdentifierString());
}

//==============================================================================
TEST_F (RebuildEngineTest, RunningStatesAreCapturedIntoTheProject)
{
    MusicProject project;
    useFixtureInstruments (project);
    start();
    engine->rebuildTrackProcessors (project, true);
    const auto id = project.tracks[0].instrument.pluginId;

    EXPECT_TRUE (engine->withLoadedPlugin (project, 0, -1, onInstance ([] (juce::AudioPluginInstance& plugin)
    {
        plugin.getParameters()[0]->setValueNotifyingHost (0.9f);
        return juce::Result::ok();
    })).isEmpty());

    engine->storePluginStatesInProject (project, false);
    EXPECT_TRUE (project.tracks[0].instrument.state.isEmpty()) << "instruments stay as stored";
    EXPECT_FALSE (project.tracks[0].fxChain[0].state.isEmpty()) << "inserts are captured";

    project.tracks[1].instrument.pluginId = gain.createIdentifierString(); // switched, not rebuilt yet
    engine->storePluginStatesInProject (project, true);
    const auto& captured = project.tracks[0].instrument;
    EXPECT_FALSE (captured.state.isEmpty());
    EXPECT_EQ (captured.statePluginId, id);
    EXPECT_EQ (captured.preset, "Velmora Test Synth");
    EXPECT_TRUE (captured.parameterState.empty()) << "a full opaque state needs no parameter values";
    EXPECT_FALSE (pluginStateAllowsParameterFallback (captured.state));
    EXPECT_TRUE (project.tracks[1].instrument.state.isEmpty()) << "a switched instrument keeps its stored values";

    // The captured state comes back on a fresh load.
    MusicProject reloaded = project;
    AudioEngine second (false);
    second.pluginHost = &host;
    second.pluginHostingEnabled = true;
    second.audioDeviceAboutToStart (&device);
    second.rebuildTrackProcessors (reloaded, true);
    float value = 0.0f;
    EXPECT_TRUE (second.withLoadedPlugin (reloaded, 0, -1, onInstance ([&] (juce::AudioPluginInstance& plugin)
    {
        value = plugin.getParameters()[0]->getValue();
        return juce::Result::ok();
    })).isEmpty());
    EXPECT_NEAR (value, 0.9f, 1.0e-4f);
}

TEST_F (RebuildEngineTest, MasterChainReusesUnchangedSlotsAndReportsInstruments)
{
    RebuildLog log;
    MusicProject project;
    FxSlot byPath, instrument, plain;
    byPath.pluginId = gain.fileOrIdentifier;
    instrument.pluginId = synth.createIdentifierString();
    plain.pluginId = gain.createIdentifierString();
    project.masterFxChain = { byPath, instrument, plain };
    start();

    engine->rebuildMasterEffects (project);
    auto& inserts = engine->getMasterInserts();
    EXPECT_EQ (project.masterFxChain[0].pluginId, gain.createIdentifierString()) << "a path becomes the identifier";
    EXPECT_NE (instanceOf (inserts.getInsertEffectPlugin (0)), nullptr);
    EXPECT_EQ (instanceOf (inserts.getInsertEffectPlugin (1)), nullptr);
    EXPECT_NE (instanceOf (inserts.getInsertEffectPlugin (2)), nullptr);
    EXPECT_TRUE (log.contains ("Master FX plugin not found (pluginId: " + synth.createIdentifierString() + ")."));

    engine->storeMasterEffectStates (project);
    EXPECT_FALSE (project.masterFxChain[0].state.isEmpty());
    auto* keep = instanceOf (inserts.getInsertEffectPlugin (0));
    auto* reload = instanceOf (inserts.getInsertEffectPlugin (2));

    // Slot 2's stored state changes (another gain value): only slot 2 loads again.
    EXPECT_TRUE (engine->withLoadedPlugin (project, -1, 2, onInstance ([] (juce::AudioPluginInstance& plugin)
    {
        plugin.getParameters()[0]->setValueNotifyingHost (0.25f);
        return juce::Result::ok();
    })).isEmpty());
    juce::MemoryBlock changed;
    inserts.captureInsertState (2, project.masterFxChain[2], changed);
    EXPECT_TRUE (engine->withLoadedPlugin (project, -1, 2, onInstance ([] (juce::AudioPluginInstance& plugin)
    {
        plugin.getParameters()[0]->setValueNotifyingHost (0.75f);
        return juce::Result::ok();
    })).isEmpty());
    project.masterFxChain[2].state = changed;

    log.clear();
    engine->rebuildMasterEffects (project);
    EXPECT_EQ (instanceOf (inserts.getInsertEffectPlugin (0)), keep);
    EXPECT_NE (instanceOf (inserts.getInsertEffectPlugin (2)), nullptr);
    EXPECT_TRUE (log.contains ("Project load FX ms: track=Master plugin=Velmora Test Gain reused=yes loadPlugin=0 prepareToPlay=0"));
    EXPECT_EQ (log.startingWith ("Project load FX ms: track=Master plugin=Velmora Test Gain id=").size(), 1);
    float value = 0.0f;
    EXPECT_TRUE (engine->withLoadedPlugin (project, -1, 2, onInstance ([&] (juce::AudioPluginInstance& plugin)
    {
        value = plugin.getParameters()[0]->getValue();
        return juce::Result::ok();
    })).isEmpty());
    EXPECT_NEAR (value, 0.25f, 1.0e-4f) << "the reloaded slot got its stored state";
    juce::ignoreUnused (reload);
}

// A song whose plug-in tracks carry no id, or one id for all, read from its file text: every
// track plays its own instance with its own stored state, on the first build and after the
// rebuilds of later edits.
TEST_F (RebuildEngineTest, TracksWithoutOwnIdsInTheFilePlayTheirOwnInstruments)
{
    const float gains[] = { 0.2f, 0.5f, 0.8f };
    MusicProject written;
    ASSERT_EQ (written.tracks.size(), 3u);
    useFixtureInstruments (written, false);
    for (size_t t = 0; t < 3; ++t)
    {
        auto& track = written.tracks[t];
        track.volume = 1.0f;
        track.pan = 0.0f;
        MidiClip clip;
        clip.id = "clip-" + juce::String ((int) t);
        clip.startTick = 0;
        clip.lengthTick = 4 * written.ppq;
        Note note;
        note.id = "note-" + juce::String ((int) t);
        note.pitch = 69;
        note.durationTick = 4 * written.ppq;
        note.velocity = 100;
        clip.notes.push_back (note);
        track.clips = { clip };
    }

    // The states: each instance's gain set while it runs, then kept in the song as a save keeps them.
    {
        AudioEngine capture (false);
        capture.pluginHost = &host;
        capture.pluginHostingEnabled = true;
        capture.audioDeviceAboutToStart (&device);
        capture.rebuildTrackProcessors (written, true);
        for (int t = 0; t < 3; ++t)
            ASSERT_TRUE (capture.withLoadedPlugin (written, t, -1, onInstance ([&] (juce::AudioPluginInstance& plugin)
            {
                for (auto* parameter : plugin.getParameters())
                    if (parameter->getName (32) == "Gain")
                        parameter->setValueNotifyingHost (gains[t]);
                return juce::Result::ok();
            })).isEmpty());
        capture.storePluginStatesInProject (written, true);
        capture.audioDeviceStopped();
    }
    for (auto& track : written.tracks)
    {
        ASSERT_TRUE (track.instrument.hasStateForCurrentPlugin());
        track.id = "stored-id";
    }

    const auto withSharedIds = written.toJsonText();
    const auto withoutIds = withSharedIds.replace ("{\"id\": \"stored-id\", ", "{");
    ASSERT_FALSE (withoutIds.contains ("stored-id"));

    start();
    for (const auto& text : { withoutIds, withSharedIds })
    {
        SCOPED_TRACE (text.contains ("stored-id") ? "one id for all" : "no ids");
        MusicProject project;
        ASSERT_TRUE (project.loadFromJsonText (text));
        ASSERT_EQ (project.tracks.size(), 3u);

        // Each track alone (the others muted): its level follows its own stored gain.
        const auto levels = [&]
        {
            std::vector<float> rms;
            for (size_t t = 0; t < 3; ++t)
            {
                auto playing = project;
                for (size_t o = 0; o < 3; ++o)
                    playing.tracks[o].muted = o != t;
                engine->applyProjectSettings (playing);
                transport.stop();
                transport.setPositionTicks (0);
                transport.play();
                const auto out = render (16);
                transport.stop();
                render (8);
                rms.push_back (out.getRMSLevel (0, 4 * block, 12 * block));
            }
            return rms;
        };
        const auto expectOwnLevels = [&] (const char* when)
        {
            SCOPED_TRACE (when);
            const auto rms = levels();
            ASSERT_GT (rms[0], 0.001f);
            EXPECT_NEAR (rms[1] / rms[0], gains[1] / gains[0], 0.05) << rms[0] << " " << rms[1];
            EXPECT_NEAR (rms[2] / rms[0], gains[2] / gains[0], 0.05) << rms[0] << " " << rms[2];
        };

        engine->rebuildTrackProcessors (project, true);
        ASSERT_EQ (engine->getNumTrackProcessors(), 3);
        std::set<juce::AudioProcessor*> instances;
        for (auto* plugin : instrumentsNow())
            instances.insert (plugin);
        EXPECT_EQ (instances.size(), 3u);
        EXPECT_EQ (instances.count (nullptr), 0u);
        expectOwnLevels ("first build");

        // An edit of the middle track (its sound) and a rebuild: running instances are taken over.
        project.tracks[1].instrument.pluginProgramIndex = 2;
        project.tracks[1].instrument.pluginProgramName = "Soft Pad";
        project.tracks[1].instrument.clearPluginState();
        engine->rebuildTrackProcessors (project, false);
        engine->rebuildTrackProcessors (project, false);
        const auto rms = levels();
        ASSERT_GT (rms[0], 0.001f);
        EXPECT_NEAR (rms[2] / rms[0], gains[2] / gains[0], 0.05) << "tracks 1 and 3 keep their instances: " << rms[0] << " " << rms[2];
        EXPECT_EQ (instanceOf (engine->getTrackProcessor (1)->getInstrumentPlugin())->getCurrentProgram(), 2) << "the edited track's sound";
        EXPECT_EQ (instanceOf (engine->getTrackProcessor (0)->getInstrumentPlugin())->getCurrentProgram(), 0);
        EXPECT_EQ (instanceOf (engine->getTrackProcessor (2)->getInstrumentPlugin())->getCurrentProgram(), 0);
    }
}

#endif

//==============================================================================
TEST (PluginStateParameterFallback, OpaqueStatesKeepNoParameterValues)
{
    juce::MemoryBlock emptyElement;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("empty"), emptyElement);

    juce::MemoryBlock opaque;
    for (int i = 0; i < 16; ++i)
        opaque.append (&i, 1);

    juce::MemoryBlock wrapperWithoutComponent, wrapperWithEmptyComponent, wrapperWithBadBase64;
    juce::XmlElement wrapper ("VST3PluginState");
    juce::AudioProcessor::copyXmlToBinary (wrapper, wrapperWithoutComponent);
    wrapper.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock().toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (wrapper, wrapperWithEmptyComponent);
    wrapper.getChildByName ("IComponent")->deleteAllChildElements();
    wrapper.getChildByName ("IComponent")->addTextElement ("!!not base64!!");
    juce::AudioProcessor::copyXmlToBinary (wrapper, wrapperWithBadBase64);

    const std::pair<const char*, std::pair<juce::MemoryBlock, bool>> cases[] = {
        { "empty block", { {}, true } },
        { "<empty/>", { emptyElement, true } },
        { "16 opaque bytes", { opaque, false } },
        { "VST3 wrapper without IComponent", { wrapperWithoutComponent, true } },
        { "VST3 wrapper with an empty IComponent", { wrapperWithEmptyComponent, true } },
        { "VST3 wrapper whose IComponent is no Base64", { wrapperWithBadBase64, false } },
    };
    for (const auto& [what, c] : cases)
        EXPECT_EQ (pluginStateAllowsParameterFallback (c.first), c.second) << what;
}

// Processors built for a loaded song get the pages of the rings their tracks write as they first
// sound (alignment line, loudness window, delay and reverb) before the audio thread needs them:
// the first 3 s of Play take no page faults in the callback. An engine plays the song once before,
// so that the code's own pages are mapped and the faults counted are those of the fresh engine.
TEST_F (RebuildEngineTest, RebuiltSongPlaysItsFirstSecondsWithoutPageFaults)
{
    auto song = clipDenseSong();
    const auto firstPlay = [&]
    {
        start();
        engine->setProject (song);
        engine->rebuildTrackProcessors (song, true);
        transport.setPositionTicks (0);
        transport.play();
        auto run = pullBlocksCountingPageFaults (*engine, (int) (3.0 * rate) / block, block);
        transport.stop();
        EXPECT_GT (run.peak, 0.01f);
        return run;
    };

    const auto warm = firstPlay();
    engine.reset();
    SetUp();
    const auto judged = firstPlay();
    if (! judged.counted)
        GTEST_SKIP() << "the system gives no page-fault count of the calling thread";
    EXPECT_EQ (judged.faults, 0) << "the first engine's Play took " << warm.faults << "; faults by block:" << judged.faultingBlocks;
}
