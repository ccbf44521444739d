#include "audio/TrackEffects.h"

#include "audio/ClampOr.h"
#include "audio/CompressorReading.h"
#include "audio/PresentSamples.h"
#include "audio/SilentBlock.h"

#include <climits>

TrackEffects::TrackEffects()
{
    reverbParameters.roomSize = 0.5f;
    reverbParameters.damping = 0.5f;
    reverbParameters.wetLevel = 0.33f;
    reverbParameters.dryLevel = 0.4f;
    reverbParameters.width = 1.0f;
    reverbParameters.freezeMode = 0.0f;
    reverb.setParameters (reverbParameters);
}

void TrackEffects::prepare (double rate, int blockSize)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    const auto n = juce::jmax (1, blockSize);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) n, 2 };

    eqLowBand.prepare (sampleRate, n, 2);
    eqMidBand.prepare (sampleRate, n, 2);
    eqHighBand.prepare (sampleRate, n, 2);
    compressor.prepare (spec);
    delayLine.prepare (2);
    if (delaySettings.enabled)
        delayLine.prefault();
    // The settings first: preparing settles the reverb's smoothed gains on them, instead of gliding
    // from the defaults (a burst of dry signal in the wet path) over the first 10 ms.
    applyReverbSettings();
    reverb.prepare (sampleRate);
    if (reverbSettings.enabled)
        reverb.prefault();
    reverbBuffer.setSize (2, n);
    makeSamplesPresent (reverbBuffer);

    prepared = true;
    applyEqSettings();
    applyCompressorSettings();
    applyReverbSettings();
    applyDelaySettings();
}

void TrackEffects::reset() noexcept
{
    eqLowBand.reset();
    eqMidBand.reset();
    eqHighBand.reset();
    compressor.reset();
    reverb.reset();
    delayLine.reset();
    delayTail.wake();
    reverbTail.wake();
    quietSamples = 0;
    resting = false;
    prepared = false;
}

void TrackEffects::release() noexcept
{
    reset();
    reverb.release();
    delayLine.release();
    reverbBuffer = juce::AudioBuffer<float>();
}

void TrackEffects::setEqSettings (const EqSettings& s)
{
    eqSettings = s;
    if (prepared)
        applyEqSettings();
}

void TrackEffects::setCompressorSettings (const CompressorSettings& s)
{
    compressorSettings = s;
    if (prepared)
        applyCompressorSettings();
}

void TrackEffects::setReverbSettings (const ReverbSettings& s)
{
    // Before the switch reaches the audio thread: the reverb's rings are made present here.
    if (prepared && s.enabled)
        reverb.prefault();
    reverbSettings = s;
    if (prepared)
        applyReverbSettings();
}

void TrackEffects::setDelaySettings (const DelaySettings& s)
{
    // Before the switch reaches the audio thread: the line's pages are made present here.
    if (prepared && s.enabled)
        delayLine.prefault();
    delaySettings = s;
    if (prepared)
        applyDelaySettings();
}

void TrackEffects::applyEqSettings() noexcept
{
    ThreeBandEq::assign (eqSettings, sampleRate, eqLowBand, eqMidBand, eqHighBand);
}

void TrackEffects::applyCompressorSettings() noexcept
{
    // The project reader limits threshold, attack and release; only the ratio needs a floor here.
    appliedRatio = juce::jmax (1.0f, compressorSettings.ratio);
    compressor.setThreshold (compressorSettings.thresholdDb);
    compressor.setRatio (appliedRatio);
    compressor.setAttack (compressorSettings.attackMs);
    compressor.setRelease (compressorSettings.releaseMs);
}

void TrackEffects::applyReverbSettings() noexcept
{
    reverbParameters.roomSize = clampOr (reverbSettings.roomSize, 0.0f, 1.0f, 0.5f);
    reverbParameters.damping = clampOr (reverbSettings.damping, 0.0f, 1.0f, 0.5f);
    reverbParameters.wetLevel = 1.0f;
    reverbParameters.dryLevel = 0.0f;
    reverbParameters.width = clampOr (reverbSettings.width, 0.0f, 1.0f, 1.0f);
    reverbParameters.freezeMode = 0.0f;
    reverb.setParameters (reverbParameters);
}

