#include "audio/AudioEngine.h"

#include "audio/AudioClipPlayback.h"
#include "audio/AudioTrace.h"
#include "audio/BuiltinSynthVoice.h"
#include "audio/EngineDiagnostics.h"
#include "audio/LiveMidiRouting.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiEngine.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/PresentSamples.h"
#include "audio/TransportState.h"

#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "core/XmlReader.h"
#include "model/MusicProject.h"
#include "platform/AlsaMessages.h"
#include "platform/HeapPages.h"
#include "plugins/PluginActivityLog.h"
#include "plugins/PluginFaultGuards.h"
#include "core/Localisation.h"

#include <cmath>
#include <iostream>
#include <set>

namespace
{
constexpr int reservedTrackBuffers = 256;
// Least space of each per-track MIDI buffer; a song whose blocks can hold more gets more before
// the scheduler renders it (MidiOutputScheduler::trackBufferBytes).
constexpr int trackMidiBytes = 2048;
constexpr int engineSynthVoices = 64;
constexpr const char* deviceStateKey = "audioDeviceState";
constexpr const char* headlessOutputNotice = "Velmora: no sound device could be opened; playing through the headless output (no sound).\n";

float releaseForRate (double rate) noexcept
{
    const auto r = rate <= 1000.0 ? 44100.0 : rate;
    return (float) std::exp (-1.0 / (r * 0.12));
}
} // namespace

//==============================================================================
AudioEngine::AudioEngine (bool restoreDeviceNow)
    : liveMidiRouter (std::make_unique<LiveMidiRouter>()), traceRecorder (std::make_unique<AudioTraceRecorder>())
{
    trackMidi.reserve ((size_t) reservedTrackBuffers);
    liveMidi.ensureSize (8192);
    engineSynthMidi.ensureSize (8192);
    createBuiltinSynth (engineSynth, sampleRate);
    outputSilenced.store (true);

    deviceManager.addChangeListener (this);
    if (restoreDeviceNow)
        restoreAudioDevice();
    deviceManager.addAudioCallback (this);
    startTimer (200);
}

AudioEngine::~AudioEngine()
{
    lifetimeToken.reset();
    stopTimer();
    deviceManager.removeChangeListener (this);
    saveAudioDeviceState();
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();

    // The collaborators belong to the owner, which may have let them go before this destructor runs
    // (the main window's members go in reverse order): nothing below reaches them.
    transport = nullptr;
    midiOutputScheduler = nullptr;
    midiEngine = nullptr;
    pluginHost = nullptr;
    takeRecorder = nullptr;

    std::vector<std::unique_ptr<TrackProcessor>> processors;
    {
        const ScopedProcessorListWrite lock (processorLock);
        std::swap (processors, trackProcessors);
    }

    for (auto& processor : processors)
    {
        try
        {
            processor->releaseResources();
        }
        catch (...)
        {
        }
        retiredProcessors.push_back ({ std::move (processor), {}, 0.0 });
    }

    try
    {
        masterInserts.releaseResources();
    }
    catch (...)
    {
    }
    masterInserts.clearInsertEffects();
    retireReleasedPlugins();
    destroyRetiredProcessors (true);
}

void AudioEngine::createBuiltinSynth (juce::Synthesiser& synth, double rate)
{
    synth.clearVoices();
    synth.clearSounds();
    for (int i = 0; i < engineSynthVoices; ++i)
        synth.addVoice (new BuiltinSynthVoice());
    synth.addSound (new BuiltinSynthSound());
    synth.setCurrentPlaybackSampleRate (rate);
}

//==============================================================================
// Device

void AudioEngine::registerDeviceTypes()
{
    if (deviceTypesRegistered)
        return;
    deviceTypesRegistered = true;

    if (createDeviceTypes)
    {
        for (auto& type : createDeviceTypes())
            deviceManager.addAudioDeviceType (std::move (type));
        return;
    }

    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (alsa));
    // VELMORA_NO_JACK (any value but empty or "0") leaves JACK out. The test runs set it: libjack
    // opens a shared metadata database at every scan, and a process killed while libjack holds that
    // database's lock (the suites kill programs and workers on purpose) makes every later scan of
    // every process of the user wait forever.
    const auto noJack = juce::SystemStats::getEnvironmentVariable ("VELMORA_NO_JACK", {});
    if (noJack.isEmpty() || noJack == "0")
    {
        // Before the scan's first client: a JACK server that is not running is normal here.
        platform::routeJackMessagesToLog();
        if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
            deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (jack));
    }
    deviceManager.addAudioDeviceType (std::make_unique<HeadlessAudioDeviceType>());
}

const juce::OwnedArray<juce::AudioIODeviceType>& AudioEngine::getDeviceTypes()
{
    registerDeviceTypes();
    return deviceManager.getAvailableDeviceTypes();
}

