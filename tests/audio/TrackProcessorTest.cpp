#include "audio/TrackProcessor.h"
#include "HostedCalls.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using velmora::test::TestPlugin;

namespace
{
constexpr double processorRate = 48000.0;
constexpr int blockSize = 128;

void fillConstant (juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, buffer.getNumSamples());
}

std::unique_ptr<juce::AudioPluginInstance> asInstance (std::unique_ptr<TestPlugin> plugin)
{
    return std::unique_ptr<juce::AudioPluginInstance> (plugin.release());
}

// A test instrument that plays a constant and, once armed, writes through a null pointer.
std::unique_ptr<TestPlugin> makeCrashingInstrument (std::atomic<bool>& armed)
{
    auto plugin = std::make_unique<TestPlugin>();
    plugin->body = [&armed] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        fillConstant (buffer, 0.5f);
        if (armed)
        {
            volatile int* volatile target = nullptr;
            *target = 1;
        }
    };
    return plugin;
}

bool containsController (const std::vector<juce::MidiMessage>& messages, int channel, int controller, int value)
{
    for (const auto& m : messages)
        if (m.isController() && m.getChannel() == channel && m.getControllerNumber() == controller && m.getControllerValue() == value)
            return true;
    return false;
}

int countNoteOffs (const std::vector<juce::MidiMessage>& messages, int channel, int note)
{
    int n = 0;
    for (const auto& m : messages)
        if (m.isNoteOff() && m.getChannel() == channel && m.getNoteNumber() == note)
            ++n;
    return n;
}
} // namespace

TEST (TrackProcessor, BalancePanAndVolumeLimits)
{
    struct Case { float volume, pan, left, right; };
    const Case cases[] = {
        { 0.8f, 1.0f, 0.0f, 0.8f },
        { 0.8f, -1.0f, 0.8f, 0.0f },
        { 0.8f, 0.0f, 0.8f, 0.8f },  // no -3 dB centre
        { 1.0f, 0.5f, 0.5f, 1.0f },
        { 1.0f, -0.25f, 1.0f, 0.75f },
        { 3.0f, 0.0f, 2.0f, 2.0f },
        { -1.0f, 0.0f, 0.0f, 0.0f },
        { 1.0f, 5.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.volume) + " / " + juce::String (c.pan));
        TrackProcessor processor;
        processor.prepareToPlay (processorRate, blockSize);
        processor.volume = c.volume;
        processor.pan = c.pan;

        juce::AudioBuffer<float> buffer (2, blockSize);
        fillConstant (buffer, 1.0f);
        processor.processEffects (buffer); // first block after prepare: no ramp
        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), c.left);
            ASSERT_EQ (buffer.getSample (1, i), c.right);
        }
        EXPECT_EQ (processor.peakLevel, std::max (c.left, c.right));
    }
}

TEST (TrackProcessor, LaterVolumeChangesRampOverFiveMilliseconds)
{
    TrackProcessor processor;
    processor.prepareToPlay (processorRate, blockSize);
    processor.volume = 1.0f;

    juce::AudioBuffer<float> buffer (2, blockSize);
    fillConstant (buffer, 1.0f);
    processor.processEffects (buffer);

    processor.volume = 0.0f;
    std::vector<float> left;
    for (int block = 0; block < 3; ++block)
    {
        fillConstant (buffer, 1.0f);
        processor.processEffects (buffer);
        for (int i = 0; i < blockSize; ++i)
            left.push_back (buffer.getSample (0, i));
    }

    EXPECT_GT (left[0], 0.99f);
    EXPECT_GT (left[238], 0.0f);
    EXPECT_EQ (left[239], 0.0f); // 240 samples at 48 kHz
    EXPECT_EQ (left.back(), 0.0f);
}

