// AudioEngine: the device callback, output protection and output analysis. Audio thread only:
// nothing here allocates in steady state, waits for a lock, logs or touches files.

#include "audio/AudioEngine.h"

#include "audio/AudioTakeRecorder.h"
#include "audio/AudioTrace.h"
#include "audio/EngineDiagnostics.h"
#include "audio/MidiEngine.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TrackMidiMessages.h"
#include "audio/TransportState.h"

#include "model/MusicProject.h"
#include "model/TrackAutomation.h"

#include <cmath>

namespace
{
template <typename Value>
void raiseAtomic (std::atomic<Value>& target, Value value) noexcept
{
    auto current = target.load();
    while (value > current && ! target.compare_exchange_weak (current, value))
    {
    }
}

template <typename Value>
void lowerAtomic (std::atomic<Value>& target, Value value) noexcept
{
    auto current = target.load();
    while (value < current && ! target.compare_exchange_weak (current, value))
    {
    }
}

float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// Replaces NaN and infinite samples by silence; true when it found any.
bool replaceNonFinite (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    bool found = false;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int s = 0; s < numSamples; ++s)
        {
            if (! std::isfinite (data[s]))
            {
                data[s] = 0.0f;
                found = true;
            }
        }
    }
    return found;
}

// The largest note-on velocity of a block's MIDI, as 0..1; 0 without note-ons.
float loudestNoteOn (const juce::MidiBuffer& midi) noexcept
{
    int loudest = 0;
    for (const auto metadata : midi)
        if (metadata.numBytes >= 3 && (metadata.data[0] & 0xf0) == 0x90)
            loudest = juce::jmax (loudest, (int) metadata.data[2]);
    return (float) loudest / 127.0f;
}

// Block-local view of the transport, read once at the start of the block.
struct TransportView
{
    bool playing = false, recording = false, scrubbing = false, looping = false;
    int position = 0, ppq = 480, loopStart = 0, loopEnd = 0;
    double tempo = 120.0, carry = 0.0;
};
} // namespace

bool AudioEngine::isTrackActive (int index) const noexcept
{
    return ! activeTracksValid || activeTracks.find (index) != activeTracks.end();
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // 1. Start time, period, no denormals for the block.
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    const auto startCpuMs = callingThreadCpuMs();
    callbackStartMs = startMs;
    coreWatch.noteBlock (startMs);
    const auto periodMs = sampleRate > 0.0 ? numSamples * 1000.0 / sampleRate : 0.0;
    const juce::ScopedNoDenormals noDenormals;

    // 2. Silence first: every early exit leaves the outputs cleared.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs != nullptr && outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    // 3. Activity, for the output analysis.
    const auto activity = (transport != nullptr && transport->playState.load() == 1) || toneRemaining.load() > 0
                          || msSinceMidiInput() < 1000.0;

    // 5. The first two device outputs.
    float* deviceOutputs[2] = { nullptr, nullptr };
    int outputCount = 0;
    for (int ch = 0; ch < numOutputs && outputCount < 2; ++ch)
        if (outputs != nullptr && outputs[ch] != nullptr)
            deviceOutputs[outputCount++] = outputs[ch];

    // 4. Trace arming: from the first played block or MIDI input on, every block.
    traceRecorder->beginBlock (numSamples, transport != nullptr && transport->playState.load() == 1,
                               msSinceMidiInput() < 1.0e11, midiInputTarget);
    bool graphUnavailable = false;

    if (outputCount > 0 && transport != nullptr && midiOutputScheduler != nullptr && numSamples > 0)
    {
        // 6. Audio take recording: only a block that plays reads the input, so a take never holds
        // input of a time the transport did not advance through.
        if (takeRecorder != nullptr)
            takeRecorder->writeInput (inputs, numInputs, numSamples,
                                      transport->recording.load() && transport->playState.load() == 1,
                                      transport->positionTicks.load());

        // 7. The processor list is only tried (one compare-and-swap): a busy list (a rebuild swap, a
        // state capture) gives a silent block while playback time goes on.
        if (! processorLock.tryEnterCallback())
        {
            graphUnavailable = true;
            transport->advance (numSamples, sampleRate);
        }
        else
        {
            // While an export renders offline the device stays silent and the transport frozen.
            if (! processingSuspended)
            {
                renderBlock (numSamples);
                writeDeviceOutputs (deviceOutputs, outputCount, numSamples);
                transport->advance (numSamples, sampleRate);
            }
            processorLock.exitCallback();
        }
    }

    // 37.
    analyseOutput (outputs, numOutputs, numSamples, activity);
    traceRecorder->captureBlock (outputs, numOutputs, numSamples, graphUnavailable);
    // 38.
    finishCallbackStatistics (startMs, startCpuMs, periodMs);
}