void AudioEngine::restoreAudioDevice()
{
    if (deviceInitialised)
        return;
    deviceInitialised = true;

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    registerDeviceTypes();

    std::unique_ptr<juce::XmlElement> savedState;
    {
        SettingsFile settings;
        // The value is the settings file's text: read through the XML reader, not PropertySet's parser.
        if (const auto text = settings.getValue (deviceStateKey); text.isNotEmpty())
            savedState = XmlReader::parse (text).root;
    }

    if (savedState != nullptr)
    {
        applyWindowsAudioBufferDefault (savedState.get());
        requestedDeviceType = savedState->getStringAttribute ("deviceType");
        requestedOutputDeviceName = savedState->getStringAttribute ("audioOutputDeviceName");
    }

    lastDeviceError = deviceManager.initialise (2, 2, savedState.get(), true);

    if (savedState == nullptr && deviceManager.getCurrentAudioDeviceType() == deviceRules.largeBufferType)
    {
        if (auto* device = deviceManager.getCurrentAudioDevice())
        {
            const auto size = deviceRules.largeBufferSize;
            if (device->getAvailableBufferSizes().contains (size) && device->getCurrentBufferSizeSamples() != size)
            {
                const auto previous = deviceManager.getAudioDeviceSetup();
                auto setup = previous;
                setup.bufferSize = size;
                const auto error = deviceManager.setAudioDeviceSetup (setup, true);
                if (error.isNotEmpty())
                {
                    juce::Logger::writeToLog ("[AudioEngine] Windows Audio buffer change failed: " + error);
                    lastDeviceError = deviceManager.setAudioDeviceSetup (previous, true);
                }
                else
                {
                    lastDeviceError.clear();
                }
            }
        }
    }

    // A machine without a usable sound card (a server, a CI runner) plays on the headless device.
    if (deviceManager.getCurrentAudioDevice() == nullptr && ! createDeviceTypes)
    {
        const auto error = lastDeviceError;
        deviceManager.setCurrentAudioDeviceType (HeadlessAudioDeviceType::typeName, true);
        if (deviceManager.getCurrentAudioDevice() != nullptr)
        {
            juce::Logger::writeToLog ("[AudioEngine] No audio output could be opened"
                                      + (error.isNotEmpty() ? " (" + error + ")" : juce::String())
                                      + "; using the headless device.");
            lastDeviceError.clear();
        }
    }

    // The one line a user who started the program from a terminal sees in place of the sound
    // libraries' own failures (those go to the log): sound plays on no real device.
    if (auto* device = deviceManager.getCurrentAudioDevice();
        device != nullptr && ! createDeviceTypes && device->getTypeName() == HeadlessAudioDeviceType::typeName)
        std::cerr << headlessOutputNotice << std::flush;

    logAudioDevice (lastDeviceError);
    juce::Logger::writeToLog ("Audio device bring-up: " + juce::String (juce::Time::getMillisecondCounterHiRes() - startMs, 3) + " ms");
}

void AudioEngine::reopenAudioDevice()
{
    if (! deviceInitialised)
    {
        restoreAudioDevice();
        return;
    }

    if (deviceManager.getCurrentAudioDevice() != nullptr)
        return;

    const auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.outputDeviceName.isEmpty() && setup.inputDeviceName.isEmpty())
        return;

    deviceManager.restartLastAudioDevice();
    lastDeviceError = deviceManager.getCurrentAudioDevice() != nullptr
                          ? juce::String()
                          : juce::String ("The selected audio device could not be reopened.");
    logAudioDevice (lastDeviceError);
}

void AudioEngine::saveAudioDeviceState()
{
    if (! deviceInitialised && ! deviceStarted)
        return;

    const auto setup = deviceManager.getAudioDeviceSetup();
    const auto noDevice = deviceManager.getCurrentAudioDevice() == nullptr && setup.outputDeviceName.isEmpty()
                          && setup.inputDeviceName.isEmpty();
    if (! noDevice && ! isOutputDeviceUsable())
        return; // keep the last good state

    if (auto state = deviceManager.createStateXml())
    {
        SettingsFile settings;
        settings.setValue (deviceStateKey, state.get());
        settings.saveIfNeeded();
    }
}

bool AudioEngine::isOutputDeviceUsable()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen())
        return false;

    const auto rate = device->getCurrentSampleRate();
    const auto size = device->getCurrentBufferSizeSamples();
    return rate >= 8000.0 && rate <= 192000.0 && size >= 16 && size <= 8192
           && device->getActiveOutputChannels().countNumberOfSetBits() > 0;
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &deviceManager)
        return;

    if (isOutputDeviceUsable())
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        requestedDeviceType = device->getTypeName();
        requestedOutputDeviceName = device->getName();
    }

    saveAudioDeviceState();
    logAudioDevice ({});
}

