#include "EngineTestSupport.h"
#include "HostedCalls.h"

using namespace velmora::test;

// The engine with a real VST3 bundle of tests/fixtures/plugins that faults in its first block.

#ifdef VELMORA_FIXTURE_VST3_DIR
TEST_F (PullEngineTest, CrashingVst3InstrumentIsMutedAndReported)
{
    CapturingLogger log;
    const auto bundle = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Crash In Audio.vst3");
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
    ASSERT_NE (instance, nullptr) << error;
    auto* crashing = instance.get();

    MusicProject project;
    engine->setProject (project);
    auto processors = makeBuiltInProcessors (project);
    ASSERT_TRUE (processors[0]->setInstrumentPlugin (instance, true));
    processors[0]->instrumentPluginId = found[0]->createIdentifierString();
    auto* track = processors[0].get();
    engine->installTrackProcessors (std::move (processors));
    start();
    transport.play();

    render (2);
    EXPECT_TRUE (track->isInstrumentFaulted());
    EXPECT_EQ (instanceOf (track->getInstrumentPlugin()), nullptr);

    const juce::String line ("TrackProcessor: instrument crashed during processBlock - disabled.");
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    while (! log.contains (line) && juce::Time::getMillisecondCounterHiRes() - startMs < 2000.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_TRUE (log.contains (line));
    EXPECT_TRUE (track->getStatusMessage().startsWith ("The instrument crashed during playback"));

    EXPECT_GT (peakOf (render ((int) (1.5 * rate / block))), 0.01f) << "the other tracks keep playing";

    // Replacing the faulted instrument lets it go without destroying it.
    std::unique_ptr<juce::AudioPluginInstance> none;
    EXPECT_TRUE (track->setInstrumentPlugin (none, true));
    EXPECT_TRUE (log.contains ("TrackProcessor: keeping a faulted plug-in isolated instead of destroying it."));
    EXPECT_TRUE (track->getStatusMessage().isEmpty());
    juce::ignoreUnused (crashing);
}
#endif

#ifdef VELMORA_FAULT_AT_FIXTURE_VST3_DIR
// The fault-at fixture's call log: the lines of one instance, in order ("<pid> <instance> <call>").
static juce::StringArray callsOfInstance (const juce::File& log, const juce::String& instance)
{
    juce::StringArray calls;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", {});
        if (fields.size() >= 3 && fields[1] == instance)
            calls.add (line.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false));
    }
    return calls;
}

// An instance the engine hands to a callback (a chat tool, the inspector) that faults there, through
// one of the owner's members or a call of the callback's own: it is marked faulted, the track is
// muted, and no later call reaches it (the fixture logs every call into its code).
TEST_F (PullEngineTest, AFaultInALoadedPluginCallbackIsKeptAndNeverCalledAgain)
{
    const auto bundle = juce::File (VELMORA_FAULT_AT_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault At.vst3");
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);

    struct Road
    {
        const char* name;
        std::function<void (HostedPlugin&)> faultingCall;
    };
    const Road roads[] = {
        { "a guarded member", [] (HostedPlugin& plugin) { juce::MemoryBlock state; EXPECT_FALSE (plugin.readState (state)); } },
        { "a call of its own",
          [] (HostedPlugin& plugin)
          {
              juce::MemoryBlock state;
              EXPECT_FALSE (plugin.call ([&state] (auto& instance) { instance.getStateInformation (state); }));
          } },
    };

    const auto log = juce::File::getCurrentWorkingDirectory().getChildFile ("fault-at-callback-" + juce::String (::getpid()) + ".log");
    ::setenv ("VELMORA_FIXTURE_CALL_LOG", log.getFullPathName().toRawUTF8(), 1);
    ::setenv ("VELMORA_FIXTURE_FAULT_AT", "getStateSave", 1);
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        log.deleteFile();
        CapturingLogger logger;

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
        ASSERT_NE (instance, nullptr) << error;
        MusicProject project;
        project.tracks.resize (1);
        project.tracks[0].instrument.kind = "vst3";
        project.tracks[0].instrument.pluginId = found[0]->createIdentifierString();
        engine->setProject (project);
        auto processors = makeBuiltInProcessors (project);
        ASSERT_TRUE (processors[0]->setInstrumentPlugin (instance, true)) << "prepared, so that its state reads are a save's";
        processors[0]->instrumentPluginId = found[0]->createIdentifierString();
        auto* track = processors[0].get();
        engine->installTrackProcessors (std::move (processors));

        int ran = 0;
        const auto faulting = [&] (HostedPlugin& plugin)
        {
            ++ran;
            road.faultingCall (plugin);
            return juce::Result::ok();
        };
        EXPECT_EQ (engine->withLoadedPlugin (project, 0, -1, faulting),
                   "Assigned instrument is not ready. Read parameters after loading finishes.");
        EXPECT_EQ (ran, 1);
        EXPECT_TRUE (track->isInstrumentFaulted());
        EXPECT_EQ (track->getInstrumentPlugin(), nullptr);
        EXPECT_TRUE (logger.contains ("TrackProcessor: " + found[0]->name
                                      + " faulted while its parameters were read or written; it is kept and never called again."));

        // The next callbacks, a save's capture, a render and the track's removal: none reaches it.
        EXPECT_EQ (engine->withLoadedPlugin (project, 0, -1, faulting),
                   "Assigned instrument is not ready. Read parameters after loading finishes.");
        EXPECT_EQ (ran, 1) << "the next callback never gets the faulted instance";
        engine->storePluginStatesInProject (project, true);
        start();
        transport.play();
        render (4);
        transport.stop();
        engine->installTrackProcessors ({});
        engine->destroyRetiredProcessors (true);

        juce::String faultedInstance;
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.contains (" FAULT getStateSave"))
                faultedInstance = juce::StringArray::fromTokens (line, " ", {})[1];
        ASSERT_TRUE (faultedInstance.isNotEmpty()) << log.loadFileAsString();
        const auto calls = callsOfInstance (log, faultedInstance);
        ASSERT_FALSE (calls.isEmpty());
        EXPECT_TRUE (calls[calls.size() - 1].startsWith ("FAULT getStateSave")) << "calls after its fault:\n"
                                                                               << calls.joinIntoString ("\n");
        engine.reset();
        SetUp();
    }
    ::unsetenv ("VELMORA_FIXTURE_FAULT_AT");
    ::unsetenv ("VELMORA_FIXTURE_CALL_LOG");
    log.deleteFile();
}
#endif