void TrackEffects::applyDelaySettings() noexcept
{
    delaySamples = clampOr (delaySettings.timeMs * 0.001f * (float) sampleRate, 1.0f, (float) maxDelaySamples, 1.0f);
    delayFeedback = clampOr (delaySettings.feedback, 0.0f, 0.95f, 0.0f);
    delayMix = clampOr (delaySettings.mix, 0.0f, 1.0f, 0.0f);
}

bool TrackEffects::matches (const Track& track) const noexcept
{
    const auto& c = track.comp;
    const auto& r = track.reverb;
    const auto& d = track.delay;
    // differs() compares with !=, so a NaN on either side never matches.
    return ! ThreeBandEq::differs (eqSettings, track.eq)
        && compressorSettings.enabled == c.enabled && compressorSettings.thresholdDb == c.thresholdDb
        && compressorSettings.ratio == c.ratio && compressorSettings.attackMs == c.attackMs
        && compressorSettings.releaseMs == c.releaseMs && compressorSettings.makeupGainDb == c.makeupGainDb
        && reverbSettings.enabled == r.enabled && reverbSettings.roomSize == r.roomSize && reverbSettings.damping == r.damping
        && reverbSettings.width == r.width && reverbSettings.mix == r.mix
        && delaySettings.enabled == d.enabled && delaySettings.timeMs == d.timeMs
        && delaySettings.feedback == d.feedback && delaySettings.mix == d.mix;
}

void TrackEffects::process (juce::AudioBuffer<float>& buffer, float& gainReductionDb) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    if (! prepared || numSamples <= 0 || buffer.getNumChannels() <= 0)
        return;

    const auto silentIn = isSilentBlock (buffer, buffer.getNumChannels(), numSamples);
    const auto restAfter = restAfterSamples();
    if (silentIn && restAfter >= 0 && quietSamples >= restAfter)
    {
        // Silence in gives exactly silence out: only the compressor reading moves on.
        resting = true;
        gainReductionDb = compressorSettings.enabled ? CompressorReading::next (gainReductionDb, 0.0f, 0.0f) : 0.0f;
        return;
    }
    if (resting && ! silentIn)
    {
        // The skipped silence would have let the compressor's envelope fall to nothing.
        compressor.reset();
        resting = false;
    }

    if (eqSettings.eqEnabled)
        ThreeBandEq::process (eqSettings, buffer, numSamples, eqLowBand, eqMidBand, eqHighBand);

    if (compressorSettings.enabled)
        runCompressor (buffer, numSamples, gainReductionDb);
    else
        gainReductionDb = 0.0f;

    if (delaySettings.enabled)
        runDelay (buffer, numSamples);

    if (reverbSettings.enabled)
        runReverb (buffer, numSamples);

    if (silentIn && isSilentBlock (buffer, buffer.getNumChannels(), numSamples))
        quietSamples = (int) juce::jmin ((juce::int64) quietSamples + numSamples, (juce::int64) INT_MAX);
    else
        quietSamples = 0;
}

void TrackEffects::prefetch (int numSamples) const noexcept
{
    if (! prepared || resting)
        return;
    if (delaySettings.enabled && ! delayTail.sleeping)
        delayLine.prefetch (numSamples, delaySamples);
    if (reverbSettings.enabled && ! reverbTail.sleeping)
        reverb.prefetch (numSamples);
}

int TrackEffects::restAfterSamples() const noexcept
{
    constexpr int filterMemory = 8;
    int samples = 0;
    if (eqSettings.eqEnabled)
        samples = filterMemory;
    if (compressorSettings.enabled)
    {
        // Twenty release times: the envelope has fallen by e^-20 and is reset when sound returns.
        const auto release = juce::jlimit (0.0, 10000.0, std::isnan (compressorSettings.releaseMs) ? 1000.0 : (double) compressorSettings.releaseMs);
        samples = juce::jmax (samples, (int) (20.0 * release * 0.001 * sampleRate) + filterMemory);
    }
    if (delaySettings.enabled)
    {
        if (delayMix <= 0.0f)
            return -1;
        samples = juce::jmax (samples, (int) std::ceil (delaySamples) + filterMemory);
    }
    if (reverbSettings.enabled)
    {
        if (juce::approximatelyEqual (reverbSettings.mix, 0.0f) || std::isnan (reverbSettings.mix))
            return -1;
        samples = juce::jmax (samples, (int) sampleRate);
    }
    return samples;
}

