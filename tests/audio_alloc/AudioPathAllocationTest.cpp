// Counts allocations (malloc and friends, and the global operator new) made on the audio path of
// the track processor, the master chain and their building blocks.

#include "audio/LatencyDelayLine.h"
#include "audio/MasterEffectsChain.h"
#include "audio/TrackProcessor.h"

#include "../audio/AudioTestSupport.h"

#include <gtest/gtest.h>
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

using namespace velmora::test::allocation;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

struct Counting
{
    Counting() { allocations = 0; counting = true; }
    ~Counting() { counting = false; }
    long count() const { return allocations.load(); }
};

void loadAllEffects (TrackProcessor& processor)
{
    EqSettings eq;
    eq.eqEnabled = true;
    eq.midGainDb = 6.0f;
    processor.setEqSettings (eq);
    CompressorSettings comp;
    comp.enabled = true;
    comp.makeupGainDb = 2.0f;
    processor.setCompressorSettings (comp);
    DelaySettings delay;
    delay.enabled = true;
    processor.setDelaySettings (delay);
    ReverbSettings reverb;
    reverb.enabled = true;
    processor.setReverbSettings (reverb);
}
} // namespace

TEST (AudioPathAllocation, TrackProcessorBlocksAllocateNothing)
{
    TrackProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    loadAllEffects (processor);
    processor.audible = true;

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> inserts;
    auto insert = std::make_unique<velmora::test::TestPlugin> (2, 2);
    insert->body = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.applyGain (0.9f); };
    inserts.push_back (std::unique_ptr<juce::AudioPluginInstance> (insert.release()));
    processor.rebuildInsertEffects (std::move (inserts));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi, empty;
    midi.ensureSize (4096);
    for (int n = 0; n < 24; ++n) // more notes than voices: voice stealing included
        midi.addEvent (juce::MidiMessage::noteOn (1 + n % 3, 40 + n, 0.8f), n);

    // Warm-up block: first guarded call on this thread, lazily sized JUCE internals.
    processor.renderInstrument (buffer, midi);
    processor.processEffects (buffer);

    Counting counter;
    for (int block = 0; block < 50; ++block)
    {
        buffer.clear();
        processor.renderInstrument (buffer, block % 10 == 0 ? midi : empty);
        processor.processEffects (buffer);
        processor.clipLatencyLine.process (buffer, block * 7);
        processor.alignmentLatencyLine.process (buffer, 300 - block);
        processor.updateActivityMeter (0.5f, blockSize, rate);
        if (block == 20)
            processor.setActive (false);
        if (block == 35)
            processor.setActive (true);
        processor.applyActivityRamp (buffer);
        processor.getTotalLatency();
    }
    processor.setBuiltInProgram (128);
    for (int block = 0; block < 10; ++block)
    {
        buffer.clear();
        processor.renderInstrument (buffer, block == 0 ? midi : empty);
        processor.processEffects (buffer);
    }
    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (processor.rmsLevel, 0.0f);
}

TEST (AudioPathAllocation, CrashContainmentAllocatesNothing)
{
    std::atomic<bool> armed { false };
    auto plugin = std::make_unique<velmora::test::TestPlugin>();
    plugin->body = [&armed] (juce::AudioBuffer<float>&, juce::MidiBuffer&)
    {
        if (armed)
        {
            volatile int* volatile target = nullptr;
            *target = 1;
        }
    };
    std::unique_ptr<juce::AudioPluginInstance> instance (plugin.release());

    TrackProcessor processor;
    processor.usesBuiltInSynth = false;
    processor.prepareToPlay (rate, blockSize);
    processor.setInstrumentPlugin (instance, true);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    processor.renderInstrument (buffer, midi);

    armed = true;
    Counting counter;
    processor.renderInstrument (buffer, midi);
    processor.renderInstrument (buffer, midi);
    EXPECT_EQ (counter.count(), 0);
    EXPECT_TRUE (processor.isInstrumentFaulted());
}

TEST (AudioPathAllocation, MasterChainAndMetersAllocateNothing)
{
    MasterEffectsChain chain;
    chain.prepare (rate, blockSize, 2);
    MusicProject project;
    project.masterEq.eqEnabled = true;
    project.masterEq.lowGainDb = 4.0f;
    project.masterComp.enabled = true;
    project.masterComp.makeupGainDb = 3.0f;

    LoudnessMeter meter;
    meter.prepare (rate, blockSize, 2);

    juce::AudioBuffer<float> buffer (2, blockSize);
    chain.setEqSettings (project.masterEq); // handed over in the first counted block

    Counting counter;
    for (int block = 0; block < 40; ++block)
    {
        velmora::test::fillSine (buffer, 0, 220.0, rate, 0.7f, block * blockSize);
        velmora::test::fillSine (buffer, 1, 330.0, rate, 0.7f, block * blockSize);
        if (block == 10)
            project.masterVolume = 1.7f;
        if (block == 20)
            project.masterEq.highGainDb = -6.0f; // applied on the spot, in place
        chain.process (buffer, project);
        meter.process (buffer);
    }
    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (meter.getLoudnessLufs(), -20.0f);
}