void AudioEngine::logAudioDevice (const juce::String& error)
{
    const auto requested = requestedDeviceType + " / "
                           + (requestedOutputDeviceName.isNotEmpty() ? requestedOutputDeviceName : juce::String ("(default)"));
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device != nullptr)
    {
        const auto rate = device->getCurrentSampleRate();
        const auto toMs = [rate] (int samples) { return rate > 0.0 ? samples * 1000.0 / rate : 0.0; };
        const auto outputs = device->getActiveOutputChannels();
        juce::Logger::writeToLog ("[AudioEngine] Audio device: " + device->getTypeName() + " / " + device->getName()
                                  + " SR=" + juce::String (rate) + " BS=" + juce::String (device->getCurrentBufferSizeSamples())
                                  + " activeOutputs=0x" + outputs.toString (16) + " outputCount="
                                  + juce::String (outputs.countNumberOfSetBits()) + " latency in="
                                  + juce::String (toMs (device->getInputLatencyInSamples()), 1) + "ms out="
                                  + juce::String (toMs (device->getOutputLatencyInSamples()), 1) + "ms; requested=" + requested
                                  + "; error=" + (error.isNotEmpty() ? error : device->getLastError()));
    }
    else
    {
        juce::Logger::writeToLog ("[AudioEngine] Audio device: none; requested=" + requested + "; error=" + error);
    }

    if (requestedOutputDeviceName.isNotEmpty() && (device == nullptr || device->getName() != requestedOutputDeviceName))
        juce::Logger::writeToLog ("[AudioEngine] WARNING: selected " + requested + " but the active device is "
                                  + (device != nullptr ? device->getTypeName() + " / " + device->getName() : juce::String ("none")));
}

void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    deviceStarted = true;
    deviceRunning.store (true);

    const ScopedProcessorListWrite lock (processorLock);

    sampleRate = device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 48000.0;
    blockSize = juce::jmax (1, device->getCurrentBufferSizeSamples());
    latencyHoldSamples = 0;
    blockRolling = false;
    stopFadeRemaining = 0;
    silentSamples.store (0);

    outputMuteRamp.rampLength = GainRamp::lengthForRate (sampleRate);
    outputMuteRamp.snapTo (outputMuted.load() ? 0.0f : 1.0f);

    protectionRelease = releaseForRate (sampleRate);
    protectionGain = 1.0f;
    protectionReduction = 0.0f;

    masterBuffer.setSize (2, blockSize);
    makeSamplesPresent (masterBuffer);
    signalCheck.samplesCounted = 0;
    signalCheck.armed = signalCheck.sawNonZero = signalCheck.sawNonFinite = false;
    signalCheck.result.store (0);

    const auto outputs = device->getActiveOutputChannels();
    const auto outputCount = outputs.countNumberOfSetBits();
    juce::Logger::writeToLog ("[AudioEngine] Opened outputs: mask=0x" + outputs.toString (16) + " count="
                              + juce::String (outputCount) + " actual SR=" + juce::String (sampleRate)
                              + " BS=" + juce::String (blockSize));

    engineSynth.setCurrentPlaybackSampleRate (sampleRate);
    deviceLatencySamples = juce::jmax (0, device->getInputLatencyInSamples()) + juce::jmax (0, device->getOutputLatencyInSamples());

    const auto channels = juce::jmax (2, outputCount);
    for (auto* buffer : { &trackBuffer, &instrumentBuffer, &clipWorkBuffer, &synthBuffer })
    {
        buffer->setSize (channels, blockSize);
        makeSamplesPresent (*buffer);
    }

    masterChain.prepare (sampleRate, blockSize, 2);
    masterLoudness.prepare (sampleRate, blockSize, 2);
    // Whatever plays is measured here and in the master inserts: their windows are made present
    // before the first sound.
    masterLoudness.prefault();
    masterChainPrepared = true;

    masterInserts.volume = 1.0f;
    masterInserts.prepareToPlay (sampleRate, blockSize);
    masterInserts.loudnessMeter.prefault();
    masterInsertsPrepared = true;

    for (auto& processor : trackProcessors)
        processor->prepareToPlay (sampleRate, blockSize);
    prefaultSoundingTracks();

    prepareSincTable();
    requestAudioFileConversion();
    traceRecorder->prepare (sampleRate, blockSize);
    coreWatch.start();
}

