#pragma once

#include "audio/BuiltInTrackSynth.h"
#include "audio/GainRamp.h"
#include "audio/LatencyDelayLine.h"
#include "audio/LoudnessMeter.h"
#include "audio/PluginRuntime.h"
#include "audio/TrackEffects.h"
#include "platform/FaultGuard.h"
#include "plugins/HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct Track;
struct FxSlot;

// The audio engine's per-track signal chain: instrument (plug-in, built-in synth or nothing),
// volume and pan, built-in effects, insert plug-ins, meters, and the fade when the track is shown
// or hidden. Contains plug-in faults: an instrument that crashes (or whose isolated worker dies) is
// cut off and never called again; an insert that crashes is disabled and skipped from then on.
//
// Threads: renderInstrument, processEffects, setActive, applyActivityRamp, the latency queries and
// updateActivityMeter run on the audio (or offline render) thread, which only ever tries
// instrumentLock and insertLock. Everything else runs on the message thread while the engine holds
// its processor-list write lock (or before the processor enters the list).
class TrackProcessor final : public juce::AudioProcessor
{
public:
    // Bits of faultFlags, set on the audio thread and taken by the message thread.
    enum FaultBits : juce::uint32
    {
        instrumentCrashedBit = 1,  // the instrument faulted inside its block
        isolatedFailedBit = 2,     // the isolated instrument's worker failed or exited
        insertCrashedBit = 4       // an insert plug-in faulted inside its block
    };

    struct InsertSlot
    {
        HostedPlugin plugin;
        bool bypassed = false;
        bool disabled = false; // not processed: more than two channels, failed preparation, or crashed
        bool faulted = false;  // crashed: never called again, not even to release it
        juce::String error;
    };

    explicit TrackProcessor (const PluginRuntime& runtime = PluginRuntime::inProcess());
    ~TrackProcessor() override;

