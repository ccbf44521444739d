#include "audio/TrackProcessor.h"

#include "audio/PluginStateFallback.h"
#include "audio/PresentSamples.h"
#include "audio/SilentBlock.h"
#include "audio/TrackMidiMessages.h"
#include "plugins/PluginFaultGuards.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginStateVerdicts.h"
#include "plugins/Vst3ParameterFlags.h"

#include "core/Localisation.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int numVoices = 16;
constexpr int instrumentMidiBytes = 65536;

// The error of an insert whose saved state the host's safe restore refused.
const char* const savedSettingsFailedError = "Saved settings could not be applied";

const juce::String keepFaultedLine { "TrackProcessor: keeping a faulted plug-in isolated instead of destroying it." };

// A plug-in that crashed may crash again in any call, its destructor included: marked faulted, its
// owner keeps it (and its module) alive, unreferenced, until the process ends.
void abandon (HostedPlugin& plugin) noexcept
{
    plugin.markFaulted();
    [[maybe_unused]] auto gone = std::move (plugin);
}

// The error of an insert whose preparation faulted.
const char* const faultWhilePreparingError = "Access violation during FX preparation";

// releaseResources of a plug-in leaving service or resting; false only when it faulted (it is then
// never called again).
bool releaseGuarded (HostedPlugin& plugin) noexcept
{
    try
    {
        return plugin.release();
    }
    catch (...)
    {
        return ! plugin.isFaulted();
    }
}
} // namespace

TrackProcessor::TrackProcessor (const PluginRuntime& pluginRuntime)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      runtime (pluginRuntime)
{
    for (int channel = 1; channel <= 16; ++channel)
    {
        releaseMessages.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
        releaseMessages.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
        releaseMessages.addEvent (juce::MidiMessage::allSoundOff (channel), 0);
    }

    reserveMidiBuffers();

    builtInSynth.clearVoices();
    builtInSynth.clearSounds();
    for (int i = 0; i < numVoices; ++i)
        builtInSynth.addVoice (new BuiltInTrackSynthVoice());
    builtInSynth.addSound (new BuiltInTrackSynthSound());
}

TrackProcessor::~TrackProcessor()
{
    // Faulted plug-ins are never called again, not even their destructors; the others' destructors
    // are plug-in code too and run under the guard.
    takePluginsToDestroy();

    for (auto& slot : inserts)
        abandon (slot.plugin);
    abandon (instrument);
}

std::vector<HostedPlugin> TrackProcessor::takePluginsToDestroy()
{
    auto plugins = std::exchange (releasedPlugins, {});
    {
        const juce::ScopedLock lock (insertLock);
        for (auto& slot : inserts)
            if (slot.plugin != nullptr && ! slot.faulted)
                plugins.push_back (std::move (slot.plugin));
    }
    {
        const juce::ScopedLock lock (instrumentLock);
        if (instrument != nullptr && ! instrumentFaulted)
            plugins.push_back (std::move (instrument));
    }
    return plugins;
}