void AudioEngine::prefaultSoundingTracks()
{
    std::shared_ptr<const MusicProject> project;
    {
        const juce::ScopedLock lock (snapshotLock);
        if (hasSnapshot)
            project = snapshots[snapshotIndex];
    }
    if (project == nullptr)
        return;

    // Tracks of the shown tab that hold clips: hidden tracks do not play.
    std::vector<int> shown;
    if (project->tabs.empty())
        for (int i = 0; i < (int) project->tracks.size(); ++i)
            shown.push_back (i);
    else
        shown = project->getActiveTabTrackIndices();
    std::set<juce::String> sounding;
    for (const auto index : shown)
    {
        if (index < 0 || (size_t) index >= project->tracks.size())
            continue;
        const auto& track = project->tracks[(size_t) index];
        if (! track.clips.empty() || ! track.audioClips.empty())
            sounding.insert (track.id);
    }
    for (auto& processor : trackProcessors)
        if (sounding.count (processor->trackId) != 0)
            processor->prefaultSoundRings();
}

void AudioEngine::audioDeviceStopped()
{
    deviceRunning.store (false);
    outputSilenced.store (true);

    {
        const ScopedProcessorListWrite lock (processorLock);
        masterChainPrepared = false;
        masterInsertsPrepared = false;
    }
    coreWatch.stop();
}

//==============================================================================
// Project and processors

void AudioEngine::setProject (const MusicProject& project)
{
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    masterChain.volumeOverride = juce::jlimit (0.0f, 2.0f, std::isnan (project.masterVolume) ? 1.0f : project.masterVolume);
    masterChain.setEqSettings (project.masterEq);

    // The scheduler sizes trackMidi to the published track count on the audio thread: buffers it
    // adds have no space, so every buffer a publish brings into use gets its space first.
    const auto numTracks = project.tracks.size();
    if (trackMidiReady < numTracks)
    {
        const ScopedProcessorListWrite lock (processorLock);
        trackMidi.reserve (numTracks);
        while (trackMidi.size() < numTracks)
            trackMidi.emplace_back();
        for (size_t i = 0; i < numTracks; ++i)
            trackMidi[i].ensureSize (juce::jmax ((size_t) trackMidiBytes, trackMidiBufferBytes));
    }
    // Buffers past this count go with the scheduler's next block.
    trackMidiReady = numTracks;

    int current = 0;
    {
        const juce::ScopedLock lock (snapshotLock);
        current = snapshotIndex;
    }
    if (midiOutputScheduler != nullptr)
        midiOutputScheduler->releaseInactiveSnapshot();

    // The idle slot is reused only when nobody (the scheduler, a reader) still holds it.
    const auto idle = 1 - current;
    auto& slot = snapshots[idle];
    if (slot == nullptr || slot.use_count() != 1)
        slot = project.createPlaybackCopy();
    else
        project.copyContentTo (*slot);

    if (midiOutputScheduler != nullptr)
    {
        // A song with denser blocks needs larger buffers before it becomes current.
        const auto bytes = midiOutputScheduler->prepare (slot);
        if (bytes > trackMidiBufferBytes)
        {
            const ScopedProcessorListWrite lock (processorLock);
            for (auto& buffer : trackMidi)
                buffer.ensureSize (bytes);
            trackMidiBufferBytes = bytes;
        }
        midiOutputScheduler->commitPrepared();
    }

    {
        const juce::ScopedLock lock (snapshotLock);
        snapshotIndex = idle;
        hasSnapshot = true;
    }

    lastSnapshotBuildMs = juce::Time::getMillisecondCounterHiRes() - startMs;

    loadAudioClipFiles (project);
}

void AudioEngine::applyProjectSettings (const MusicProject& project)
{
    setProject (project);

    bool allMatch = true;
    {
        const ScopedProcessorListRead lock (processorLock);
        const auto count = juce::jmin (trackProcessors.size(), project.tracks.size());
        for (size_t i = 0; i < count && allMatch; ++i)
            allMatch = trackProcessors[i]->effectsMatch (project.tracks[i]);

        if (allMatch)
        {
            for (size_t i = 0; i < count; ++i)
            {
                auto& processor = *trackProcessors[i];
                const auto& track = project.tracks[i];
                processor.muted = track.muted;
                processor.soloed = track.solo;
                processor.volume = track.volume;
                processor.pan = track.pan;
            }
            return;
        }
    }

    const ScopedProcessorListWrite lock (processorLock);
    const auto count = juce::jmin (trackProcessors.size(), project.tracks.size());
    for (size_t i = 0; i < count; ++i)
    {
        auto& processor = *trackProcessors[i];
        const auto& track = project.tracks[i];
        processor.muted = track.muted;
        processor.soloed = track.solo;
        processor.volume = track.volume;
        processor.pan = track.pan;
        processor.setEqSettings (track.eq);
        processor.setCompressorSettings (track.comp);
        processor.setDelaySettings (track.delay);
        processor.setReverbSettings (track.reverb);
    }
}