void AudioEngine::renderBlock (int numSamples)
{
    const auto fadeLength = juce::jmax (1, (int) (sampleRate * 0.005));

    TransportView t;
    t.playing = transport->playState.load() == 1;
    t.recording = transport->recording.load();
    t.scrubbing = transport->scrubbing.load();
    t.position = transport->positionTicks.load();
    t.tempo = transport->currentTempo();
    t.ppq = transport->currentPpq();
    t.looping = transport->loopEnabled.load();
    t.loopStart = transport->loopStartTick.load();
    t.loopEnd = transport->loopEndTick.load();
    t.carry = transport->resetCarry.load() ? 0.0 : transport->tickCarry;

    // 8. The shown tab's track set, published by the message thread.
    if (activeTracksLock.tryEnter())
    {
        if (pendingActiveTracksSet)
        {
            std::swap (activeTracks, pendingActiveTracks);
            activeTracksValid = true;
            pendingActiveTracksSet = false;
        }
        activeTracksLock.exit();
    }

    // 9. Note release on stop, pause or jump.
    const auto release = pendingNoteRelease.exchange (0);
    if (release == 1 || release == 2)
    {
        for (auto& processor : trackProcessors)
            processor->requestNoteRelease (release == 2);
        engineSynth.allNotesOff (0, release == 1);
        toneRemaining.store (juce::jmin (toneRemaining.load(), fadeLength));
    }

    // 10. A requested test tone starts once the sounding one has faded out.
    if (toneLock.tryEnter())
    {
        if (pendingTone.pending)
        {
            if (toneRemaining.load() < 1)
            {
                toneFrequency = pendingTone.frequency;
                toneGain.store (pendingTone.gain);
                tonePhase = 0.0f;
                tonePosition = 0;
                toneRemaining.store ((int) std::lround (pendingTone.seconds * sampleRate));
                pendingTone.pending = false;
            }
            else
            {
                toneRemaining.store (juce::jmin (toneRemaining.load(), fadeLength));
            }
        }
        toneLock.exit();
    }

    // 11. Clip time.
    const auto rolling = t.playing && ! t.scrubbing;
    if (rolling)
    {
        stopFadeRemaining = 0;
        blockStartSeconds = 60.0 / juce::jmax (t.tempo, 1.0) / juce::jmax (t.ppq, 1) * (t.position + t.carry);
    }
    else
    {
        blockStartSeconds = blockEndSeconds;
        if (blockRolling && ! t.scrubbing)
            stopFadeRemaining = stopFadeLength = fadeLength;
    }
    blockRolling = rolling;

    // 12. Per-track MIDI of this block.
    midiOutputScheduler->render (t.position, numSamples, sampleRate, trackMidi);

    // 13. Live MIDI input of this block.
    liveMidi.clear();
    if (midiEngine != nullptr)
        midiEngine->takeIncomingMessages (liveMidi, sampleRate, numSamples);
    traceRecorder->addMidi (liveMidi);
    traceRecorder->markStage (AudioTraceRecorder::Stage::midi);

    // 15.
    bool anySolo = false;
    for (size_t i = 0; i < trackProcessors.size(); ++i)
        anySolo = anySolo || (isTrackActive ((int) i) && trackProcessors[i]->soloed);

    // 16.
    masterBuffer.setSize (2, numSamples, false, false, true);
    masterBuffer.clear();

    // 17. Play head of the block start.
    if (snapshotLock.tryEnter())
    {
        if (hasSnapshot && snapshots[snapshotIndex] != nullptr)
        {
            lastNumerator = juce::jmax (1, snapshots[snapshotIndex]->numerator);
            lastDenominator = juce::jmax (1, snapshots[snapshotIndex]->denominator);
        }
        else
        {
            lastNumerator = lastDenominator = 4;
        }
        snapshotLock.exit();
    }
    const auto quarters = [&t] (double ticks) { return ticks / juce::jmax (t.ppq, 1); };
    playHead.setPosition (quarters (t.position + t.carry) * 60.0 / t.tempo * sampleRate, sampleRate, t.tempo,
                          lastNumerator, lastDenominator, t.playing, t.recording, t.looping, quarters (t.loopStart),
                          quarters (t.loopEnd));

    // 18. Latency of the audible tracks; a loop wrap or a scrub starts the lines afresh.
    const auto restartLines = (t.playing && t.position < lastBlockPosition) || t.scrubbing;
    int blockLatency = 0;
    for (size_t i = 0; i < trackProcessors.size(); ++i)
    {
        auto& processor = *trackProcessors[i];
        processor.setPlayHead (&playHead);
        if (restartLines)
        {
            processor.clipLatencyLine.restart();
            processor.alignmentLatencyLine.restart();
        }
        if (isTrackActive ((int) i) && ! processor.muted && (! anySolo || processor.soloed))
            blockLatency = juce::jmax (blockLatency, processor.getTotalLatency());
    }
    masterInserts.setPlayHead (&playHead);

    // 19. The compensation never shrinks while something may still sound through it.
    const auto holdLatency = t.playing || t.recording
                             || (deviceRunning.load()
                                 && (pendingNoteRelease.load() != 0 || toneRemaining.load() > 0
                                     || msSinceMidiInput() < 2000.0
                                     || silentSamples.load() < (int) (2.0 * sampleRate)));
    if (holdLatency)
        blockLatency = juce::jmax (blockLatency, latencyHoldSamples);
    latencyHoldSamples = blockLatency;
    lastBlockPosition = t.position;

    // 20. Live input to the input target's MIDI; held notes and pedals stay with their track.
    routeLiveMidi (release);
    // 21.
    traceRecorder->markStage (AudioTraceRecorder::Stage::routing);

    // 22. Track automation of volume and pan.
    if (snapshotLock.tryEnter())
    {
        if (hasSnapshot && snapshots[snapshotIndex] != nullptr)
        {
            const auto& project = *snapshots[snapshotIndex];
            const auto count = juce::jmin (project.tracks.size(), trackProcessors.size());
            for (size_t i = 0; i < count; ++i)
            {
                auto& processor = *trackProcessors[i];
                const auto values = trackAutomationAt (project.tracks[i], t.position, rolling);
                if (values.hasVolume)
                    processor.volume = values.volume;
                if (values.hasPan)
                    processor.pan = values.pan;
            }
        }
        snapshotLock.exit();
    }

    // 23. External General MIDI output, with the mixer folded into CC 7 / CC 10.
    sendExternalMidi (release, numSamples);

    // Tracks played on the external output make no sound here; their meters follow the velocities
    // they send, scaled like the mix.
    const auto externalOutput = midiEngine != nullptr && midiEngine->isOutputOpen();
    const auto meterMasterVolume = externalOutput ? currentMasterVolume() : 1.0f;
    float externalMeterLevel = 0.0f;

    // 24. Tracks.
    for (size_t i = 0; i < trackProcessors.size(); ++i)
    {
        auto& processor = *trackProcessors[i];
        const auto visible = isTrackActive ((int) i);
        bool audible = false, sounding = false;
        if (! visible)
        {
            processor.setActive (false);
            audible = sounding = processor.getTailSamples() > 0 && processor.isAudibleWhenDeactivated();
        }
        else
        {
            processor.setActive (true);
            audible = ! processor.muted && (! anySolo || processor.soloed);
            processor.audible = audible;
            // Mute and solo fade over 5 ms: a track just silenced reaches the mix until its fade ends.
            sounding = processor.fadeToAudible (audible);
        }

        auto& midi = i < trackMidi.size() ? trackMidi[i] : emptyMidi;

        // 24.3 Activity of a track played on the external output; -1 for every other track.
        float activity = -1.0f;
        if (externalOutput && processor.usesBuiltInSynth && ! processor.hasInstrumentPluginNow())
            activity = visible && audible ? loudestNoteOn (midi) : 0.0f;

        if (! visible && processor.getTailSamples() <= 0 && midi.isEmpty() && processor.pendingNoteRelease.load() == 0)
            continue;

        instrumentBuffer.setSize (2, numSamples, false, false, true);
        instrumentBuffer.clear();

        if (sounding)
        {
            trackBuffer.setSize (2, numSamples, false, false, true);
            trackBuffer.clear();
            renderAudioClips (trackBuffer, (int) i, numSamples, sampleRate);
            processor.clipLatencyLine.process (trackBuffer, processor.getInstrumentLatency());

            processor.renderInstrument (instrumentBuffer, midi);
            if ((int) i == traceRecorder->getTracedTrack())
                traceRecorder->captureInstrument (instrumentBuffer, numSamples);
            // After every audible track: the last one's time stays.
            traceRecorder->markStage (AudioTraceRecorder::Stage::instrument);
            trackBuffer.addFrom (0, 0, instrumentBuffer, 0, 0, numSamples);
            trackBuffer.addFrom (1, 0, instrumentBuffer, 1, 0, numSamples);
            processor.processEffects (trackBuffer);
            if (activity >= 0.0f)
            {
                const auto level = processor.updateActivityMeter (activity * processor.volume.load(), numSamples, sampleRate)
                                   * meterMasterVolume;
                externalMeterLevel = juce::jmax (externalMeterLevel, level);
            }
            processor.alignmentLatencyLine.process (trackBuffer, juce::jmax (0, blockLatency - processor.getTotalLatency()));
            processor.applyActivityRamp (trackBuffer);
            if (visible)
                processor.applyAudibleFade (trackBuffer);
            masterBuffer.addFrom (0, 0, trackBuffer, 0, 0, numSamples);
            masterBuffer.addFrom (1, 0, trackBuffer, 1, 0, numSamples);
        }
        else
        {
            // Keeps the instrument's voices and note state moving; nothing reaches the master.
            processor.renderInstrument (instrumentBuffer, midi);
            if ((int) i == traceRecorder->getTracedTrack())
                traceRecorder->captureInstrument (instrumentBuffer, numSamples);
            processor.applyActivityRamp (instrumentBuffer);
        }
    }

    traceRecorder->markStage (AudioTraceRecorder::Stage::tracks);

    // 25.
    blockEndSeconds = blockStartSeconds + numSamples / sampleRate;
    if (! rolling)
        stopFadeRemaining = juce::jmax (0, stopFadeRemaining - numSamples);

    // 26. Without track processors the General MIDI content plays through the engine synth.
    if (trackProcessors.empty())
        renderEngineSynth (numSamples);

    // 28.
    renderTestTone (numSamples, fadeLength);

    // 29.
    if (masterInsertsPrepared)
        masterInserts.processEffects (masterBuffer);

    // A NaN from a plug-in or a damaged clip would stay in the master filters' state and silence
    // the master until the next prepare: such samples enter the master chain as silence.
    if (! masterBuffer.hasBeenCleared() && replaceNonFinite (masterBuffer, numSamples))
        signalCheck.mixHadNonFinite = true;

    // 30. Built-in master EQ, compressor and volume.
    if (masterChainPrepared)
    {
        if (snapshotLock.tryEnter())
        {
            if (hasSnapshot && snapshots[snapshotIndex] != nullptr)
            {
                const auto& project = *snapshots[snapshotIndex];
                const auto volumeOverride = masterChain.volumeOverride.load();
                lastMasterSettings.masterVolume = volumeOverride >= 0.0f ? volumeOverride : project.masterVolume;
                lastMasterSettings.eq = project.masterEq;
                lastMasterSettings.compressor = project.masterComp;
                masterChain.process (masterBuffer, project);
            }
            snapshotLock.exit();
        }
        else
        {
            masterChain.process (masterBuffer, lastMasterSettings);
        }
    }

    // 31. Output mute ramp.
    const auto muted = outputMuted.load();
    outputMuteRamp.setTarget (muted ? 0.0f : 1.0f);
    outputMuteRamp.process (masterBuffer, numSamples);
    outputSilenced.store (muted && ! outputMuteRamp.isRamping() && outputMuteRamp.current == 0.0f);

    // 32.
    if (masterChainPrepared)
        masterLoudness.process (masterBuffer);

    // 33. Master level.
    const auto cleared = masterBuffer.hasBeenCleared();
    double rms[2] = { 0.0, 0.0 };
    for (int ch = 0; ch < 2 && ! cleared; ++ch)
    {
        const auto* data = masterBuffer.getReadPointer (ch);
        double sum = 0.0;
        for (int s = 0; s < numSamples; ++s)
            sum += (double) data[s] * data[s];
        rms[ch] = std::sqrt (sum / numSamples);
    }
    masterLevel.store (juce::jmax ((float) std::sqrt ((rms[0] * rms[0] + rms[1] * rms[1]) * 0.5), externalMeterLevel));

    // 34. Mix peak.
    float mixPeak = 0.0f;
    if (! cleared)
        for (int ch = 1; ch >= 0; --ch)
            mixPeak = juce::jmax (mixPeak, masterBuffer.getMagnitude (ch, 0, numSamples));

    // 35.
    countMixOvers (numSamples);
    protectOutput (numSamples, mixPeak);
    traceRecorder->markStage (AudioTraceRecorder::Stage::master);
}