//==============================================================================
void TrackProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    FaultGuard::install();

    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    currentBlockSize = juce::jmax (1, maximumBlockSize);
    const auto rampLength = GainRamp::lengthForRate (currentSampleRate);

    activityRamp.rampLength = rampLength;
    activityRamp.snapTo (active ? 1.0f : 0.0f);
    audibleRamp.rampLength = rampLength;
    audibleRampPrimed = false;
    tailSamples = 0;

    const auto maxLatency = (int) (2.0 * currentSampleRate);
    clipLatencyLine.prepare (2, maxLatency);
    alignmentLatencyLine.prepare (2, maxLatency);

    leftGainRamp.rampLength = rampLength;
    leftGainRamp.snapTo (leftGainRamp.target);
    rightGainRamp.rampLength = rampLength;
    rightGainRamp.snapTo (rightGainRamp.target);
    gainRampsPrimed = false;

    builtInSynth.setCurrentPlaybackSampleRate (currentSampleRate);
    reserveMidiBuffers();
    builtInSynthMono.setSize (1, currentBlockSize);
    makeSamplesPresent (builtInSynthMono);

    bool instrumentFaultedNow = false;
    {
        const juce::ScopedLock lock (instrumentLock);
        if (instrument != nullptr && ! instrumentFaulted && ! instrument.prepare (currentSampleRate, currentBlockSize))
            instrumentFaulted = instrumentFaultedNow = true;
    }
    if (instrumentFaultedNow)
    {
        juce::Logger::writeToLog ("TrackProcessor: instrument faulted while preparing - disabled.");
        setStatusMessage (uiText ("The instrument could not start, so this track is silent. Choose the instrument again to retry.",
                                  "音源を起動できなかったため、このトラックは音が出ません。音源を選び直すと、もう一度読み込みます。"));
    }

    {
        const juce::ScopedLock lock (insertLock);
        for (auto& slot : inserts)
        {
            if (slot.plugin == nullptr || slot.disabled)
                continue;

            try
            {
                if (! slot.plugin.prepare (currentSampleRate, currentBlockSize))
                {
                    slot.disabled = slot.faulted = true;
                    slot.error = faultWhilePreparingError;
                    juce::Logger::writeToLog ("TrackProcessor: FX prepareToPlay faulted for " + slot.plugin.getName() + " - disabling slot.");
                }
            }
            catch (const std::exception& e)
            {
                slot.disabled = true;
                slot.error = e.what();
                juce::Logger::writeToLog ("TrackProcessor: FX prepareToPlay threw for " + slot.plugin.getName()
                                          + " - disabling slot: " + slot.error);
            }
            catch (...)
            {
                slot.disabled = true;
                slot.error = "Unknown exception during prepareToPlay";
                juce::Logger::writeToLog ("TrackProcessor: FX prepareToPlay threw for " + slot.plugin.getName()
                                          + " - disabling slot.");
            }
        }
    }

    effects.prepare (currentSampleRate, currentBlockSize);
    loudnessMeter.prepare (currentSampleRate, currentBlockSize, 2);
    prepared = true;
}

void TrackProcessor::prefaultSoundRings() noexcept
{
    alignmentLatencyLine.prefault();
    loudnessMeter.prefault();
}

void TrackProcessor::releaseResources()
{
    {
        const juce::ScopedLock lock (instrumentLock);
        if (instrument != nullptr && ! instrumentFaulted)
        {
            if (! releaseGuarded (instrument))
                instrumentFaulted = true;
        }
    }

    {
        const juce::ScopedLock lock (insertLock);
        for (auto& slot : inserts)
        {
            if (slot.plugin == nullptr || slot.faulted)
                continue;
            if (! releaseGuarded (slot.plugin))
                slot.disabled = slot.faulted = true;
        }
    }

    // What the processor holds for processing goes back now: a processor waiting for its
    // destruction (or for its plug-ins to be taken over) keeps none of it, and the next prepare
    // makes it again.
    effects.release();
    loudnessMeter.release();
    clipLatencyLine.release();
    alignmentLatencyLine.release();
    builtInSynthMono = juce::AudioBuffer<float>();
    instrumentMidi = juce::MidiBuffer();
    builtInSynthMidi = juce::MidiBuffer();
    prepared = false;
}

void TrackProcessor::reserveMidiBuffers()
{
    // Sized before the first block, so that a release burst or a block of SysEx allocates nothing.
    instrumentMidi.ensureSize (instrumentMidiBytes);
    builtInSynthMidi.ensureSize (instrumentMidiBytes);
    insertMidi.ensureSize (1024);
}

bool TrackProcessor::holdsPlugins() const
{
    if (instrument != nullptr || ! releasedPlugins.empty())
        return true;
    const juce::ScopedLock lock (insertLock);
    return std::any_of (inserts.begin(), inserts.end(), [] (const InsertSlot& slot) { return slot.plugin != nullptr; });
}

void TrackProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    renderInstrument (buffer, midi);
    processEffects (buffer);
}

//==============================================================================
void TrackProcessor::requestNoteRelease (bool hard) noexcept
{
    if (hard)
    {
        pendingNoteRelease.store (2);
        return;
    }

    int expected = 0;
    pendingNoteRelease.compare_exchange_strong (expected, 1);
}

void TrackProcessor::buildInstrumentMidi (int release, const juce::MidiBuffer& midi) noexcept
{
    instrumentMidi.clear();
    if (release == 2)
        instrumentMidi.addEvents (releaseMessages, 0, -1, 0);

    for (int channel = 1; channel <= 16; ++channel)
    {
        auto& row = heldNotes[(size_t) channel - 1];
        if (release == 1 && channelsUsed[(size_t) channel - 1])
        {
            instrumentMidi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
            instrumentMidi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
        }

        if (row.any())
            for (int note = 0; note < 128; ++note)
                if (row[(size_t) note])
                    instrumentMidi.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), 0);

        row.reset();
    }

    instrumentMidi.addEvents (midi, 0, -1, 0);
}

void TrackProcessor::trackNotes (const juce::MidiBuffer& midi) noexcept
{
    // Raw bytes, so that long (SysEx) events cost no allocation.
    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 1)
            continue;

        const auto* data = metadata.data;
        const auto status = (int) data[0];
        if (status < 0x80 || status >= 0xF0)
            continue;

        const auto channelIndex = (size_t) (status & 0x0F);
        const auto type = status & 0xF0;
        channelsUsed.set (channelIndex);

        auto& row = heldNotes[channelIndex];
        if (metadata.numBytes >= 3 && type == 0x90 && data[2] > 0)
            row.set ((size_t) (data[1] & 0x7F));
        else if (metadata.numBytes >= 3 && (type == 0x80 || type == 0x90))
            row.reset ((size_t) (data[1] & 0x7F));
        else if (metadata.numBytes >= 3 && type == 0xB0 && (data[1] == 123 || data[1] == 120))
            row.reset();
    }
}

void TrackProcessor::renderInstrument (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    // Whoever drives the processor (device callback, offline render), decaying tails stay out of
    // the slow denormal range.
    const juce::ScopedNoDenormals noDenormals;

    // The instrument renders from the voices' own state; meanwhile the memory the later stages
    // of the block write is brought near.
    const auto numSamples = buffer.getNumSamples();
    if (prepared)
    {
        effects.prefetch (numSamples);
        loudnessMeter.prefetch (numSamples);
        alignmentLatencyLine.prefetch (numSamples);
    }

    const juce::ScopedTryLock lock (instrumentLock);
    if (! lock.isLocked())
    {
        // Silent for this block; a pending release stays pending.
        buffer.clear();
        return;
    }

    const auto release = pendingNoteRelease.exchange (0);
    juce::MidiBuffer* toInstrument = &midi;
    if (release != 0)
    {
        buildInstrumentMidi (release, midi);
        toInstrument = &instrumentMidi;
    }

    trackNotes (midi);

    if (instrument == nullptr || instrumentFaulted)
    {
        buffer.clear();
        if (usesBuiltInSynth)
        {
            if (release == 2)
                builtInSynth.allNotesOff (0, false);
            const auto& synthMidi = channelMessagesOnly (*toInstrument, builtInSynthMidi);
            if (buffer.getNumChannels() == 2 && numSamples <= builtInSynthMono.getNumSamples())
            {
                builtInSynthMono.clear();
                builtInSynth.renderNextBlock (builtInSynthMono, synthMidi, 0, numSamples);
                if (! builtInSynthMono.hasBeenCleared())
                {
                    buffer.copyFrom (0, 0, builtInSynthMono, 0, 0, numSamples);
                    buffer.copyFrom (1, 0, builtInSynthMono, 0, 0, numSamples);
                }
            }
            else
            {
                builtInSynth.renderNextBlock (buffer, synthMidi, 0, numSamples);
            }
        }
        return;
    }

    const auto completed = instrument.process (buffer, *toInstrument, getPlayHead());

    if (runtime.hasFailed (instrument.identity()))
    {
        instrumentFaulted = true;
        faultFlags.fetch_or (isolatedFailedBit);
        buffer.clear();
    }
    else if (! completed)
    {
        instrumentFaulted = true;
        faultFlags.fetch_or (instrumentCrashedBit);
        buffer.clear();
    }
}