bool AudioEngine::shownTabHasDeferredPlugins (const MusicProject& project)
{
    // The deferred processors' tracks first (usually none), then one look-up per shown track.
    std::set<juce::String> deferred;
    {
        const ScopedProcessorListRead lock (processorLock);
        for (const auto& processor : trackProcessors)
            if (processor->pluginsDeferred)
                deferred.insert (processor->trackId);
    }
    if (deferred.empty())
        return false;

    for (const auto index : project.getActiveTabTrackIndices())
        if (juce::isPositiveAndBelow (index, (int) project.tracks.size()) && deferred.count (project.tracks[(size_t) index].id) != 0)
            return true;
    return false;
}

void AudioEngine::installTrackProcessors (std::vector<std::unique_ptr<TrackProcessor>> processors)
{
    {
        const ScopedProcessorListWrite lock (processorLock);
        std::swap (trackProcessors, processors);
        latencyHoldSamples = 0;
    }

    for (auto& old : processors)
        retire (std::move (old));
}

void AudioEngine::retire (std::unique_ptr<TrackProcessor> processor)
{
    if (processor == nullptr)
        return;

    try
    {
        processor->releaseResources();
    }
    catch (...)
    {
    }
    retiredProcessors.push_back ({ std::move (processor), {}, juce::Time::getMillisecondCounterHiRes() });
}

TrackProcessor* AudioEngine::getTrackProcessor (int index)
{
    const ScopedProcessorListRead lock (processorLock);
    return juce::isPositiveAndBelow (index, (int) trackProcessors.size()) ? trackProcessors[(size_t) index].get() : nullptr;
}

int AudioEngine::getNumTrackProcessors()
{
    const ScopedProcessorListRead lock (processorLock);
    return (int) trackProcessors.size();
}

void AudioEngine::modifyTrackProcessor (int index, const std::function<void (TrackProcessor&)>& function)
{
    const ScopedProcessorListWrite lock (processorLock);
    if (juce::isPositiveAndBelow (index, (int) trackProcessors.size()) && function)
        function (*trackProcessors[(size_t) index]);
}

juce::String AudioEngine::withLoadedPlugin (const MusicProject& project, int trackIndex, int slotIndex,
                                            std::function<juce::Result (HostedPlugin&)> function)
{
    const ScopedProcessorListWrite lock (processorLock);

    try
    {
        if (trackIndex == -1)
        {
            if (! juce::isPositiveAndBelow (slotIndex, (int) project.masterFxChain.size()))
                return "Specify an existing master effect slot.";

            return masterInserts.withPluginForParameters (slotIndex, project.masterFxChain[(size_t) slotIndex].pluginId,
                                                          std::move (function))
                .getErrorMessage();
        }

        if (! juce::isPositiveAndBelow (trackIndex, (int) project.tracks.size()))
            return "Track no longer exists.";

        const auto& track = project.tracks[(size_t) trackIndex];
        if (slotIndex < -1 || slotIndex >= (int) track.fxChain.size())
            return "Effect slot does not exist.";

        const auto key = slotIndex < 0 ? track.instrument.pluginId : track.fxChain[(size_t) slotIndex].pluginId;

        for (auto& processor : trackProcessors)
            if (processor->trackId == track.id)
                return processor->withPluginForParameters (slotIndex, key, std::move (function)).getErrorMessage();

        return "Track plugin is not loaded.";
    }
    catch (...)
    {
        return "Plugin failed while reading or changing its settings.";
    }
}

void AudioEngine::retireReleasedPlugins()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    std::vector<std::pair<HostedPlugin, juce::String>> released; // with the track it left
    {
        const ScopedProcessorListRead lock (processorLock);
        for (auto& processor : trackProcessors)
            for (auto& plugin : processor->takeReleasedPlugins())
                released.push_back ({ std::move (plugin), processor->trackId });
    }
    for (auto& plugin : masterInserts.takeReleasedPlugins())
        released.emplace_back (std::move (plugin), juce::String());
    for (auto& entry : retiredProcessors)
        if (entry.processor != nullptr)
            for (auto& plugin : entry.processor->takeReleasedPlugins())
                released.push_back ({ std::move (plugin), entry.processor->trackId });

    for (auto& [plugin, trackId] : released)
        retiredProcessors.push_back ({ nullptr, std::move (plugin), now, trackId });
}

namespace
{
// Plug-in instances a retired entry holds (its own and its processor's instrument and inserts).
int heldPluginInstances (const HostedPlugin& plugin, const TrackProcessor* processor)
{
    int count = plugin != nullptr ? 1 : 0;
    if (processor != nullptr)
    {
        count += processor->getInstrumentPlugin() != nullptr ? 1 : 0;
        for (int k = 0; k < processor->getNumInsertEffects(); ++k)
            count += processor->getInsertEffectPlugin (k) != nullptr ? 1 : 0;
    }
    return count;
}
} // namespace