TEST (TrackProcessor, CrashingInstrumentIsSilencedFlaggedAndNeverCalledAgain)
{
    std::atomic<bool> armed { false };
    std::atomic<bool> destroyed { false };
    auto plugin = makeCrashingInstrument (armed);
    auto* raw = plugin.get();
    raw->destroyed = &destroyed;

    auto processor = std::make_unique<TrackProcessor>();
    processor->usesBuiltInSynth = false;
    processor->prepareToPlay (processorRate, blockSize);
    auto instance = asInstance (std::move (plugin));
    ASSERT_TRUE (processor->setInstrumentPlugin (instance, true));
    EXPECT_EQ (raw->prepareCalls.load(), 1);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    buffer.clear();
    processor->renderInstrument (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 5), 0.5f);

    armed = true;
    buffer.clear();
    processor->renderInstrument (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, blockSize), 0.0f);
    EXPECT_TRUE (processor->isInstrumentFaulted());
    EXPECT_EQ (processor->faultFlags.load(), (juce::uint32) TrackProcessor::instrumentCrashedBit);
    EXPECT_EQ (instanceOf (processor->getInstrumentPlugin()), nullptr);
    const auto callsAtFault = raw->processCalls.load();

    for (int block = 0; block < 10; ++block)
    {
        buffer.clear();
        processor->renderInstrument (buffer, midi);
        processor->processEffects (buffer);
        EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    }
    processor->releaseResources();
    processor->prepareToPlay (processorRate, blockSize);
    EXPECT_EQ (raw->processCalls.load(), callsAtFault);
    EXPECT_EQ (raw->releaseCalls.load(), 0);
    EXPECT_EQ (raw->prepareCalls.load(), 1);

    EXPECT_EQ (processor->takeFaultFlags(), (juce::uint32) TrackProcessor::instrumentCrashedBit);
    EXPECT_EQ (processor->faultFlags.load(), 0u);

    // Destroying the processor does not call into the faulted instance either.
    processor.reset();
    EXPECT_FALSE (destroyed.load());
}

TEST (TrackProcessor, FaultedInstrumentFallsBackToTheBuiltInSynthAndReplacingItClearsTheFault)
{
    std::atomic<bool> armed { true };
    TrackProcessor processor;
    processor.prepareToPlay (processorRate, blockSize);
    auto instance = asInstance (makeCrashingInstrument (armed));
    auto* raw = static_cast<TestPlugin*> (instance.get());
    processor.setInstrumentPlugin (instance, true);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    processor.renderInstrument (buffer, midi);
    ASSERT_TRUE (processor.isInstrumentFaulted());

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    buffer.clear();
    processor.renderInstrument (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, blockSize), 0.0f); // the built-in synth plays
    EXPECT_EQ (raw->processCalls.load(), 1);

    // Replacing the faulted instrument lets the old one go without calling it and clears the fault.
    auto replacement = asInstance (std::make_unique<TestPlugin>());
    EXPECT_TRUE (processor.setInstrumentPlugin (replacement, true));
    EXPECT_FALSE (processor.isInstrumentFaulted());
    EXPECT_NE (instanceOf (processor.getInstrumentPlugin()), nullptr);
    EXPECT_EQ (raw->releaseCalls.load(), 0);
    EXPECT_TRUE (processor.takeReleasedPlugins().empty()); // not parked for destruction either

    std::unique_ptr<juce::AudioPluginInstance> none;
    EXPECT_TRUE (processor.setInstrumentPlugin (none, true));
    EXPECT_EQ (instanceOf (processor.getInstrumentPlugin()), nullptr);
    EXPECT_EQ (processor.takeReleasedPlugins().size(), 1u); // the healthy one waits for the engine
}

TEST (TrackProcessor, CrashingInsertIsDisabledAndTheBlockKeepsEarlierStages)
{
    std::atomic<bool> armed { false };
    auto insert = makeCrashingInstrument (armed); // writes 0.5 while healthy
    auto* raw = insert.get();
    auto gain = std::make_unique<TestPlugin> (2, 2);
    gain->body = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.applyGain (2.0f); };
    auto* rawGain = gain.get();

    TrackProcessor processor;
    processor.prepareToPlay (processorRate, blockSize);
    processor.volume = 1.0f;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    plugins.push_back (asInstance (std::move (insert)));
    plugins.push_back (asInstance (std::move (gain)));
    processor.rebuildInsertEffects (std::move (plugins));
    ASSERT_EQ (processor.getNumInsertEffects(), 2);

    juce::AudioBuffer<float> buffer (2, blockSize);
    fillConstant (buffer, 0.25f);
    processor.processEffects (buffer);
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f); // 0.5 from the first insert, doubled by the second

    armed = true;
    fillConstant (buffer, 0.25f);
    processor.processEffects (buffer);
    EXPECT_TRUE (processor.isInsertEffectFaulted (0));
    EXPECT_TRUE (processor.isInsertEffectDisabled (0));
    EXPECT_EQ (processor.faultFlags.load(), (juce::uint32) TrackProcessor::insertCrashedBit);
    EXPECT_TRUE (processor.hasUnavailableInsert());

    const auto calls = raw->processCalls.load();
    fillConstant (buffer, 0.25f);
    processor.processEffects (buffer);
    EXPECT_EQ (raw->processCalls.load(), calls);
    EXPECT_EQ (buffer.getSample (1, 7), 0.5f); // skipped slot; the next insert still runs
    EXPECT_EQ (rawGain->processCalls.load(), 3);

    // Rebuilding lets the faulted instance go without calling it; the healthy one is parked.
    processor.clearInsertEffects();
    EXPECT_EQ (raw->releaseCalls.load(), 0);
    EXPECT_EQ (rawGain->releaseCalls.load(), 1);
    EXPECT_EQ (processor.takeReleasedPlugins().size(), 1u);
}