    //==============================================================================
    // juce::AudioProcessor
    const juce::String getName() const override { return "TrackProcessor"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    // Also gives back the rings, meters and work buffers (the next prepareToPlay makes them again).
    void releaseResources() override;
    // Message or device thread, after prepareToPlay and while the processor is not processing:
    // makes the pages of the rings every sounding track writes (alignment line, loudness window)
    // present, so that the track's first seconds of sound take no page faults on the audio
    // thread. For shown tracks with clips only: a track that never sounds keeps them untouched.
    void prefaultSoundRings() noexcept;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    //==============================================================================
    // Audio thread
    // Writes the instrument's output into buffer (cleared by the caller); midi is the track's block.
    void renderInstrument (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    // Volume and pan, built-in effects, inserts, loudness meter and levels, in place.
    void processEffects (juce::AudioBuffer<float>& buffer) noexcept;
    void setActive (bool shouldBeActive) noexcept;
    void applyActivityRamp (juce::AudioBuffer<float>& buffer) noexcept;
    // The engine's 5 ms fade when mute or solo silences the track or lets it sound again: sets the
    // fade's target and returns whether the track still reaches the mix (audible, or fading out).
    // The first call after prepareToPlay starts at the target without a fade.
    bool fadeToAudible (bool audible) noexcept;
    void applyAudibleFade (juce::AudioBuffer<float>& buffer) noexcept;
    // hard: sustain off, all-notes-off and all-sound-off on every channel; soft: note-offs for the
    // notes held and sustain off / all-notes-off on the channels used. A hard request is never weakened.
    void requestNoteRelease (bool hard) noexcept;
    int getInstrumentLatency() noexcept;
    int getTotalLatency() noexcept;
    float updateActivityMeter (float level, int numSamples, double sampleRate) noexcept;

    // Runs a plug-in call with hardware faults contained; false when it faulted or threw.
    template <typename Fn>
    static bool runGuarded (Fn&& fn) noexcept
    {
        try
        {
            return FaultGuard::call (std::forward<Fn> (fn));
        }
        catch (...)
        {
            return false;
        }
    }

    //==============================================================================
    // Message thread: built-in synth and effects
    void setBuiltInProgram (int program);
    int getBuiltInProgram() const noexcept { return builtInProgram; }
    void setEqSettings (const EqSettings& s) { effects.setEqSettings (s); }
    void setCompressorSettings (const CompressorSettings& s) { effects.setCompressorSettings (s); }
    void setReverbSettings (const ReverbSettings& s) { effects.setReverbSettings (s); }
    void setDelaySettings (const DelaySettings& s) { effects.setDelaySettings (s); }
    bool effectsMatch (const Track& track) const noexcept { return effects.matches (track); }
    const TrackEffects& getEffects() const noexcept { return effects; }

    //==============================================================================
    // Message thread: plug-ins
    // Installs the instrument (empty removes it); false when the plug-in was refused (more than two
    // channels, a failed isolated worker, an exception or a fault while preparing): the old
    // instrument is removed all the same. A faulted instance (old, or new one that faulted while
    // preparing) is let go without being destroyed.
    bool setInstrumentPlugin (HostedPlugin& plugin, bool prepare);
    // For holders that still keep an instance of their own (the export, the self-tests' own
    // instruments): it goes into its owner here, before any call.
    template <typename Instance>
    bool setInstrumentPlugin (std::unique_ptr<Instance>& plugin, bool prepare)
    {
        HostedPlugin hosted (std::move (plugin));
        return setInstrumentPlugin (hosted, prepare);
    }
    // The instrument's owner, for its guarded calls and its identity; none when faulted.
    HostedPlugin* getInstrumentPlugin();
    const HostedPlugin* getInstrumentPlugin() const;
    // Audio thread: only tries the instrument lock; a busy lock reads as no instrument this block.
    bool hasInstrumentPluginNow() const noexcept;
    HostedPlugin takeInstrumentPlugin(); // a faulted one comes out marked faulted
    bool isInstrumentFaulted() const noexcept { return instrumentFaulted; }
    // A message-thread call into the instrument faulted: it is muted and never called again.
    // tellUser: the track shows the muted status message (as for a fault during playback).
    void markInstrumentFaulted (bool tellUser = false);

    // Replaces the insert chain. Instances not marked reused are laid out for stereo, prepared
    // (when this processor is) and given their state; old instances go to releasedPlugins, faulted
    // ones are let go without being destroyed.
    // parameters[i] is applied after the state when slot i has no usable state of its own
    // (pluginStateAllowsParameterFallback).
    void rebuildInsertEffects (std::vector<HostedPlugin> plugins,
                               const std::vector<bool>& bypass = {},
                               const std::vector<juce::MemoryBlock>& states = {},
                               const std::vector<bool>& reused = {},
                               const std::vector<std::map<juce::String, float>>& parameters = {});
    // As above, for holders that still keep instances of their own: each goes into its owner first.
    template <typename Instance>
    void rebuildInsertEffects (std::vector<std::unique_ptr<Instance>> plugins, const std::vector<bool>& bypass = {},
                               const std::vector<juce::MemoryBlock>& states = {}, const std::vector<bool>& reused = {},
                               const std::vector<std::map<juce::String, float>>& parameters = {})
    {
        std::vector<HostedPlugin> hosted;
        hosted.reserve (plugins.size());
        for (auto& plugin : plugins)
            hosted.emplace_back (std::move (plugin));
        rebuildInsertEffects (std::move (hosted), bypass, states, reused, parameters);
    }
    void clearInsertEffects() { rebuildInsertEffects ({}); }
    int getNumInsertEffects() const;
    bool hasInsertPlugins() const;
    HostedPlugin* getInsertEffectPlugin (int index);
    const HostedPlugin* getInsertEffectPlugin (int index) const;
    void setInsertEffectBypass (int index, bool bypassed);
    bool isInsertEffectBypassed (int index) const;
    bool isInsertEffectDisabled (int index) const;
    bool isInsertEffectFaulted (int index) const;
    juce::String getInsertEffectError (int index) const;
    bool hasUnavailableInsert() const;
    // The first slot, not bypassed, without a plug-in, disabled, or whose isolated worker failed; -1 for none.
    int firstUnavailableInsert() const;

    std::vector<HostedPlugin> takeReleasedPlugins();
    // Whether any plug-in instance (instrument, insert, or one released and not yet taken) is
    // still held here, faulted ones included.
    bool holdsPlugins() const;
    // Every instance here that may still be called (released, inserts and instrument that never
    // faulted), moved out for destruction under the fault guard; faulted ones stay, never destroyed.
    std::vector<HostedPlugin> takePluginsToDestroy();
    // Lets go of an instance that faulted outside a processor without destroying it (logged).
    static void keepFaultedPlugin (HostedPlugin plugin);
    static void keepFaultedPlugin (std::unique_ptr<juce::AudioProcessor> plugin); // for holders not moved yet

    // Writes the state of insert index into state when that slot holds the plug-in that slot names
    // (identifier string, file or identifier, name, or the same file for an absolute path) and is
    // not disabled.
    bool captureInsertState (int index, const FxSlot& slot, juce::MemoryBlock& state) const;
    // Hands the instance of insert index back when its state (and, for a plug-in without a state of
    // its own, its parameter values) equals what slot stores; the slot stays in place, empty.
    HostedPlugin takeReusableInsert (int index, const FxSlot& slot);
    // Runs callback on the instrument (index -1) or insert index while its lock is held, when the
    // plug-in there is still the one pluginId names; otherwise a failure text for the user.
    juce::Result withPluginForParameters (int index, const juce::String& pluginId,
                                          std::function<juce::Result (HostedPlugin&)> callback);

    // Message thread, every 200 ms: turns the fault bits the audio path set into log lines, the
    // track's status message and the slot errors.
    void reportFaults();
    // The status text is stored under statusLock; onStatusMessage gets it later on the message thread.
    void setStatusMessage (const juce::String& text);
    juce::String getStatusMessage() const;
    std::function<void (const juce::String&)> onStatusMessage;

    // Reads and clears the fault bits (one atomic exchange, so a fault flagged meanwhile is kept
    // for the next reader).
    juce::uint32 takeFaultFlags() noexcept { return faultFlags.exchange (0); }

    //==============================================================================
    // Written by the engine without a lock (mixer values, audibility) and read by it (meters).
    std::atomic<int> pendingNoteRelease { 0 };
    bool usesBuiltInSynth = true;
    // Mixer values: the message thread writes them while the callback reads them.
    std::atomic<bool> muted { false };
    std::atomic<bool> soloed { false };
    std::atomic<float> volume { 0.75f };
    std::atomic<float> pan { 0.0f };
    bool audible = false;
    // Compressor gain reduction in dB: the callback writes it, the compressor window reads it.
    std::atomic<float> gainReductionDb { 0.0f };
    // Meters: the callback writes them, the message thread reads them (and resets the peak).
    std::atomic<float> rmsLevel { 0.0f };
    std::atomic<float> peakLevel { 0.0f };
    float activityLevel = 0.0f;
    LoudnessMeter loudnessMeter;
    std::atomic<juce::uint32> faultFlags { 0 };

    juce::String instrumentPluginId;
    juce::String trackId;
    // Set by the processor rebuild when the track's plug-ins were not loaded (hidden tab).
    bool pluginsDeferred = false;

    bool isActive() const noexcept { return active; }
    bool isSilenced() const noexcept { return silenced; }
    bool isAudibleWhenDeactivated() const noexcept { return audibleWhenDeactivated; }
    int getTailSamples() const noexcept { return tailSamples; }
    bool isPrepared() const noexcept { return prepared; }

    LatencyDelayLine clipLatencyLine;
    LatencyDelayLine alignmentLatencyLine;

    juce::Synthesiser& getBuiltInSynth() noexcept { return builtInSynth; }

private:
    void buildInstrumentMidi (int release, const juce::MidiBuffer& midi) noexcept;
    void reserveMidiBuffers();
    void trackNotes (const juce::MidiBuffer& midi) noexcept;
    void releasePlugin (HostedPlugin plugin, bool faulted);
    void processInserts (juce::AudioBuffer<float>& buffer) noexcept;

    const PluginRuntime& runtime;

    juce::CriticalSection instrumentLock;
    juce::MidiBuffer releaseMessages;
    juce::MidiBuffer instrumentMidi;
    juce::MidiBuffer builtInSynthMidi; // the block's channel messages when it carries SysEx
    std::array<std::bitset<128>, 16> heldNotes {};
    std::bitset<16> channelsUsed { 1 };
    int cachedInstrumentLatency = 0;
    int cachedInsertLatency = 0;
    HostedPlugin instrument;
    bool instrumentFaulted = false;

    BuiltInTrackSynthesiser builtInSynth;
    // The built-in synth's voices give every channel the same samples: one channel is rendered
    // and copied to the other.
    juce::AudioBuffer<float> builtInSynthMono;
    int builtInProgram = 0;

    GainRamp leftGainRamp { 0.0f, 0.0f, 0, 0.0f, 0 };
    GainRamp rightGainRamp { 0.0f, 0.0f, 0, 0.0f, 0 };
    GainRamp activityRamp { 1.0f, 1.0f, 0, 0.0f, 0 };
    GainRamp audibleRamp { 1.0f, 1.0f, 0, 0.0f, 0 };
    bool audibleRampPrimed = false;
    bool active = true;
    bool silenced = false;
    bool audibleWhenDeactivated = false;
    int tailSamples = 0;
    bool gainRampsPrimed = false;
    double currentSampleRate = 44100.0;
    int currentBlockSize = 512;

    std::vector<HostedPlugin> releasedPlugins;
    TrackEffects effects;
    bool prepared = false;

    std::vector<InsertSlot> inserts;
    juce::CriticalSection insertLock;
    juce::CriticalSection statusLock;
    juce::String statusMessage;
    juce::MidiBuffer insertMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackProcessor)
};