void AudioEngine::tellTrackOfDestructionFault (const juce::String& trackId)
{
    if (trackId.isEmpty())
        return;
    const ScopedProcessorListRead lock (processorLock);
    for (auto& processor : trackProcessors)
        if (processor->trackId == trackId)
            processor->setStatusMessage (uiText ("A plug-in of this track crashed while it was being closed. It stays in memory, unused, "
                                                 "until Velmora quits; save your project and restart Velmora when convenient.",
                                                 "このトラックのプラグインが終了処理中に異常終了しました。Velmora を終了するまで使われないままメモリに残ります。"
                                                 "都合のよいときにプロジェクトを保存して Velmora を再起動してください。"));
}

void AudioEngine::destroyRetiredProcessors (bool force)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (! force && busyCount.load() > 0)
        return;

    // Processors that hold no plug-in go at once, playing or not and while a rebuild runs: no
    // plug-in code runs in their destruction, none of them is an instrument a rebuild may take
    // over, and edits in quick succession (or while the loop plays) would otherwise pile them up.
    // Plug-ins retired 1500 ms ago go one per call once no rebuild runs and the transport rests.
    // While it plays (or a rebuild lives) every plug-in retired 1000 ms ago goes, so that none waits
    // much longer than a second; and whatever the state, instances beyond two per plug-in slot of
    // the song go at once, the oldest first.
    const auto transportActive = ! force && transport != nullptr && (transport->playState.load() == 1 || transport->recording.load());
    const auto resting = liveRebuildCount <= 0 && ! transportActive && now - lastActiveMs >= 1500.0;
    bool oneMayGo = resting;
    bool destroyedAny = false;

    int waiting = 0;
    for (const auto& entry : retiredProcessors)
        waiting += heldPluginInstances (entry.plugin, entry.processor.get());
    // The song's instrument and insert plug-in slots, from the snapshot the callback plays.
    std::shared_ptr<MusicProject> song;
    {
        const juce::ScopedLock lock (snapshotLock);
        if (hasSnapshot)
            song = snapshots[snapshotIndex];
    }
    int slots = song != nullptr ? (int) song->masterFxChain.size() : 0;
    if (song != nullptr)
        for (const auto& track : song->tracks)
            slots += (track.instrument.kind == "vst3" || track.instrument.kind == "vst" ? 1 : 0) + (int) track.fxChain.size();
    song.reset();
    const auto allowed = 2 * juce::jmax (1, slots);

    ++busyCount;
    for (auto it = retiredProcessors.begin(); it != retiredProcessors.end();)
    {
        const auto held = heldPluginInstances (it->plugin, it->processor.get());
        const auto pluginFree = held == 0 && (it->processor == nullptr || ! it->processor->holdsPlugins());
        const auto age = now - it->retiredAtMs;
        const auto goes = force || pluginFree || (held > 0 && waiting > allowed)
                          || (resting ? oneMayGo && age >= 1500.0 : age >= 1000.0);
        if (! goes)
        {
            ++it;
            continue;
        }
        if (! pluginFree)
            oneMayGo = false;
        waiting -= held;

        auto entry = std::move (*it);
        it = retiredProcessors.erase (it);
        const auto name = entry.plugin != nullptr ? entry.plugin.getName() : retiredObjectName (nullptr, entry.processor.get());
        appendPluginActivityLog ("destroy begin: " + name);
        // Destruction is plug-in code: each instance goes under the fault guard, the plug-in first,
        // then the processor's; one that faults is kept (never called again) and its track told.
        std::vector<HostedPlugin> plugins;
        plugins.push_back (std::move (entry.plugin));
        auto trackId = entry.trackId;
        if (entry.processor != nullptr)
        {
            trackId = entry.processor->trackId;
            for (auto& plugin : entry.processor->takePluginsToDestroy())
                plugins.push_back (std::move (plugin));
        }
        bool faulted = false;
        for (auto& plugin : plugins)
        {
            if (plugin != nullptr)
                appendPluginActivityLog ("destroy plug-in: " + plugin.getName());
            if (! plugin.destroyNow())
                faulted = true;
        }
        try
        {
            entry.processor.reset();
        }
        catch (...)
        {
            juce::Logger::writeToLog ("[AudioEngine] a retired plug-in threw while being destroyed");
        }
        if (faulted)
            tellTrackOfDestructionFault (trackId);
        appendPluginActivityLog ("destroy end: " + name);
        destroyedAny = true;
    }
    --busyCount;

    if (destroyedAny && ! force)
        Platform::returnFreedHeapMemory();
}