TEST (TrackProcessor, PluginsNeedingMoreThanTwoChannelsAreRefused)
{
    TrackProcessor processor;
    processor.prepareToPlay (processorRate, blockSize);

    auto wide = std::make_unique<TestPlugin> (6, 0);
    wide->fixedLayout = true;
    auto instrument = asInstance (std::move (wide));
    EXPECT_FALSE (processor.setInstrumentPlugin (instrument, true));
    EXPECT_EQ (instanceOf (processor.getInstrumentPlugin()), nullptr);
    EXPECT_EQ (processor.takeReleasedPlugins().size(), 1u);

    auto wideInsert = std::make_unique<TestPlugin> (6, 6);
    wideInsert->fixedLayout = true;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    plugins.push_back (asInstance (std::move (wideInsert)));
    processor.rebuildInsertEffects (std::move (plugins));
    EXPECT_EQ (processor.getNumInsertEffects(), 1);
    EXPECT_TRUE (processor.isInsertEffectDisabled (0));
    EXPECT_EQ (processor.getInsertEffectError (0), "Needs more than two channels");

    // A plug-in that accepts a stereo layout is configured and kept.
    auto flexible = asInstance (std::make_unique<TestPlugin> (6, 0));
    EXPECT_TRUE (processor.setInstrumentPlugin (flexible, true));
    EXPECT_EQ (instanceOf (processor.getInstrumentPlugin())->getTotalNumOutputChannels(), 2);
}