void TrackProcessor::processInserts (juce::AudioBuffer<float>& buffer) noexcept
{
    for (auto& slot : inserts)
    {
        if (slot.bypassed || slot.disabled || slot.plugin == nullptr)
            continue;

        insertMidi.clear();
        if (! slot.plugin.process (buffer, insertMidi, getPlayHead()))
        {
            slot.disabled = true;
            slot.faulted = true;
            faultFlags.fetch_or (insertCrashedBit);
        }
    }
}

void TrackProcessor::processEffects (juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    // Balance law: no centre attenuation; the far side falls linearly to 0 at full pan.
    const auto volumeNow = volume.load();
    const auto panNow = pan.load();
    const auto v = std::isnan (volumeNow) ? 0.0f : juce::jlimit (0.0f, 2.0f, volumeNow);
    const auto p = std::isnan (panNow) ? 0.0f : juce::jlimit (-1.0f, 1.0f, panNow);
    const auto left = p > 0.0f ? v * (1.0f - p) : v;
    const auto right = p < 0.0f ? v * (1.0f + p) : v;

    if (! gainRampsPrimed)
    {
        leftGainRamp.snapTo (left);
        rightGainRamp.snapTo (right);
        gainRampsPrimed = true;
    }
    leftGainRamp.setTarget (left);
    rightGainRamp.setTarget (right);

    if (numChannels >= 1)
        leftGainRamp.processChannel (buffer.getWritePointer (0), numSamples);
    if (numChannels >= 2)
        rightGainRamp.processChannel (buffer.getWritePointer (1), numSamples);

    if (prepared)
    {
        auto reduction = gainReductionDb.load (std::memory_order_relaxed);
        effects.process (buffer, reduction);
        gainReductionDb.store (reduction, std::memory_order_relaxed);
    }
    else
    {
        gainReductionDb.store (0.0f, std::memory_order_relaxed);
    }

    {
        const juce::ScopedTryLock lock (insertLock);
        if (! lock.isLocked())
            return; // this block passes no insert; meters keep their values

        processInserts (buffer);
    }

    loudnessMeter.process (buffer);

    if (numSamples <= 0 || numChannels <= 0)
        return;

    if (isSilentBlock (buffer, numChannels, numSamples))
    {
        rmsLevel = 0.0f;
        return;
    }

    // Four running sums side by side instead of one chain of dependent additions.
    double sums[4] {};
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
            for (int j = 0; j < 4; ++j)
            {
                sums[j] += (double) data[i + j] * data[i + j];
                peak = juce::jmax (peak, std::abs (data[i + j]));
            }
        for (; i < numSamples; ++i)
        {
            sums[0] += (double) data[i] * data[i];
            peak = juce::jmax (peak, std::abs (data[i]));
        }
    }
    const auto sumOfSquares = (sums[0] + sums[1]) + (sums[2] + sums[3]);

    rmsLevel = (float) std::sqrt (sumOfSquares / ((double) numChannels * numSamples));
    peakLevel = juce::jmax (peakLevel.load(), peak);
}