float AudioEngine::getTrackRmsLevel (int index)
{
    const ScopedProcessorListRead lock (processorLock);
    return juce::isPositiveAndBelow (index, (int) trackProcessors.size()) ? trackProcessors[(size_t) index]->rmsLevel.load() : 0.0f;
}

float AudioEngine::getTrackLoudnessLufs (int index)
{
    const ScopedProcessorListRead lock (processorLock);
    return juce::isPositiveAndBelow (index, (int) trackProcessors.size())
               ? trackProcessors[(size_t) index]->loudnessMeter.getLoudnessLufs()
               : -100.0f;
}

std::pair<float, float> AudioEngine::getTrackMeter (int index, bool resetPeak)
{
    const ScopedProcessorListRead lock (processorLock);
    if (! juce::isPositiveAndBelow (index, (int) trackProcessors.size()))
        return { 0.0f, 0.0f };

    auto& processor = *trackProcessors[(size_t) index];
    const std::pair<float, float> meter { processor.rmsLevel.load(), processor.peakLevel.load() };
    if (resetPeak)
        processor.peakLevel = 0.0f;
    return meter;
}

//==============================================================================
// Live values

void AudioEngine::setTrackVolumeLive (int trackIndex, float volume)
{
    const juce::ScopedLock lock (snapshotLock);
    if (hasSnapshot && snapshots[snapshotIndex] != nullptr
        && juce::isPositiveAndBelow (trackIndex, (int) snapshots[snapshotIndex]->tracks.size()))
        snapshots[snapshotIndex]->tracks[(size_t) trackIndex].volume = volume;
}

float AudioEngine::getPlaybackTrackVolume (int trackIndex)
{
    const juce::ScopedLock lock (snapshotLock);
    if (hasSnapshot && snapshots[snapshotIndex] != nullptr
        && juce::isPositiveAndBelow (trackIndex, (int) snapshots[snapshotIndex]->tracks.size()))
        return std::as_const (*snapshots[snapshotIndex]).tracks[(size_t) trackIndex].volume;
    return -1.0f;
}

void AudioEngine::setMasterEqLive (const EqSettings& settings)
{
    const juce::ScopedLock lock (snapshotLock);
    if (hasSnapshot && snapshots[snapshotIndex] != nullptr)
        snapshots[snapshotIndex]->masterEq = settings;
}

void AudioEngine::setMasterVolumeLive (float gain) noexcept
{
    masterChain.volumeOverride = juce::jlimit (0.0f, 2.0f, std::isnan (gain) ? 1.0f : gain);
}

void AudioEngine::setMasterCompressorLive (const CompressorSettings& settings)
{
    const juce::ScopedLock lock (snapshotLock);
    if (hasSnapshot && snapshots[snapshotIndex] != nullptr)
        snapshots[snapshotIndex]->masterComp = settings;
}

void AudioEngine::setMidiInputTarget (int trackIndex, int channel)
{
    midiInputTarget = trackIndex;
    midiInputChannel = juce::jlimit (1, 16, channel);
}

void AudioEngine::setActiveTrackIndices (const std::vector<int>& indices)
{
    // The same tracks again (every edit within a tab) hand nothing on: the callback and the
    // scheduler hold them already.
    if (activeTrackIndicesSent && indices == sentActiveTrackIndices && sentActiveTrackScheduler == midiOutputScheduler)
        return;
    sentActiveTrackIndices = indices;
    sentActiveTrackScheduler = midiOutputScheduler;
    activeTrackIndicesSent = true;

    std::set<int> fresh (indices.begin(), indices.end());
    {
        const juce::SpinLock::ScopedLockType lock (activeTracksLock);
        std::swap (pendingActiveTracks, fresh);
        pendingActiveTracksSet = true;
    }
    // fresh now holds the previous pending set and is released here, on the message thread.

    if (midiOutputScheduler != nullptr)
        midiOutputScheduler->setActiveTrackIndices (indices);
}

void AudioEngine::allNotesOffOnStop()
{
    const juce::SpinLock::ScopedLockType lock (toneLock);
    pendingTone.pending = false;
    int expected = 0;
    pendingNoteRelease.compare_exchange_strong (expected, 1);
}

void AudioEngine::allNotesOffOnPause()
{
    allNotesOffOnStop();
}

void AudioEngine::requestHardReset()
{
    const juce::SpinLock::ScopedLockType lock (toneLock);
    pendingTone.pending = false;
    pendingNoteRelease.store (2);
}

void AudioEngine::playTestTone (int midiNote, float seconds, float gain)
{
    const auto note = juce::jlimit (0, 127, midiNote);
    const juce::SpinLock::ScopedLockType lock (toneLock);
    pendingTone.frequency = (float) (440.0 * std::pow (2.0, (note - 69) / 12.0));
    pendingTone.seconds = juce::jmax (seconds, 0.05f);
    pendingTone.gain = juce::jlimit (0.01f, 0.5f, gain);
    pendingTone.pending = true;
}

