#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Which processor an instance is, for comparisons and look-ups only: it holds the address and gives
// no way back to the processor outside the owner's files and the isolated proxy's, so no code
// elsewhere can call the instance through it. Made from any processor (the caller's own, or the
// one a guarded road handed it); an empty one names none.
class PluginIdentity final
{
public:
    PluginIdentity() noexcept = default;
    explicit PluginIdentity (const juce::AudioProcessor* processor) noexcept : address (processor) {}

    explicit operator bool() const noexcept { return address != nullptr; }
    bool operator== (const PluginIdentity& other) const noexcept { return address == other.address; }
    bool operator!= (const PluginIdentity& other) const noexcept { return address != other.address; }
    bool operator< (const PluginIdentity& other) const noexcept { return std::less<const void*>() (address, other.address); }
    size_t hash() const noexcept { return std::hash<const void*>() (address); }

private:
    friend class HostedPlugin;
    // The isolated proxy's files (plugins/IsolatedPluginProxy.cpp) find their proxy by it.
    friend struct PluginIdentityAccess;
    const juce::AudioProcessor* address = nullptr;
};

template <>
struct std::hash<PluginIdentity>
{
    size_t operator() (const PluginIdentity& identity) const noexcept { return identity.hash(); }
};

// The owner of one plug-in instance hosted in this process. Every call into the plug-in's code is
// one of its members and runs under the fault guard (hardware faults, and thrown exceptions); the
// first fault marks the instance faulted and from then on every member answers "faulted" without
// calling in. Its destruction runs under the guard as well, and a faulted instance is kept: never
// called or destroyed again, its module kept loaded.
//
// The faulted mark belongs to the instance, not to this handle: it is recorded process-wide, so a
// holder that still keeps the instance as a plain processor pointer (an isolated worker's proxy, a
// track's slot) sees it through HostedPlugin::isFaulted (its identity), and every guarded road of the
// plug-in host (state restore, sound selection, editor windows, destruction) refuses the instance.
//
// Message thread unless a member says otherwise. Move-only; an empty handle answers "faulted".
class HostedPlugin final
{
public:
    HostedPlugin() noexcept = default;
    explicit HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance) noexcept;
    HostedPlugin (HostedPlugin&& other) noexcept;
    HostedPlugin& operator= (HostedPlugin&& other) noexcept; // the old instance goes as in ~HostedPlugin
    ~HostedPlugin();

    explicit operator bool() const noexcept { return instance != nullptr; }
    bool operator== (std::nullptr_t) const noexcept { return instance == nullptr; }

    // Host-side facts that run no plug-in code (JUCE answers them from the description).
    juce::String getName() const;
    juce::PluginDescription getDescription() const;
    // Which instance this is (comparisons, look-ups); empty when there is none.
    PluginIdentity identity() const noexcept { return PluginIdentity (instance.get()); }
    bool isFaulted() const noexcept;
    void markFaulted() noexcept;

    // --- Guarded calls: each false when the plug-in faulted now or before (then it was not called).
    bool prepare (double sampleRate, int blockSize);
    bool release();
    bool reset();
    // Audio thread: allocates nothing and takes no lock; a fault marks only this handle (the
    // message thread records it at its next member call or at the destruction).
    bool process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    bool setBusesLayout (const juce::AudioProcessor::BusesLayout& layout, bool& accepted);
    bool setRateAndBlockSize (double sampleRate, int blockSize);
    bool readState (juce::MemoryBlock& state);
    bool getNumPrograms (int& count);
    bool getCurrentProgram (int& index);
    bool hasEditor (bool& has);

    // Audio thread, as process: the block with the host's play head given first (under the guard).
    bool process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead) noexcept;
    // Any thread: the latency the plug-in last reported (a host-side value, no plug-in code); 0 when
    // faulted.
    int getLatencySamples() const noexcept;
    // Destroys the instance now, under the guard (as the destructor does); false when it was kept
    // because it was faulted or its destruction faulted. Empty afterwards.
    bool destroyNow() noexcept;

    // A state restore: applied; refused (never made here: it faulted or could not be tried in a
    // copy first, or the block cannot be read) with the instance unharmed; or faulted here.
    enum class Restore
    {
        applied,
        refused,
        faulted
    };
    Restore restoreState (const juce::MemoryBlock& state, juce::String* refusal = nullptr);

    // Any other single call into the plug-in (parameters, programs, the JUCE helpers that read
    // them), given the instance; false when it faulted or had faulted.
    bool call (const std::function<void (juce::AudioPluginInstance&)>& fn);

    // --- The process-wide record, for instances still held as plain processors. ------------------
    static bool isFaulted (PluginIdentity processor) noexcept;
    static void markFaulted (PluginIdentity processor) noexcept;
    // Destroys the processor under the guard, or keeps it when it is faulted or its destruction
    // faults (the log names it once). True when it was destroyed.
    static bool destroy (std::unique_ptr<juce::AudioProcessor> processor);
    // Keeps a faulted processor for the rest of the run, marked faulted: never called or destroyed.
    static void keep (std::unique_ptr<juce::AudioProcessor> processor) noexcept;
    // A window (or component) that plug-in code left half built: hidden under the guard and kept
    // with the faulted instance, never deleted (its deletion would call the plug-in's view).
    static void keepWindow (std::unique_ptr<juce::Component> window, PluginIdentity processor) noexcept;
    // Instances marked faulted in this run.
    static int faultedCount() noexcept;

    // Host-side facts of a processor held as a plain pointer, for one that is a hosted plug-in
    // instance; both false for any other processor. Neither runs plug-in code: the description is
    // the format's, and the extensions are the format's own hold on the plug-in (a VST3 component)
    // handed to the visitor, which must not call into it.
    static bool describe (PluginIdentity processor, juce::PluginDescription& description);
    static bool visitExtensions (PluginIdentity processor, juce::ExtensionsVisitor& visitor);

    // --- Editor windows and the audio thread. ------------------------------------------------------
    // Any thread, the audio thread included: no lock, no allocation. The record as far as it has been
    // published (the first 4096 instances marked faulted in the run); process checks it before every
    // call, so a fault caught on the message thread stops the next block.
    static bool isFaultedNow (PluginIdentity processor) noexcept;
    // The host's event loop runs an attached editor's own event handling (its display connection,
    // its messages) through the descriptors the editor registered with the loop: plug-in code that
    // no guard of the host surrounds. Noted for the instance by its editor window; keepWindow takes
    // them off the loop, so a kept editor is not painted or woken again.
    static void noteEditorDescriptors (PluginIdentity processor, std::vector<int> descriptors);
    // The descriptors registered with the host's event loop now (message thread).
    static std::vector<int> eventLoopDescriptors();

private:
    // Tests look at an instance of their own outside the owner (tests/common/HostedCalls.h); no
    // program code can take an instance out.
    friend struct HostedPluginTestAccess;
    // The plug-in host's own roads (its state trials in forked copies, its editor windows, which run
    // every call under the guard) and the self-tests' look at the instrument types they implement.
    friend class PluginHost;
    friend struct SelfTestInstrumentAccess;
    // The instance to call; null when faulted.
    juce::AudioProcessor* processorForTrials() noexcept { return isFaulted() ? nullptr : instance.get(); }
    // The instance, handed out; empty when faulted (a faulted instance never leaves its keeping).
    std::unique_ptr<juce::AudioPluginInstance> releaseInstance() noexcept;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    // Set by the audio thread's process, read by the message thread.
    std::atomic<bool> faulted { false };

    bool run (const std::function<void()>& fn);
    bool processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool setHead, juce::AudioPlayHead* playHead) noexcept;
    void dispose() noexcept;

    JUCE_DECLARE_NON_COPYABLE (HostedPlugin)
};