TEST (TrackProcessor, HidingReleasesHeldNotesThenResetsOnceAfterTheFade)
{
    auto plugin = std::make_unique<TestPlugin>();
    plugin->body = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { fillConstant (buffer, 1.0f); };
    auto* raw = plugin.get();

    TrackProcessor processor;
    processor.prepareToPlay (processorRate, blockSize);
    auto instance = asInstance (std::move (plugin));
    processor.setInstrumentPlugin (instance, true);
    processor.audible = true;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    midi.addEvent (juce::MidiMessage::noteOn (3, 64, 1.0f), 10);
    midi.addEvent (juce::MidiMessage::noteOn (3, 67, 1.0f), 11);
    midi.addEvent (juce::MidiMessage::noteOff (3, 67), 12);
    processor.renderInstrument (buffer, midi);
    raw->received.clear();

    processor.setActive (false);
    EXPECT_EQ (processor.pendingNoteRelease.load(), 1);
    EXPECT_GE (processor.getTailSamples(), (int) (2 * processorRate));
    EXPECT_TRUE (processor.isAudibleWhenDeactivated());

    midi.clear();
    buffer.clear();
    processor.renderInstrument (buffer, midi);
    const auto soft = raw->received;
    EXPECT_EQ (countNoteOffs (soft, 1, 60), 1);
    EXPECT_EQ (countNoteOffs (soft, 3, 64), 1);
    EXPECT_EQ (countNoteOffs (soft, 3, 67), 0);
    EXPECT_TRUE (containsController (soft, 1, 64, 0));
    EXPECT_TRUE (containsController (soft, 3, 123, 0));
    EXPECT_FALSE (containsController (soft, 2, 123, 0)); // channel 2 never used
    EXPECT_FALSE (containsController (soft, 1, 120, 0)); // no all-sound-off in a soft release

    // The fade: 5 ms to silence, then one hard reset.
    std::vector<float> faded;
    for (int block = 0; block < 3; ++block)
    {
        fillConstant (buffer, 1.0f);
        processor.applyActivityRamp (buffer);
        for (int i = 0; i < blockSize; ++i)
            faded.push_back (buffer.getSample (0, i));
    }
    EXPECT_GT (faded[238], 0.0f);
    EXPECT_EQ (faded[239], 0.0f);
    EXPECT_EQ (faded.back(), 0.0f);
    EXPECT_TRUE (processor.isSilenced());
    EXPECT_EQ (processor.pendingNoteRelease.load(), 2);

    raw->received.clear();
    processor.renderInstrument (buffer, midi);
    const auto hard = raw->received;
    EXPECT_EQ ((int) hard.size(), 48);
    for (int channel = 1; channel <= 16; ++channel)
    {
        EXPECT_TRUE (containsController (hard, channel, 64, 0));
        EXPECT_TRUE (containsController (hard, channel, 123, 0));
        EXPECT_TRUE (containsController (hard, channel, 120, 0));
    }

    // Only once.
    fillConstant (buffer, 1.0f);
    processor.applyActivityRamp (buffer);
    EXPECT_EQ (processor.pendingNoteRelease.load(), 0);

    // Showing again fades in and ends the tail.
    processor.setActive (true);
    EXPECT_EQ (processor.getTailSamples(), 0);
    fillConstant (buffer, 1.0f);
    processor.applyActivityRamp (buffer);
    EXPECT_GT (buffer.getSample (0, 0), 0.0f);
    EXPECT_LT (buffer.getSample (0, 0), 0.01f);
}

TEST (TrackProcessor, HardReleaseIsNeverWeakenedAndLatencyIsSummed)
{
    TrackProcessor processor;
    processor.requestNoteRelease (true);
    processor.requestNoteRelease (false);
    EXPECT_EQ (processor.pendingNoteRelease.load(), 2);

    processor.prepareToPlay (processorRate, blockSize);
    auto instrument = std::make_unique<TestPlugin>();
    instrument->setLatencySamples (100);
    auto instance = asInstance (std::move (instrument));
    processor.setInstrumentPlugin (instance, true);

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (const auto latency : { 30, 40, 50 })
    {
        auto p = std::make_unique<TestPlugin> (2, 2);
        p->setLatencySamples (latency);
        plugins.push_back (asInstance (std::move (p)));
    }
    processor.rebuildInsertEffects (std::move (plugins), { false, true, false });
    EXPECT_EQ (processor.getInstrumentLatency(), 100);
    EXPECT_EQ (processor.getTotalLatency(), 180); // the bypassed slot does not count
}

TEST (TrackProcessor, ActivityMeterDecaysByHalfEvery250ms)
{
    TrackProcessor processor;
    EXPECT_FLOAT_EQ (processor.updateActivityMeter (2.0f, 128, processorRate), 0.35f * 2.0f);
    EXPECT_FLOAT_EQ (processor.activityLevel, 0.7f);
    processor.updateActivityMeter (0.0f, 12000, processorRate);
    EXPECT_NEAR (processor.activityLevel, 0.35f, 1e-6f);
    processor.updateActivityMeter (0.0f, 48000 * 10, processorRate);
    EXPECT_EQ (processor.activityLevel, 0.0f);
    EXPECT_FLOAT_EQ (processor.peakLevel, 0.7f);
}

namespace
{
// Blocks inside prepareToPlay until released, so that the processor's prepareToPlay holds the
// lock it prepares this plug-in under (the instrument lock or the insert lock).
struct BlockingPrepare
{
    std::atomic<bool> entered { false };
    std::atomic<bool> release { false };

    void attach (TestPlugin& plugin)
    {
        plugin.onPrepare = [this]
        {
            entered = true;
            while (! release)
                std::this_thread::yield();
        };
    }

    void waitUntilEntered() const
    {
        while (! entered)
            std::this_thread::yield();
    }
};
} // namespace