void TrackEffects::runCompressor (juce::AudioBuffer<float>& buffer, int numSamples, float& gainReductionDb) noexcept
{
    const auto inLevel = CompressorReading::peakOfFirst (buffer, numSamples);

    // The compressor was prepared for 2 channels; further channels pass uncompressed.
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            data[i] = compressor.processSample (ch, data[i]);
    }

    const auto outLevel = CompressorReading::peakOfFirst (buffer, numSamples);
    gainReductionDb = CompressorReading::next (gainReductionDb, inLevel, outLevel);
    CompressorReading::applyMakeup (buffer, numSamples, compressorSettings.makeupGainDb);
}

bool TrackEffects::TailWatch::update (float inputPeak, float tailPeak, int numSamples, int memory) noexcept
{
    // A NaN compares false: it counts as sound.
    if (inputPeak < tailFloor && tailPeak < tailFloor)
        quietSamples = (int) juce::jmin ((juce::int64) quietSamples + numSamples, (juce::int64) INT_MAX);
    else
        quietSamples = 0;
    sleeping = quietSamples >= memory;
    return sleeping;
}

void TrackEffects::runDelay (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    const auto inputPeak = buffer.getMagnitude (0, numSamples);
    if (delayTail.sleeping)
    {
        // A silent line adds nothing: the dry part is all that is left.
        if (inputPeak < tailFloor)
        {
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), 1.0f - delayMix, numSamples);
            return;
        }
        delayLine.clearHistory (delaySamples);
        delayTail.wake();
    }

    const auto written = delayLine.process (buffer.getArrayOfWritePointers(), channels, numSamples, delaySamples, delayFeedback, delayMix);
    delayTail.update (inputPeak, written, numSamples, (int) std::ceil (delaySamples) + 2);
}

void TrackEffects::runReverb (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto mix = reverbSettings.mix;
    const auto channels = buffer.getNumChannels();
    const auto inputPeak = buffer.getMagnitude (0, numSamples);
    if (reverbTail.sleeping)
    {
        if (inputPeak < tailFloor)
        {
            buffer.applyGain (0, numSamples, 1.0f - mix);
            return;
        }
        reverb.reset();
        reverbTail.wake();
    }

    // Re-shaped within the storage sized at prepare; grows only for a block larger than announced.
    reverbBuffer.setSize (channels, numSamples, false, false, true);
    for (int ch = 0; ch < channels; ++ch)
    {
        if (buffer.hasBeenCleared())
            reverbBuffer.clear (ch, 0, numSamples);
        else
            reverbBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);
    }

    if (channels == 2)
        reverb.processStereo (reverbBuffer.getWritePointer (0), reverbBuffer.getWritePointer (1), numSamples);
    else if (channels == 1)
        reverb.processMono (reverbBuffer.getWritePointer (0), numSamples);
    // Its combs and all-passes together remember well under 200 ms.
    // The reverb's denormal guard rounds its memories to steps of 2^-27: a silent reverb never
    // falls below a few steps, where its wet output hums on at about -105 dBFS. Memories down to
    // that residue count as a decayed tail.
    constexpr float roundingResidue = 1.0e-7f;
    const auto tail = reverb.getMemoryPeak() <= roundingResidue ? 0.0f : reverbBuffer.getMagnitude (0, numSamples);
    reverbTail.update (inputPeak, tail, numSamples, (int) (0.2 * sampleRate));

    buffer.applyGain (0, numSamples, 1.0f - mix);
    if (! juce::approximatelyEqual (mix, 0.0f))
        for (int ch = 0; ch < channels; ++ch)
            buffer.addFrom (ch, 0, reverbBuffer, ch, 0, numSamples, mix);
}