float AudioEngine::currentMasterVolume() noexcept
{
    const auto volumeOverride = masterChain.volumeOverride.load();
    if (volumeOverride >= 0.0f)
        return volumeOverride;

    if (snapshotLock.tryEnter())
    {
        if (hasSnapshot && snapshots[snapshotIndex] != nullptr)
            lastMasterSettings.masterVolume = snapshots[snapshotIndex]->masterVolume;
        snapshotLock.exit();
    }
    return lastMasterSettings.masterVolume;
}

void AudioEngine::renderEngineSynth (int numSamples)
{
    for (const auto& buffer : trackMidi)
        liveMidi.addEvents (buffer, 0, -1, 0);

    synthBuffer.setSize (2, numSamples, false, false, true);
    synthBuffer.clear();
    engineSynth.renderNextBlock (synthBuffer, channelMessagesOnly (liveMidi, engineSynthMidi), 0, numSamples);
    masterBuffer.addFrom (0, 0, synthBuffer, 0, 0, numSamples);
    masterBuffer.addFrom (1, 0, synthBuffer, 1, 0, numSamples);
}

void AudioEngine::renderTestTone (int numSamples, int fadeLength)
{
    const auto remaining = toneRemaining.load();
    if (remaining <= 0)
        return;

    const auto count = juce::jmin (numSamples, remaining);
    const auto gain = toneGain.load();
    const auto increment = juce::MathConstants<float>::twoPi * toneFrequency / (float) sampleRate;
    auto* left = masterBuffer.getWritePointer (0);
    auto* right = masterBuffer.getWritePointer (1);

    for (int k = 0; k < count; ++k)
    {
        const auto envelope = juce::jmin ((float) (remaining - k) / (float) fadeLength,
                                          (float) (tonePosition + k) / (float) fadeLength, 1.0f);
        const auto sample = gain * std::sin (tonePhase) * envelope;
        left[k] += sample;
        right[k] += sample;
        tonePhase += increment;
        if (tonePhase > juce::MathConstants<float>::twoPi)
            tonePhase -= juce::MathConstants<float>::twoPi;
    }

    toneRemaining.store (remaining - count);
    tonePosition += count;
}