//==============================================================================
void TrackProcessor::setActive (bool shouldBeActive) noexcept
{
    if (shouldBeActive == active)
        return;

    active = shouldBeActive;
    if (active)
    {
        activityRamp.setTarget (1.0f);
        silenced = false;
        tailSamples = 0;
        return;
    }

    activityRamp.setTarget (0.0f);
    audibleWhenDeactivated = audible;
    silenced = false;
    requestNoteRelease (false);
    const auto latency = getTotalLatency();
    tailSamples = juce::jmax ((int) (2.0 * currentSampleRate), latency + 3 * currentBlockSize);
}

void TrackProcessor::applyActivityRamp (juce::AudioBuffer<float>& buffer) noexcept
{
    activityRamp.process (buffer, buffer.getNumSamples());

    if (active)
        return;

    tailSamples = juce::jmax (0, tailSamples - buffer.getNumSamples());
    if (! activityRamp.isRamping() && ! silenced)
    {
        pendingNoteRelease.store (2);
        silenced = true;
    }
}

bool TrackProcessor::fadeToAudible (bool audible) noexcept
{
    const auto target = audible ? 1.0f : 0.0f;
    if (! audibleRampPrimed)
    {
        audibleRamp.snapTo (target);
        audibleRampPrimed = true;
    }
    audibleRamp.setTarget (target);
    return audible || audibleRamp.isRamping();
}

void TrackProcessor::applyAudibleFade (juce::AudioBuffer<float>& buffer) noexcept
{
    audibleRamp.process (buffer, buffer.getNumSamples());
}

int TrackProcessor::getInstrumentLatency() noexcept
{
    const juce::ScopedTryLock lock (instrumentLock);
    if (lock.isLocked())
        cachedInstrumentLatency = ! instrumentFaulted ? instrument.getLatencySamples() : 0;
    return cachedInstrumentLatency;
}

int TrackProcessor::getTotalLatency() noexcept
{
    const auto instrumentLatency = getInstrumentLatency();

    const juce::ScopedTryLock lock (insertLock);
    if (lock.isLocked())
    {
        int sum = 0;
        for (const auto& slot : inserts)
            if (slot.plugin != nullptr && ! slot.bypassed && ! slot.disabled)
                sum += slot.plugin.getLatencySamples();
        cachedInsertLatency = sum;
    }

    return instrumentLatency + cachedInsertLatency;
}

float TrackProcessor::updateActivityMeter (float level, int numSamples, double sampleRate) noexcept
{
    const auto x = juce::jlimit (0.0f, 1.0f, level * 0.35f);
    const auto decay = sampleRate > 0.0 ? std::pow (0.5, numSamples / (sampleRate * 0.25)) : 0.0;

    activityLevel = juce::jmax ((float) (activityLevel * decay), x);
    if (activityLevel < 0.0005f)
        activityLevel = 0.0f;

    rmsLevel = juce::jmax (rmsLevel.load(), activityLevel);
    peakLevel = juce::jmax (peakLevel.load(), activityLevel);
    return rmsLevel;
}

//==============================================================================
void TrackProcessor::setBuiltInProgram (int program)
{
    builtInProgram = program;
    const auto drums = program >= 128;
    for (int i = 0; i < builtInSynth.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<BuiltInTrackSynthVoice*> (builtInSynth.getVoice (i)))
            voice->setProgram (drums ? 0 : program, drums);
}

//==============================================================================
void TrackProcessor::keepFaultedPlugin (HostedPlugin plugin)
{
    if (plugin == nullptr)
        return;
    juce::Logger::writeToLog (keepFaultedLine);
    abandon (plugin);
}

void TrackProcessor::keepFaultedPlugin (std::unique_ptr<juce::AudioProcessor> plugin)
{
    if (plugin == nullptr)
        return;
    juce::Logger::writeToLog (keepFaultedLine);
    HostedPlugin::keep (std::move (plugin));
}

void TrackProcessor::releasePlugin (HostedPlugin plugin, bool faulted)
{
    if (plugin == nullptr)
        return;

    if (faulted)
    {
        keepFaultedPlugin (std::move (plugin));
        return;
    }

    releasedPlugins.push_back (std::move (plugin));
}