TEST (TrackProcessor, BusyInstrumentLockCostsOneSilentBlockAndKeepsTheReleasePending)
{
    auto plugin = std::make_unique<TestPlugin>();
    plugin->body = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { fillConstant (buffer, 1.0f); };
    auto* raw = plugin.get();

    TrackProcessor processor;
    processor.prepareToPlay (processorRate, blockSize);
    auto instance = asInstance (std::move (plugin));
    processor.setInstrumentPlugin (instance, true);
    processor.requestNoteRelease (true);

    BlockingPrepare blocker;
    blocker.attach (*raw);
    std::thread messageThread ([&processor] { processor.prepareToPlay (processorRate, blockSize); });
    blocker.waitUntilEntered();

    juce::AudioBuffer<float> buffer (2, blockSize);
    fillConstant (buffer, 0.3f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    processor.renderInstrument (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (raw->processCalls.load(), 0);
    EXPECT_EQ (processor.pendingNoteRelease.load(), 2);

    blocker.release = true;
    messageThread.join();

    midi.clear();
    processor.renderInstrument (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ ((int) raw->received.size(), 48); // the hard reset arrives with the next block
    EXPECT_EQ (processor.pendingNoteRelease.load(), 0);
}

TEST (TrackProcessor, BusyInsertLockSkipsInsertsAndMetersForTheBlock)
{
    auto insert = std::make_unique<TestPlugin> (2, 2);
    insert->body = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.applyGain (0.5f); };
    auto* raw = insert.get();

    TrackProcessor processor;
    processor.prepareToPlay (processorRate, blockSize);
    processor.volume = 1.0f;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    plugins.push_back (asInstance (std::move (insert)));
    processor.rebuildInsertEffects (std::move (plugins));

    juce::AudioBuffer<float> buffer (2, blockSize);
    fillConstant (buffer, 0.8f);
    processor.processEffects (buffer);
    EXPECT_EQ (buffer.getSample (0, 0), 0.4f);
    const float rmsBefore = processor.rmsLevel;
    const auto loudnessBefore = processor.loudnessMeter.getLoudnessLufs();

    BlockingPrepare blocker;
    blocker.attach (*raw);
    std::thread messageThread ([&processor] { processor.prepareToPlay (processorRate, blockSize); });
    blocker.waitUntilEntered();

    fillConstant (buffer, 0.2f);
    processor.processEffects (buffer);
    EXPECT_EQ (buffer.getSample (1, 3), 0.2f); // no insert this block
    EXPECT_EQ (processor.rmsLevel, rmsBefore);
    EXPECT_EQ (processor.loudnessMeter.getLoudnessLufs(), loudnessBefore);
    EXPECT_EQ (raw->processCalls.load(), 1);

    blocker.release = true;
    messageThread.join();
}

TEST (TrackProcessor, FailedIsolatedInstrumentIsMutedWithItsOwnFlag)
{
    struct FailingRuntime final : PluginRuntime
    {
        std::atomic<bool> failed { false };
        bool hasFailed (PluginIdentity) const noexcept override { return failed; }
        juce::String describeFailure (PluginIdentity) const override { return "Plugin worker exited (code 9)."; }
        bool configureStereoBusLayout (juce::AudioProcessor& p) const override { return PluginRuntime::inProcess().configureStereoBusLayout (p); }
    };

    FailingRuntime runtime;
    auto plugin = std::make_unique<TestPlugin>();
    plugin->body = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { fillConstant (buffer, 1.0f); };
    auto* raw = plugin.get();

    TrackProcessor processor (runtime);
    processor.usesBuiltInSynth = false;
    processor.prepareToPlay (processorRate, blockSize);
    auto instance = asInstance (std::move (plugin));
    ASSERT_TRUE (processor.setInstrumentPlugin (instance, true));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    processor.renderInstrument (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);

    runtime.failed = true;
    processor.renderInstrument (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (processor.takeFaultFlags(), (juce::uint32) TrackProcessor::isolatedFailedBit);
    processor.renderInstrument (buffer, midi);
    EXPECT_EQ (raw->processCalls.load(), 2);

    // A plug-in whose worker has already failed while preparing is refused.
    auto second = asInstance (std::make_unique<TestPlugin>());
    EXPECT_FALSE (processor.setInstrumentPlugin (second, true));
    EXPECT_EQ (instanceOf (processor.getInstrumentPlugin()), nullptr);
}