void AudioEngine::protectOutput (int numSamples, float mixPeak)
{
    auto* left = masterBuffer.getWritePointer (0);
    auto* right = masterBuffer.getWritePointer (1);

    if (protectionGain >= 1.0f)
    {
        const auto l = juce::FloatVectorOperations::findMinAndMax (left, numSamples);
        const auto r = juce::FloatVectorOperations::findMinAndMax (right, numSamples);
        const auto over = [] (juce::Range<float> range)
        { return range.getStart() < -protectionThreshold || range.getEnd() > protectionThreshold; };
        if (! over (l) && ! over (r))
            return; // fast path: the buffer is not touched
    }

    float blockMinimum = 1.0f;
    for (int s = 0; s < numSamples; ++s)
    {
        const auto peak = juce::jmax (std::abs (left[s]), std::abs (right[s]));
        const auto target = peak > protectionThreshold ? protectionThreshold / peak : 1.0f;
        const auto reduction = 1.0f - target;

        if (protectionGain > target)
        {
            protectionReduction = reduction; // instant attack
        }
        else
        {
            protectionReduction = (protectionReduction - reduction) * protectionRelease + reduction;
            if (protectionReduction < 1.0e-6f)
                protectionReduction = 0.0f;
        }

        protectionGain = 1.0f - protectionReduction;
        if (protectionGain < 1.0f)
        {
            left[s] *= protectionGain;
            right[s] *= protectionGain;
        }
        blockMinimum = juce::jmin (blockMinimum, protectionGain);
    }

    if (blockMinimum < 1.0f)
    {
        lowerAtomic (protectionMinGainSinceReport, blockMinimum);
        if (mixPeak > 1.0f)
            raiseAtomic (mixPeakSinceReport, mixPeak);
    }
}