bool TrackProcessor::setInstrumentPlugin (HostedPlugin& plugin, bool prepare)
{
    bool accepted = true;

    if (plugin != nullptr && prepare)
    {
        try
        {
            bool stereo = false;
            if (! plugin.call ([&] (auto& instance) { stereo = runtime.configureStereoBusLayout (instance); })
                || (stereo && ! plugin.prepare (currentSampleRate, currentBlockSize)))
            {
                juce::Logger::writeToLog ("TrackProcessor: " + plugin.getName() + " faulted while preparing - not hosted.");
                releasePlugin (std::move (plugin), true);
                accepted = false;
            }
            else if (! stereo)
            {
                juce::Logger::writeToLog ("TrackProcessor: " + plugin.getName() + " needs more than two channels - not hosted.");
                releasePlugin (std::move (plugin), false);
                accepted = false;
            }
            else if (runtime.hasFailed (plugin.identity()))
            {
                releasePlugin (std::move (plugin), false);
                accepted = false;
            }
        }
        catch (...)
        {
            juce::Logger::writeToLog (juce::String::fromUTF8 ("TrackProcessor: plugin prepareToPlay threw exception \xe2\x80\x94 discarding plugin."));
            releasePlugin (std::move (plugin), false);
            accepted = false;
        }
    }

    const auto wasFaulted = instrumentFaulted;
    instrumentFaulted = false;

    {
        const juce::ScopedLock lock (statusLock);
        statusMessage.clear();
    }

    HostedPlugin old;
    {
        const juce::ScopedLock lock (instrumentLock);
        old = std::move (instrument);
        instrument = std::move (plugin);
        for (auto& row : heldNotes)
            row.reset();
        channelsUsed.reset();
        channelsUsed.set (0);
    }

    const auto oldFaulted = wasFaulted || (old != nullptr && ! releaseGuarded (old));
    releasePlugin (std::move (old), oldFaulted);
    return accepted;
}

HostedPlugin* TrackProcessor::getInstrumentPlugin()
{
    const juce::ScopedLock lock (instrumentLock);
    return instrumentFaulted || instrument == nullptr ? nullptr : &instrument;
}

const HostedPlugin* TrackProcessor::getInstrumentPlugin() const
{
    const juce::ScopedLock lock (instrumentLock);
    return instrumentFaulted || instrument == nullptr ? nullptr : &instrument;
}

bool TrackProcessor::hasInstrumentPluginNow() const noexcept
{
    const juce::ScopedTryLock lock (instrumentLock);
    return lock.isLocked() && ! instrumentFaulted && instrument != nullptr;
}

void TrackProcessor::markInstrumentFaulted (bool tellUser)
{
    const juce::ScopedLock lock (instrumentLock);
    instrumentFaulted = instrument != nullptr;
    if (instrumentFaulted)
        instrument.markFaulted();
    if (tellUser && instrumentFaulted)
        faultFlags.fetch_or (instrumentCrashedBit);
}

HostedPlugin TrackProcessor::takeInstrumentPlugin()
{
    const juce::ScopedLock lock (instrumentLock);
    if (instrumentFaulted && instrument != nullptr)
        instrument.markFaulted();
    return std::move (instrument);
}

