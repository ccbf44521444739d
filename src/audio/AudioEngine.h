#pragma once

#include "audio/AudioDeviceDefaults.h"
#include "audio/CallbackCoreWatch.h"
#include "audio/GainRamp.h"
#include "audio/HostPlayHead.h"
#include "audio/LoudnessMeter.h"
#include "audio/MasterEffectsChain.h"
#include "audio/ProcessorListLock.h"
#include "audio/TrackProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class MusicProject;
struct MusicInstrument;
class TransportState;
class MidiOutputScheduler;
class MidiEngine;
class PluginHost;
class AudioTakeRecorder;
class AudioTraceRecorder;
class LiveMidiRouter;

// The device rule for a first start without a saved state: the Windows Audio type gets a
// 2048-sample buffer when its device offers one; kept as data so that the rule is the same (and
// testable) on every platform. A saved state gets its default from applyWindowsAudioBufferDefault.
struct AudioDeviceRules
{
    juce::String largeBufferType { windowsAudioTypeName };
    int largeBufferSize = windowsAudioBufferSize;
};

// Owns the audio device, the track processors (one per project track), the master section and the
// project copies the audio thread reads. The callback is the real-time road of every device block.
//
// Threads: everything runs on the message thread except audioDeviceIOCallbackWithContext (device
// thread, or the test's own thread when it pulls blocks from a device that has no thread) and the
// watch of the callback's core (CallbackCoreWatch, a thread of its own while the device runs). The
// callback never waits for a lock another thread holds: it enters processorLock's gate with one
// compare-and-swap (ProcessorListLock) and takes activeTracksLock, toneLock (juce::SpinLock) and
// snapshotLock (juce::CriticalSection) only through their single tries, never their waiting
// enters; the MIDI scheduler retries its render lock a bounded 256 times (its holders only swap
// pointers) before it skips the block's MIDI. When the processor list is busy the block is silent
// and the transport still advances; the other locks fall back to the last block's values. The
// meters, the diagnostics timer and every other reader of the list on the other threads take the
// list's read side, which the callback never touches; only a change of the list (a writer) keeps
// the callback out, for the time of the change.
class AudioEngine final : public juce::AudioIODeviceCallback,
                          public juce::ChangeListener,
                          public juce::Timer
{
public:
    explicit AudioEngine (bool restoreDeviceNow);
    ~AudioEngine() override;

    //==============================================================================
    // Device
    // Creates the device types on first use. Empty: the platform's (ALSA and JACK here) followed
    // by the headless device. Tests and the driver-reset handling put their own types here before
    // the device is restored.
    std::function<std::vector<std::unique_ptr<juce::AudioIODeviceType>>()> createDeviceTypes;
    AudioDeviceRules deviceRules;

    void restoreAudioDevice();
    void reopenAudioDevice();
    void saveAudioDeviceState();
    bool isOutputDeviceUsable();
    void logAudioDevice (const juce::String& error);

    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    // The device types the program offers, registered first if the device is not restored yet (the
    // manager's own list would otherwise be the framework's default types, JACK among them).
    const juce::OwnedArray<juce::AudioIODeviceType>& getDeviceTypes();
    const juce::String& getLastDeviceError() const noexcept { return lastDeviceError; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    bool isDeviceRunning() const noexcept { return deviceRunning.load(); }
    // Input plus output latency of the running device, in samples.
    int getDeviceLatencySamples() const noexcept { return deviceLatencySamples; }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    //==============================================================================
    // Collaborators, attached by the owner before audio starts; not owned.
    TransportState* transport = nullptr;
    MidiOutputScheduler* midiOutputScheduler = nullptr;
    MidiEngine* midiEngine = nullptr;
    PluginHost* pluginHost = nullptr;
    // Receives the device input while the transport plays and records (callback, every block).
    AudioTakeRecorder* takeRecorder = nullptr;

    bool pluginHostingEnabled = false;
    std::function<void (const juce::String&)> pluginLoadNotice;
    // (track id, the track's index at the rebuild, text): the id finds the track when the song's
    // tracks moved since (a delete), or tells that it is gone.
    std::function<void (const juce::String&, int, juce::String)> onTrackProcessorMessage;

    //==============================================================================
    // Project and processors (message thread)
    void setProject (const MusicProject& project);
    void applyProjectSettings (const MusicProject& project);
    bool shownTabHasDeferredPlugins (const MusicProject& project);

    // Replaces the processor list in one swap under the write lock (the end of a rebuild); the
    // old processors release their resources and wait in the retired list.
    void installTrackProcessors (std::vector<std::unique_ptr<TrackProcessor>> processors);

    // The user chose the track's instrument: one that faulted on it earlier in this run may load again.
    void allowInstrumentAgain (const juce::String& trackId);

    TrackProcessor* getTrackProcessor (int index);
    int getNumTrackProcessors();
    void modifyTrackProcessor (int index, const std::function<void (TrackProcessor&)>& function);
    TrackProcessor& getMasterInserts() noexcept { return masterInserts; }

    // Runs function on a loaded plug-in: trackIndex -1 is the master insert chain, slotIndex -1 the
    // track's instrument. Returns the error text, empty on success.
    juce::String withLoadedPlugin (const MusicProject& project, int trackIndex, int slotIndex,
                                   std::function<juce::Result (HostedPlugin&)> function);

    // Plug-in instantiations or releases of retired processors under way (any thread), and the
    // number of rebuild step functions that exist (message thread).
    int getProcessorWorkInProgress() const noexcept { return busyCount.load(); }
    int getLiveRebuildCount() const noexcept { return liveRebuildCount; }

    void retireReleasedPlugins();
    // Without force, and never during a rebuild step: retired processors that hold no plug-in, all
    // at once; plug-in instances beyond two per plug-in slot of the song, the oldest first; while
    // the transport plays or rested less than 1500 ms, or a rebuild lives, every entry with a
    // plug-in retired 1000 ms ago; otherwise the oldest such entry retired 1500 ms ago. Force
    // destroys every entry. Then the heaps' free pages go back.
    void destroyRetiredProcessors (bool force);
    // Entries of the retired list (displaced processors and plug-in instances not yet destroyed).
    int getNumRetiredEntries() const noexcept { return (int) retiredProcessors.size(); }

    // Meters: atomics of the processors, read under the list's read side (which keeps the processor
    // alive and never keeps the callback out).
    float getTrackRmsLevel (int index);
    float getTrackLoudnessLufs (int index);
    std::pair<float, float> getTrackMeter (int index, bool resetPeak);
    float getMasterLevel() const noexcept { return masterLevel.load(); }
    float getMasterLoudnessLufs() const noexcept { return masterLoudness.getLoudnessLufs(); }
    // The master bus compressor's gain reduction in dB (0..60, 0 while it is off).
    float getMasterGainReductionDb() const noexcept { return masterChain.gainReductionDb.load (std::memory_order_relaxed); }

    //==============================================================================
    // Live values (message thread, no rebuild)
    void setTrackVolumeLive (int trackIndex, float volume);
    // The audio thread's copy of a track's volume; -1 when there is no such track or no copy yet.
    float getPlaybackTrackVolume (int trackIndex);
    void setMasterEqLive (const EqSettings& settings);
    void setMasterCompressorLive (const CompressorSettings& settings);
    // Live master gain (0..2) while a master fader moves; the next publish takes the song's value.
    void setMasterVolumeLive (float gain) noexcept;
    float getMasterVolumeLive() const noexcept { return masterChain.volumeOverride.load(); }
    void setMidiInputTarget (int trackIndex, int channel);
    void setActiveTrackIndices (const std::vector<int>& indices);
    void allNotesOffOnStop();
    void allNotesOffOnPause();
    void requestHardReset();
    void playTestTone (int midiNote, float seconds, float gain);
    void setProcessingSuspended (bool shouldBeSuspended);
    bool isProcessingSuspended() const;
    bool isIdle() const;

    int getMidiInputTarget() const noexcept { return midiInputTarget; }
    int getMidiInputChannel() const noexcept { return midiInputChannel; }
    int getPendingNoteRelease() const noexcept { return pendingNoteRelease.load(); }

    // Output mute requested by the owner (5 ms ramp); outputSilenced reports that it is complete.
    std::atomic<bool> outputMuted { false };
    std::atomic<bool> outputSilenced { false };

    //==============================================================================
    // Report values and statistics, written by the callback, read and reset by the timer.
    std::atomic<float> outputPeakSinceReport { 0.0f };
    std::atomic<int> outputOversSinceReport { 0 };
    std::atomic<float> protectionMinGainSinceReport { 1.0f };
    std::atomic<float> mixPeakSinceReport { 0.0f };
    std::atomic<int> callbackCount { 0 }, lateCallbackCount { 0 };
    std::atomic<float> worstCallbackMs { 0.0f };
    // Late blocks whose own running time was in time and that did not run for at least half their
    // period, less the time the machine held their core (a lock, or another thread on the core): that
    // wait made them late. The longest such wait within one block. None where the platform does not
    // tell a thread's CPU time.
    std::atomic<int> stalledLateCallbackCount { 0 };
    std::atomic<float> worstCallbackStallMs { 0.0f };
    // Late blocks that would have been in time but for the machine holding the callback's core
    // (seen by coreWatch), and the longest such hold within one block.
    std::atomic<int> heldLateCallbackCount { 0 };
    std::atomic<float> worstCallbackHeldMs { 0.0f };
    // Blocks left silent because the processor list was being changed, since the last call (the
    // diagnostics timer's count).
    int takeRefusedBlocks() noexcept { return processorLock.takeRefusedTries(); }
    // Whether a watch above the callback's priority sees the stops of the core it last ran on.
    bool isWatchingCallbackCore() const noexcept { return coreWatch.isWatching(); }
    std::atomic<int> silentSamples { 0 };

    // Output protection threshold at the device.
    static constexpr float protectionThreshold = 0.989f;

    float getProtectionGain() const noexcept { return protectionGain; }
    float getProtectionRelease() const noexcept { return protectionRelease; }
    double getLastSnapshotBuildMs() const noexcept { return lastSnapshotBuildMs; }

    //==============================================================================
    // Audio clips (AudioClipPlayback.cpp). The cache is rebuilt by setProject on the message
    // thread; the callback only reads published entries.
    struct CachedAudioFile;
    using DecodedAudioFiles = std::map<juce::String, std::shared_ptr<CachedAudioFile>>;
    // The files of the project's audio clips read at rate, by path, for a worker to run ahead of
    // the load (stops early, with what it has, when stop is set). Touches no engine state.
    static DecodedAudioFiles decodeAudioClipFiles (const MusicProject& project, double rate, const std::atomic<bool>& stop);
    // Files a worker read (in place of any adopted before): the next loadAudioClipFiles takes them
    // instead of reading them again when a file is unchanged and the rate is the device's; an empty
    // map lets go of files no load took. Message thread.
    void adoptDecodedAudioFiles (DecodedAudioFiles files);
    void loadAudioClipFiles (const MusicProject& project);
    // Fills each audio clip's unknown source rate (at most 1000) and length (not positive) from
    // the cached file, when that has samples.
    void fillAudioClipSourceInfo (MusicProject& project);
    // A device start at a rate the cached files are not at: with onAudioFilesNeedConversion set it
    // is posted to the message thread (the owner converts them on a worker, one at a time, with
    // the three calls below); without it they are converted here, one at a time, each old buffer
    // freed as its new one is ready. Never throws.
    std::function<void()> onAudioFilesNeedConversion;
    void resampleCachedAudioFiles();
    // The cache's entries that hold samples at a rate other than the device's. Message thread.
    using CachedAudioFileRef = std::pair<juce::String, std::shared_ptr<CachedAudioFile>>;
    std::vector<CachedAudioFileRef> getAudioFilesAtOtherRates();
    // entry's samples at rate, in a new entry: the file read again when the kept samples are not
    // the file's own and the file is unchanged, else the kept samples converted. Null when stop was
    // set, or when they do not fit in memory (logged). Any thread but the audio thread; touches no
    // engine state; never throws.
    static std::shared_ptr<CachedAudioFile> convertAudioFile (const juce::String& path, const CachedAudioFile& entry, double rate,
                                                              const std::atomic<bool>& stop);
    // converted in place of path's entry while that is still expected (a load may have replaced
    // it); returns the replaced entry (null when none was), for the caller to free where freeing a
    // large buffer stalls nothing. Message thread.
    std::shared_ptr<CachedAudioFile> replaceCachedAudioFile (const juce::String& path, const std::weak_ptr<CachedAudioFile>& expected,
                                                             std::shared_ptr<CachedAudioFile> converted);
    std::shared_ptr<CachedAudioFile> getCachedAudioFile (const juce::String& path);
    void renderAudioClips (juce::AudioBuffer<float>& buffer, int trackIndex, int numSamples, double sampleRate);

    // The VELMORA_AUDIO_TRACE_DIR recorder (AudioTrace.h).
    AudioTraceRecorder& getTraceRecorder() noexcept { return *traceRecorder; }

    // The synth that plays General MIDI content when the engine has no track processors.
    static void createBuiltinSynth (juce::Synthesiser& synth, double sampleRate);

    //==============================================================================
    // Track processor rebuild (TrackProcessorRebuild.cpp). Message thread. The project must outlive
    // the returned step function; each call builds one track and returns false, the call that
    // swaps the new list in returns true. Destroying an unfinished step function installs what was
    // built so far.
    using RebuildProgress = std::function<void (int, int, const juce::String&)>;
    std::function<bool()> createTrackProcessorRebuild (MusicProject& project, bool applyProjectStates,
                                                       const RebuildProgress& progress);
    void rebuildTrackProcessors (MusicProject& project, bool applyProjectStates, const RebuildProgress& progress = {});
    // An instance of pluginId no track of the project runs: a running or retired processor's whose
    // track left the song, or a retired one of a track that came back; for trackId also the one its
    // instrument change retired (the undo of that change takes it back).
    HostedPlugin takeOrphanedPlugin (const MusicProject& project, const juce::String& pluginId, const MusicInstrument& instrument,
                                     const juce::String& trackId = {});

    // Running plug-in states copied into the project (PluginStateCapture.cpp). Message thread.
    // keptSavedState, when given, gets the index of each track whose instrument (when captured) or
    // an insert has faulted, now or earlier: the project keeps that plug-in's state as it was.
    void storePluginStatesInProject (MusicProject& project, bool captureInstruments, std::vector<int>* keptSavedState = nullptr);

    // Master insert plug-ins (MasterPluginChain.cpp). Message thread.
    void rebuildMasterEffects (MusicProject& project);
    void storeMasterEffectStates (MusicProject& project);

private:
    // The running processor of the track (when any) shows that a plug-in of it faulted while being destroyed.
    void tellTrackOfDestructionFault (const juce::String& trackId);

    struct RetiredProcessor
    {
        std::unique_ptr<TrackProcessor> processor;
        HostedPlugin plugin;
        double retiredAtMs = 0.0;
        juce::String trackId; // of the processor that released plugin, when known
    };

    struct PendingTone
    {
        float frequency = 440.0f;
        float seconds = 0.0f;
        float gain = 0.18f;
        bool pending = false;
    };

    struct SignalCheck
    {
        int samplesCounted = 0; // -1 when the verdict is done
        bool armed = false;
        bool sawNonZero = false;
        bool sawNonFinite = false;
        bool mixHadNonFinite = false; // set by the block that replaced non-finite mix samples
        std::atomic<int> result { 0 }; // 0 none, 1 no, 2 yes, 3 invalid
    };

    void registerDeviceTypes();
    // Device start and load: converts the cached files (or has the owner convert them) when some
    // are at another rate.
    void requestAudioFileConversion();
    void renderBlock (int numSamples);
    void renderEngineSynth (int numSamples);
    // The master volume the meters scale by: the override, else the snapshot's (the last one seen
    // when the snapshot is busy).
    float currentMasterVolume() noexcept;
    void renderTestTone (int numSamples, int fadeLength);
    void protectOutput (int numSamples, float mixPeak);
    void writeDeviceOutputs (float* const* deviceOutputs, int count, int numSamples) const noexcept;
    void analyseOutput (float* const* outputs, int numOutputs, int numSamples, bool activity);
    void finishCallbackStatistics (double startMs, double startCpuMs, double periodMs);
    // Live input to the target track's MIDI (LiveMidiRouting.cpp), then the external MIDI output.
    void routeLiveMidi (int release);
    void sendExternalMidi (int release, int numSamples);
    // Overs and peak of the mix before output protection (EngineDiagnostics.cpp).
    void countMixOvers (int numSamples) noexcept;
    void retire (std::unique_ptr<TrackProcessor> processor);
    // Device thread, with the processors prepared: the rings of the shown tracks with clips made
    // present.
    void prefaultSoundingTracks();
    // Processor rebuild steps (TrackProcessorRebuild.cpp).
    struct RebuildState;
    bool runRebuildStep (RebuildState& state, MusicProject& project, bool applyProjectStates, const RebuildProgress& progress);
    void buildRebuildTrack (RebuildState& state, MusicProject& project, bool applyProjectStates, size_t index);
    // Loads the instrument of track `index` for its step (kept in the state); its owner when it is
    // usable (valid until the next load ahead). False when there is nothing to load for it.
    bool loadInstrumentAhead (RebuildState& state, MusicProject& project, size_t index, HostedPlugin*& usable);
    // An instance loaded ahead and not taken: to the retired list (a faulted one stays kept).
    void retireLoadedAhead (HostedPlugin& plugin);
    void installPartialRebuild (RebuildState& state);
    bool isTrackActive (int index) const noexcept;
    // Milliseconds since the attached MIDI engine last received input; very large without one.
    double msSinceMidiInput() const noexcept;

    juce::AudioDeviceManager deviceManager;
    juce::String lastDeviceError;
    bool deviceTypesRegistered = false, deviceInitialised = false, deviceStarted = false;
    juce::String requestedDeviceType, requestedOutputDeviceName;
    SignalCheck signalCheck;

    float protectionRelease = 0.9998f, protectionGain = 1.0f, protectionReduction = 0.0f;
    std::atomic<float> callbackBudgetMs { 0.0f }; // written by the callback, read by the timer
    int lastXRunCount = -1, diagnosticTicks = 0;

    std::shared_ptr<MusicProject> snapshots[2];
    int snapshotIndex = 0;
    bool hasSnapshot = false;
    double lastSnapshotBuildMs = 0.0;
    juce::CriticalSection snapshotLock;

    std::vector<std::unique_ptr<TrackProcessor>> trackProcessors;
    std::vector<RetiredProcessor> retiredProcessors;
    std::atomic<int> busyCount { 0 };
    int liveRebuildCount = 0;
    double lastActiveMs = 0.0;
    double lastReportMs = -1.0e9;
    std::shared_ptr<int> lifetimeToken = std::make_shared<int> (0);
    // Sound key ("index:name") of the instrument each track's processor runs, by track id.
    std::map<juce::String, juce::String> processorSoundKeys;
    // Track id + "\n" + plug-in id of each instrument that faulted in this run while its state was
    // read or restored: never loaded again for that track by an undo, a redo or a rebuild, until the
    // user chooses an instrument for the track (allowInstrumentAgain).
    std::set<juce::String> instrumentsBlockedInThisRun;
    ProcessorListLock processorLock;
    CallbackCoreWatch coreWatch;
    bool processingSuspended = false;
    std::atomic<int> pendingNoteRelease { 0 };

    bool blockRolling = false;
    double blockStartSeconds = 0.0, blockEndSeconds = 0.0;
    int stopFadeRemaining = 0, stopFadeLength = 1;

    juce::Synthesiser engineSynth;
    juce::AudioBuffer<float> trackBuffer, masterBuffer, instrumentBuffer, clipWorkBuffer, synthBuffer;
    HostPlayHead playHead;
    int lastBlockPosition = -1, latencyHoldSamples = 0;
    std::vector<juce::MidiBuffer> trackMidi;
    size_t trackMidiReady = 0; // setProject only: leading trackMidi buffers known to have their space
    size_t trackMidiBufferBytes = 0; // setProject only: the space those buffers have beyond the least
    juce::MidiBuffer liveMidi, emptyMidi;
    juce::MidiBuffer engineSynthMidi; // liveMidi without SysEx, when it has any

    double sampleRate = 48000.0;
    int blockSize = 512;
    std::atomic<int> toneRemaining { 0 };
    std::atomic<float> toneGain { 0.18f };
    int midiInputTarget = -1, midiInputChannel = 1;
    int deviceLatencySamples = 0;

    std::set<int> activeTracks, pendingActiveTracks;
    bool activeTracksValid = false, pendingActiveTracksSet = false;
    // The last indices setActiveTrackIndices handed on, and to which scheduler (message thread).
    std::vector<int> sentActiveTrackIndices;
    const MidiOutputScheduler* sentActiveTrackScheduler = nullptr;
    bool activeTrackIndicesSent = false;
    juce::SpinLock activeTracksLock;

    std::atomic<bool> deviceRunning { false };
    GainRamp outputMuteRamp;

    float toneFrequency = 440.0f, tonePhase = 0.0f;
    int tonePosition = 0;
    juce::SpinLock toneLock;
    PendingTone pendingTone;

    MasterEffectsChain masterChain;
    bool masterChainPrepared = false;
    std::atomic<float> masterLevel { 0.0f };
    LoudnessMeter masterLoudness;
    MasterEffectsChain::BlockSettings lastMasterSettings; // used when the snapshot lock is busy
    int lastNumerator = 4, lastDenominator = 4;
    TrackProcessor masterInserts;
    bool masterInsertsPrepared = false;

    std::map<juce::String, std::shared_ptr<CachedAudioFile>> audioFileCache;
    DecodedAudioFiles adoptedAudioFiles; // message thread only
    juce::CriticalSection audioFileCacheLock;
    std::unique_ptr<LiveMidiRouter> liveMidiRouter;
    std::unique_ptr<AudioTraceRecorder> traceRecorder;
    double callbackStartMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