void AudioEngine::writeDeviceOutputs (float* const* deviceOutputs, int count, int numSamples) const noexcept
{
    const auto* left = masterBuffer.getReadPointer (0);
    const auto* right = masterBuffer.getReadPointer (1);

    if (count < 2)
    {
        for (int s = 0; s < numSamples; ++s)
            deviceOutputs[0][s] = (finiteOrZero (left[s]) + finiteOrZero (right[s])) * 0.5f;
        return;
    }

    for (int s = 0; s < numSamples; ++s)
    {
        deviceOutputs[0][s] = finiteOrZero (left[s]);
        deviceOutputs[1][s] = finiteOrZero (right[s]);
    }
}

void AudioEngine::analyseOutput (float* const* outputs, int numOutputs, int numSamples, bool activity)
{
    // Overs and the reported peak are taken from the mix before protection (countMixOvers); the
    // device output is only looked at for silence and the signal verdict.
    float largest = 0.0f;
    for (int ch = 0; ch < numOutputs; ++ch)
    {
        if (outputs == nullptr || outputs[ch] == nullptr)
            continue;
        for (int s = 0; s < numSamples; ++s)
        {
            const auto x = outputs[ch][s];
            if (std::isfinite (x))
                largest = juce::jmax (largest, std::abs (x));
        }
    }

    if (largest > 1.0e-6f || activity)
        silentSamples.store (0);
    else
        silentSamples.store ((int) juce::jmin ((double) silentSamples.load() + numSamples, 60.0 * sampleRate));

    // The first second of output after the first block with activity: was anything there?
    if (signalCheck.samplesCounted < 0)
        return;
    signalCheck.armed = signalCheck.armed || activity;
    if (! signalCheck.armed)
        return;

    signalCheck.sawNonFinite = signalCheck.sawNonFinite || signalCheck.mixHadNonFinite;
    signalCheck.mixHadNonFinite = false;

    for (int ch = 0; ch < numOutputs; ++ch)
    {
        if (outputs == nullptr || outputs[ch] == nullptr)
            continue;
        for (int s = 0; s < numSamples; ++s)
        {
            const auto x = outputs[ch][s];
            if (! std::isfinite (x))
                signalCheck.sawNonFinite = true;
            else if (x != 0.0f)
                signalCheck.sawNonZero = true;
        }
    }

    signalCheck.samplesCounted += numSamples;
    if (signalCheck.samplesCounted >= sampleRate)
    {
        signalCheck.result.store (signalCheck.sawNonFinite ? 3 : signalCheck.sawNonZero ? 2 : 1);
        signalCheck.samplesCounted = -1;
    }
}