void TrackProcessor::rebuildInsertEffects (std::vector<HostedPlugin> plugins,
                                           const std::vector<bool>& bypass,
                                           const std::vector<juce::MemoryBlock>& states,
                                           const std::vector<bool>& reused,
                                           const std::vector<std::map<juce::String, float>>& parameters)
{
    // The trials of the saved states below and their restores find the same keys.
    const PluginStateVerdicts::Load verdictLoad;
    std::vector<InsertSlot> fresh;
    fresh.reserve (plugins.size());
    std::vector<double> slotMs (plugins.size(), -1.0); // per new slot: its preparation and restore time

    const auto disable = [] (InsertSlot& slot, const juce::String& error, bool withText)
    {
        slot.disabled = true;
        slot.error = error;
        juce::Logger::writeToLog ("TrackProcessor: FX preparation/restoration failed - disabling slot"
                                  + (withText ? ": " + error : juce::String (".")));
    };
    const auto guarded = [&disable] (InsertSlot& slot, const std::function<void (juce::AudioProcessor&)>& step)
    {
        try
        {
            if (! slot.plugin.call ([&step] (auto& instance) { step (instance); }))
            {
                // Whatever lock or state the call held stays as the fault left it.
                disable (slot, faultWhilePreparingError, true);
                slot.faulted = true;
            }
        }
        catch (const std::exception& e)
        {
            disable (slot, e.what(), true);
        }
        catch (...)
        {
            disable (slot, "Unknown exception during FX preparation/restoration", false);
        }
    };

    for (size_t i = 0; i < plugins.size(); ++i)
    {
        InsertSlot slot;
        slot.plugin = std::move (plugins[i]);
        slot.bypassed = i < bypass.size() && bypass[i];
        const auto wasReused = i < reused.size() && reused[i];

        if (slot.plugin != nullptr && ! wasReused)
        {
            bool stereo = false;
            guarded (slot, [&] (juce::AudioProcessor& instance) { stereo = runtime.configureStereoBusLayout (instance); });
            if (slot.disabled)
            {
                fresh.push_back (std::move (slot));
                continue;
            }
            if (! stereo)
            {
                slot.disabled = true;
                slot.error = "Needs more than two channels";
                juce::Logger::writeToLog ("TrackProcessor: FX " + slot.plugin.getName() + " needs more than two channels - slot disabled.");
                fresh.push_back (std::move (slot));
                continue;
            }

            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            if (prepared)
                guarded (slot, [&] (juce::AudioProcessor& instance) { instance.prepareToPlay (currentSampleRate, currentBlockSize); });
            slotMs[i] = juce::Time::getMillisecondCounterHiRes() - t0;
        }

        fresh.push_back (std::move (slot));
    }

    // The saved states reach the plug-ins only through the host's safe restore; their first tries
    // share one forked copy.
    const auto restoresState = [&] (size_t i)
    {
        return slotMs[i] >= 0.0 && ! fresh[i].disabled && i < states.size() && states[i].getSize() > 0;
    };
    std::vector<PluginHost::StateRestore> restores;
    for (size_t i = 0; i < fresh.size(); ++i)
        if (restoresState (i))
            restores.push_back ({ nullptr, &states[i], &fresh[i].plugin });
    PluginHost::tryPluginStatesFirst (restores);

    for (size_t i = 0; i < fresh.size(); ++i)
    {
        if (slotMs[i] < 0.0)
            continue;
        auto& slot = fresh[i];
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        juce::String refusal;
        const auto restore = restoresState (i) ? slot.plugin.restoreState (states[i], &refusal) : HostedPlugin::Restore::applied;
        if (restore != HostedPlugin::Restore::applied)
        {
            disable (slot, savedSettingsFailedError, true);
            slot.faulted = restore == HostedPlugin::Restore::faulted;
            // A refused restore (an earlier session ended inside it) may work now: the message offers
            // to try the saved settings again.
            if (refusal.isNotEmpty())
                setStatusMessage (uiText ("State restore of '{name}' is refused: an earlier session ended while it ran, so the effect "
                                          "is switched off. Try the saved settings again to apply them once more.",
                                          "'{name}' の状態の復元は拒否されました: 以前のセッションが復元の途中で終了したため、"
                                          "エフェクトをオフにしました。保存されていた設定をもう一度試すと、再び適用します。")
                                      .replace ("{name}", slot.plugin.getName()));
            else
                setStatusMessage (uiText ("An effect loaded, but its saved settings could not be applied, so it is switched off. "
                                          "Choose the effect again to start from its default settings.",
                                          "エフェクトは読み込めましたが、保存されていた設定を戻せなかったため、オフにしました。"
                                          "エフェクトを選び直すと、初期の設定で使えます。"));
        }
        if (! slot.disabled && i < parameters.size() && (i >= states.size() || pluginStateAllowsParameterFallback (states[i])))
            guarded (slot, [&] (juce::AudioProcessor& instance) { runtime.applyParameterValues (instance, parameters[i]); });

        juce::Logger::writeToLog ("Project load FX prepare/state ms: plugin=" + slot.plugin.getName()
                                  + " ms=" + juce::String (slotMs[i] + juce::Time::getMillisecondCounterHiRes() - t0, 3));
    }

    {
        const juce::ScopedLock lock (insertLock);
        std::swap (inserts, fresh);
    }

    for (auto& slot : fresh)
    {
        if (slot.plugin == nullptr)
            continue;

        const auto faulted = slot.faulted || ! releaseGuarded (slot.plugin);
        releasePlugin (std::move (slot.plugin), faulted);
    }
}

