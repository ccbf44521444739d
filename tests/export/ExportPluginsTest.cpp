#include "ExportTestSupport.h"
#include "HostedCalls.h"

#include "audio/TrackProcessor.h"
#include "export/ExportPluginLifecycle.h"

#include <atomic>

namespace velmora::test
{
namespace
{
// Runs fn on a thread of its own while the test's message loop keeps dispatching.
class Caller final : public juce::Thread
{
public:
    explicit Caller (std::function<void()> body) : juce::Thread ("export caller"), fn (std::move (body)) {}
    void run() override
    {
        fn();
        finished = true;
    }

    std::function<void()> fn;
    std::atomic<bool> finished { false };
};

struct Counted
{
    explicit Counted (int v) : value (v) {}
    int value;
};
} // namespace

TEST (ExportPluginLifecycleTest, MessageThreadRunsAtOnceOtherThreadsWaitOrAbandon)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    // On the message thread: created at once, no message loop needed.
    auto direct = ExportPluginLifecycle::prepare<Counted> ([] { return std::make_unique<Counted> (1); });
    ASSERT_NE (direct, nullptr);
    EXPECT_EQ (direct->value, 1);

    // From a worker: runs on the message thread while the caller waits.
    std::atomic<bool> ranOnMessageThread { false };
    std::unique_ptr<Counted> fromWorker;
    Caller worker ([&]
    {
        fromWorker = ExportPluginLifecycle::prepare<Counted> ([&]
        {
            ranOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            return std::make_unique<Counted> (2);
        });
    });
    worker.startThread();
    for (int i = 0; i < 500 && ! worker.finished; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (worker.finished);
    worker.stopThread (1000);
    ASSERT_NE (fromWorker, nullptr);
    EXPECT_EQ (fromWorker->value, 2);
    EXPECT_TRUE (ranOnMessageThread);

    // A worker asked to exit while its job is still queued gives up at once; the job never runs.
    std::atomic<int> runs { 0 };
    std::unique_ptr<Counted> abandoned = std::make_unique<Counted> (0);
    Caller leaving ([&]
    {
        abandoned = ExportPluginLifecycle::prepare<Counted> ([&]
        {
            ++runs;
            return std::make_unique<Counted> (3);
        });
    });
    leaving.startThread();
    juce::Thread::sleep (50); // queued: this thread does not dispatch
    const auto asked = juce::Time::getMillisecondCounterHiRes();
    leaving.signalThreadShouldExit();
    ASSERT_TRUE (leaving.waitForThreadToExit (2000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - asked, 500.0);
    EXPECT_EQ (abandoned, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (runs.load(), 0);

    // A creation that throws on the message thread gives an empty result and a log line.
    LogCapture log;
    std::unique_ptr<Counted> thrown = std::make_unique<Counted> (0);
    Caller throwing ([&]
    {
        thrown = ExportPluginLifecycle::prepare<Counted> ([]() -> std::unique_ptr<Counted> { throw std::runtime_error ("boom"); });
    });
    throwing.startThread();
    for (int i = 0; i < 500 && ! throwing.finished; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    throwing.stopThread (1000);
    EXPECT_EQ (thrown, nullptr);
    EXPECT_TRUE (log.contains ("Export plugin preparation failed."));
}

TEST_F (ExportPluginTest, InsertEffectWarnings)
{
    // Known but not loadable: a description whose bundle is gone.
    auto broken = gain;
    broken.name = "Gone Gain";
    broken.fileOrIdentifier = appData().getChildFile ("Gone Gain.vst3").getFullPathName();
    broken.uniqueId = broken.deprecatedUid = 4242;
    host.knownPlugins.addType (broken);

    struct Case { const char* what; FxSlot slot; int warnings; };
    FxSlot unknown;
    unknown.pluginId = "VST3-Nowhere-1-2";
    FxSlot bypassedMissing = unknown;
    bypassedMissing.bypass = true;
    FxSlot instrumentAsEffect = slotFor (synth);
    const Case cases[] = {
        { "unknown id", unknown, 1 },
        { "known, fails to load", slotFor (broken), 2 },
        { "bypassed and missing", bypassedMissing, 0 },
        { "an instrument", instrumentAsEffect, 1 },
        { "loads", slotFor (gain), 0 },
    };

    for (const auto& c : cases)
    {
        Track track;
        track.name = "T";
        track.fxChain = { c.slot };
        juce::StringArray warnings;
        const auto plugins = createExportInsertEffects (track, &host, 48000.0, 512, warnings);
        ASSERT_EQ (plugins.size(), 1u);
        EXPECT_EQ (warnings.size(), c.warnings) << c.what << ": " << warnings.joinIntoString ("|");
        EXPECT_EQ (plugins[0] != nullptr, c.warnings == 0 && ! c.slot.bypass) << c.what;
        if (c.warnings > 0)
            EXPECT_EQ (warnings[warnings.size() - 1],
                       "Skipped FX '" + (c.slot.pluginName.isNotEmpty() ? c.slot.pluginName : c.slot.pluginId)
                           + "': plugin is not available.") << c.what;
    }

    Track none;
    none.fxChain = { unknown };
    juce::StringArray warnings;
    createExportInsertEffects (none, nullptr, 48000.0, 512, warnings);
    EXPECT_EQ (warnings.size(), 1);
}

TEST_F (ExportPluginTest, InstrumentsAreOwnOrNone)
{
    const auto failure = instrumentFailureMessage ("Lead");
    EXPECT_EQ (failure, "Instrument plugin failed during export for track 'Lead'; export was stopped without substituting another instrument.");

    Track track;
    track.name = "Lead";
    useSynth (track);
    juce::StringArray warnings;

    // No saved state, program 5: selected before rendering.
    track.instrument.pluginProgramIndex = 5;
    auto instance = createExportInstrument (track, &host, 48000.0, 512, warnings);
    ASSERT_NE (instance, nullptr) << warnings.joinIntoString ("|");
    EXPECT_TRUE (warnings.isEmpty());
    int program = -1;
    bool offline = false;
    ASSERT_TRUE (instance->getCurrentProgram (program));
    EXPECT_EQ (program, 5);
    ASSERT_TRUE (instance->call ([&offline] (auto& plugin) { offline = plugin.isNonRealtime(); }));
    EXPECT_TRUE (offline);

    // A state of the same plug-in is restored.
    juce::MemoryBlock state;
    ASSERT_TRUE (instance->call ([] (auto& plugin) { plugin.setCurrentProgram (7); }));
    ASSERT_TRUE (instance->readState (state));
    track.instrument.state = state;
    track.instrument.statePluginId = track.instrument.pluginId;
    track.instrument.pluginProgramIndex = 2;
    instance = createExportInstrument (track, &host, 48000.0, 512, warnings);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->getCurrentProgram (program));
    EXPECT_EQ (program, 7);

    // Failures: a state of another plug-in, VST2 kinds and ids, unknown ids, no host.
    // The synth's bundle copied outside the plug-in folders (named by its path, as a song from
    // another machine names it), and a scanned one whose file is gone.
    const auto bundle = juce::File (synth.fileOrIdentifier);
    const auto outside = appData().getChildFile ("elsewhere").getChildFile (bundle.getFileName());
    ASSERT_TRUE (bundle.copyDirectoryTo (outside));
    auto goneSynth = synth;
    goneSynth.fileOrIdentifier = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Gone Synth.vst3").getFullPathName();
    host.knownPlugins.addType (goneSynth);

    // Failures: a state of another plug-in, VST2 kinds and ids; an instrument that is not found, also
    // with no host (the export worker of an editor that knows no plug-in).
    const auto notFound = instrumentNotFoundMessage ("Lead");
    EXPECT_EQ (notFound, "Instrument plugin not found for track 'Lead'; it is not installed in a plug-in folder. "
                         "The export was stopped without substituting another instrument.");
    struct Case { const char* what; std::function<void (MusicInstrument&)> change; PluginHost* host; juce::String warning; };
    const Case cases[] = {
        { "state of another plug-in", [] (MusicInstrument& i) { i.statePluginId = "VST3-Other-1-2"; }, &host, failure },
        { "vst kind", [] (MusicInstrument& i) { i.kind = "vst"; }, &host, failure },
        { "no host", [] (MusicInstrument&) {}, nullptr, notFound },
        { "dll id", [] (MusicInstrument& i) { i.pluginId = "C:\\Plugins\\Synth.dll"; }, &host, failure },
        { "unknown id", [] (MusicInstrument& i) { i.pluginId = "VST3-Nothing-1-2"; }, &host, notFound },
        { "outside the plug-in folders", [&] (MusicInstrument& i) { i.pluginId = outside.getFullPathName(); }, &host, notFound },
        { "file gone", [&] (MusicInstrument& i) { i.pluginId = goneSynth.createIdentifierString(); }, &host, notFound },
    };
    for (const auto& c : cases)
    {
        auto changed = track;
        c.change (changed.instrument);
        juce::StringArray caseWarnings;
        EXPECT_EQ (createExportInstrument (changed, c.host, 48000.0, 512, caseWarnings), nullptr) << c.what;
        EXPECT_EQ (caseWarnings.joinIntoString ("|"), c.warning) << c.what;
    }

    // Built-in instruments get no plug-in and no warning.
    Track builtIn;
    juce::StringArray none;
    EXPECT_EQ (createExportInstrument (builtIn, &host, 48000.0, 512, none), nullptr);
    EXPECT_TRUE (none.isEmpty());
    juce::PluginDescription description;
    EXPECT_TRUE (isInstrumentAvailableForExport (builtIn, nullptr, description));
}

TEST_F (ExportPluginTest, TrackProcessorCarriesTrackSettings)
{
    Track track;
    track.volume = 0.4f;
    track.pan = -0.5f;
    track.fxChain = { slotFor (gain), slotFor (latency) };
    track.fxChain[0].bypass = true;
    juce::StringArray warnings;
    auto processor = createExportTrackProcessor (track, &host, 48000.0, 256, warnings);
    ASSERT_NE (processor, nullptr);
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("|");
    EXPECT_TRUE (processor->isPrepared());
    EXPECT_TRUE (processor->usesBuiltInSynth);
    EXPECT_FLOAT_EQ (processor->volume.load(), 0.4f);
    EXPECT_FLOAT_EQ (processor->pan.load(), -0.5f);
    EXPECT_EQ (processor->getNumInsertEffects(), 2);
    EXPECT_EQ (instanceOf (processor->getInsertEffectPlugin (0)), nullptr);
    EXPECT_TRUE (processor->isInsertEffectBypassed (0));
    EXPECT_EQ (processor->getTotalLatency(), 512);
    EXPECT_FALSE (processor->hasUnavailableInsert());
}

// Saved effect states that would crash or stall JUCE's XML parser (binary XML nested 100,000 deep,
// an instruction followed by text before the root) are refused on both export roads: the track's
// insert slot is switched off with its error, the master effect is not made; a plain state of the
// same plug-in restores on both.
TEST_F (ExportPluginTest, HostileEffectStatesAreRefusedOnBothExportRoads)
{
    juce::String deep;
    for (int level = 0; level < 100000; ++level)
        deep << "<a>";
    const auto binaryXml = [] (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    juce::String error;
    auto reference = takeInstance (host.loadPlugin (gain, 48000.0, 512, error));
    ASSERT_NE (reference, nullptr) << error;
    juce::MemoryBlock plain;
    reference->getStateInformation (plain);

    const auto slotWith = [this] (const juce::MemoryBlock& state)
    {
        auto slot = slotFor (gain);
        slot.state = state;
        return slot;
    };
    const std::vector<FxSlot> slots { slotWith (binaryXml (deep)), slotWith (binaryXml ("<?pi x?>text<VST3PluginState/>")),
                                      slotWith (plain) };

    Track track;
    track.fxChain = slots;
    juce::StringArray warnings;
    auto processor = createExportTrackProcessor (track, &host, 48000.0, 512, warnings);
    ASSERT_NE (processor, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (processor->isInsertEffectDisabled (i), i < 2) << i;
        EXPECT_EQ (processor->getInsertEffectError (i), i < 2 ? "Saved settings could not be applied" : "") << i;
    }
    EXPECT_TRUE (processor->hasUnavailableInsert());

    AudioExportSettings settings;
    settings.sampleRate = 48000.0;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        juce::String masterError;
        const auto master = createExportMasterEffect (host, gain, settings, 512, masterError, slots[i]);
        EXPECT_EQ (master != nullptr, i == 2) << i;
        EXPECT_EQ (masterError, i < 2 ? "The effect's saved settings could not be applied." : "") << i;
    }
}

TEST_F (ExportPluginTest, WarmUpRunsForItsDurationAndStopsOnCancel)
{
    Track track;
    useSynth (track);
    juce::StringArray warnings;
    auto instrument = createExportInstrument (track, &host, 48000.0, 512, warnings);
    ASSERT_NE (instrument, nullptr);

    auto settings = exportSettings();
    setInstrumentWarmUpMilliseconds (120.0);
    auto start = juce::Time::getMillisecondCounterHiRes();
    auto result = warmUpInstrumentPlugins ({ nullptr, instrument.get() }, 512, settings);
    ASSERT_NE (result, nullptr);
    EXPECT_TRUE (*result);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 120.0);

    std::atomic<bool> cancel { true };
    settings.cancelFlag = &cancel;
    setInstrumentWarmUpMilliseconds (5000.0);
    start = juce::Time::getMillisecondCounterHiRes();
    result = warmUpInstrumentPlugins ({ instrument.get() }, 512, settings);
    ASSERT_NE (result, nullptr);
    EXPECT_FALSE (*result);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
}
} // namespace velmora::test