void AudioEngine::finishCallbackStatistics (double startMs, double startCpuMs, double periodMs)
{
    const auto endMs = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = (float) (endMs - startMs);
    const auto endCpuMs = callingThreadCpuMs();
    const auto held = (float) coreWatch.stoppedWithin (startMs, endMs);
    callbackCount.fetch_add (1);
    if (elapsed > 0.9 * periodMs)
    {
        lateCallbackCount.fetch_add (1);
        // In time but for the machine's hold of the core: its own work did not make it late.
        if (held > 0.0f && elapsed - held <= 0.9 * periodMs)
        {
            heldLateCallbackCount.fetch_add (1);
            raiseAtomic (worstCallbackHeldMs, held);
        }
        // In time but for the part of the block the thread did not run while its core was not held
        // (waiting for a lock, or for its core behind a thread the watch does not see): that wait made
        // it late, not its work, which alone would have been in time.
        else if (startCpuMs >= 0.0 && endCpuMs >= startCpuMs && endCpuMs - startCpuMs <= 0.9 * periodMs)
        {
            const auto stall = juce::jmax (0.0f, elapsed - (float) (endCpuMs - startCpuMs) - held);
            if (stall >= 0.5 * periodMs)
            {
                stalledLateCallbackCount.fetch_add (1);
                raiseAtomic (worstCallbackStallMs, stall);
            }
        }
    }
    raiseAtomic (worstCallbackMs, elapsed);
    callbackBudgetMs = (float) periodMs;
}