int TrackProcessor::getNumInsertEffects() const
{
    const juce::ScopedLock lock (insertLock);
    return (int) inserts.size();
}

bool TrackProcessor::hasInsertPlugins() const
{
    const juce::ScopedLock lock (insertLock);
    for (const auto& slot : inserts)
        if (slot.plugin != nullptr)
            return true;
    return false;
}

HostedPlugin* TrackProcessor::getInsertEffectPlugin (int index)
{
    const juce::ScopedLock lock (insertLock);
    return juce::isPositiveAndBelow (index, (int) inserts.size()) && inserts[(size_t) index].plugin != nullptr
               ? &inserts[(size_t) index].plugin
               : nullptr;
}

const HostedPlugin* TrackProcessor::getInsertEffectPlugin (int index) const
{
    return const_cast<TrackProcessor*> (this)->getInsertEffectPlugin (index);
}

void TrackProcessor::setInsertEffectBypass (int index, bool bypassed)
{
    const juce::ScopedLock lock (insertLock);
    if (juce::isPositiveAndBelow (index, (int) inserts.size()))
        inserts[(size_t) index].bypassed = bypassed;
}

bool TrackProcessor::isInsertEffectBypassed (int index) const
{
    const juce::ScopedLock lock (insertLock);
    return juce::isPositiveAndBelow (index, (int) inserts.size()) && inserts[(size_t) index].bypassed;
}

bool TrackProcessor::isInsertEffectDisabled (int index) const
{
    const juce::ScopedLock lock (insertLock);
    return juce::isPositiveAndBelow (index, (int) inserts.size()) && inserts[(size_t) index].disabled;
}

bool TrackProcessor::isInsertEffectFaulted (int index) const
{
    const juce::ScopedLock lock (insertLock);
    return juce::isPositiveAndBelow (index, (int) inserts.size()) && inserts[(size_t) index].faulted;
}

juce::String TrackProcessor::getInsertEffectError (int index) const
{
    const juce::ScopedLock lock (insertLock);
    return juce::isPositiveAndBelow (index, (int) inserts.size()) ? inserts[(size_t) index].error : juce::String();
}

bool TrackProcessor::hasUnavailableInsert() const
{
    return firstUnavailableInsert() >= 0;
}

int TrackProcessor::firstUnavailableInsert() const
{
    const juce::ScopedLock lock (insertLock);
    for (size_t i = 0; i < inserts.size(); ++i)
    {
        const auto& slot = inserts[i];
        if (! slot.bypassed && (slot.plugin == nullptr || slot.disabled || runtime.hasFailed (slot.plugin.identity())))
            return (int) i;
    }
    return -1;
}

std::vector<HostedPlugin> TrackProcessor::takeReleasedPlugins()
{
    return std::exchange (releasedPlugins, {});
}