void AudioEngine::setProcessingSuspended (bool shouldBeSuspended)
{
    const ScopedProcessorListWrite lock (processorLock);
    processingSuspended = shouldBeSuspended;
}

bool AudioEngine::isProcessingSuspended() const
{
    const ScopedProcessorListRead lock (processorLock);
    return processingSuspended;
}

bool AudioEngine::isIdle() const
{
    if (transport != nullptr && (transport->playState.load() == 1 || transport->recording.load()))
        return false;
    if (! deviceRunning.load())
        return true;
    if (pendingNoteRelease.load() != 0 || toneRemaining.load() >= 1 || msSinceMidiInput() < 2000.0)
        return false;
    return silentSamples.load() >= (int) (2.0 * sampleRate);
}

double AudioEngine::msSinceMidiInput() const noexcept
{
    if (midiEngine == nullptr)
        return 1.0e12;

    const auto last = juce::jmax (midiEngine->lastNoteInputMs.load(), midiEngine->lastOtherInputMs.load());
    return last > 0.0 ? juce::Time::getMillisecondCounterHiRes() - last : 1.0e12;
}

//==============================================================================
// Diagnostics timer

namespace
{
float toDb (float x)
{
    return x <= 0.0f ? -100.0f : juce::jmax (-100.0f, 20.0f * std::log10 (x));
}
} // namespace

void AudioEngine::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (transport != nullptr && (transport->playState.load() == 1 || transport->recording.load()))
        lastActiveMs = now;

    {
        const ScopedProcessorListRead lock (processorLock);
        for (auto& processor : trackProcessors)
            processor->reportFaults();
    }
    masterInserts.reportFaults();

    retireReleasedPlugins();
    destroyRetiredProcessors (false);

    const auto peak = outputPeakSinceReport.exchange (0.0f);
    const auto overs = outputOversSinceReport.exchange (0);
    const auto canReport = now - lastReportMs >= 5000.0;

    if (overs > 0 && canReport)
        juce::Logger::writeToLog ("[AudioEngine] OUTPUT OVERLOAD: peak=" + juce::String (peak, 3) + " ("
                                  + juce::String (toDb (peak), 1) + " dBFS), samples above full scale=" + juce::String (overs)
                                  + "; signal is preserved without automatic attenuation");

    if (++diagnosticTicks % 10 == 0)
    {
        CallbackReport report;
        report.blocks = callbackCount.exchange (0);
        report.late = lateCallbackCount.exchange (0);
        report.worstMs = worstCallbackMs.exchange (0.0f);
        report.budgetMs = callbackBudgetMs.load();
        report.stalledLate = stalledLateCallbackCount.exchange (0);
        report.worstStallMs = worstCallbackStallMs.exchange (0.0f);
        report.refusedTries = takeRefusedBlocks();
        report.heldLate = heldLateCallbackCount.exchange (0);
        report.worstHeldMs = worstCallbackHeldMs.exchange (0.0f);
        if (report.late > 0)
            juce::Logger::writeToLog (audioDeadlineMessage (report));

        if (auto* device = deviceManager.getCurrentAudioDevice())
        {
            const auto xruns = device->getXRunCount();
            if (xruns > 0 && lastXRunCount >= 0 && lastXRunCount < xruns)
                juce::Logger::writeToLog ("[AudioEngine] DRIVER XRUNS: " + juce::String (xruns - lastXRunCount) + " new ("
                                          + device->getTypeName() + " " + device->getName() + ")");
            lastXRunCount = xruns;
        }
    }

    const auto minGain = protectionMinGainSinceReport.exchange (1.0f);
    const auto mixPeak = mixPeakSinceReport.exchange (0.0f);
    if (canReport && (overs > 0 || (minGain < 1.0f && mixPeak > 1.0f)))
        lastReportMs = now;

    if (minGain < 1.0f && mixPeak > 1.0f && canReport)
        juce::Logger::writeToLog ("[AudioEngine] OUTPUT PROTECTION: mix peak=" + juce::String (toDb (mixPeak), 1)
                                  + " dBFS exceeded full scale; limited by up to " + juce::String (-toDb (minGain), 1)
                                  + " dB at the device output instead of hard clipping (mix/export unchanged)");

    const auto verdict = signalCheck.result.exchange (0);
    if (verdict != 0)
        juce::Logger::writeToLog (juce::String ("[AudioEngine] output signal: ")
                                  + (verdict == 1 ? "no" : verdict == 2 ? "yes" : "invalid (non-finite samples)")
                                  + " (first ~1 s after playback/monitoring/test tone; app callback output only)");
}
