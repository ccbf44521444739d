#include "audio/MasterEffectsChain.h"

#include "audio/ClampOr.h"
#include "audio/CompressorReading.h"

namespace
{
bool compressorDiffers (const CompressorSettings& a, const CompressorSettings& b) noexcept
{
    return a.enabled != b.enabled || a.thresholdDb != b.thresholdDb || a.ratio != b.ratio
        || a.attackMs != b.attackMs || a.releaseMs != b.releaseMs || a.makeupGainDb != b.makeupGainDb;
}
} // namespace

void MasterEffectsChain::prepare (double rate, int maximumBlockSize, int numChannels)
{
    sampleRate = rate > 1000.0 ? rate : 44100.0;

    volumeRamp.rampLength = GainRamp::lengthForRate (sampleRate);
    volumeRamp.stepsLeft = 0;
    volumeRamp.current = volumeRamp.target;
    volumeRampStarted = false;

    const auto block = juce::jmax (1, maximumBlockSize);
    const auto channels = juce::jmax (1, numChannels);
    lowBand.prepare (sampleRate, block, channels);
    midBand.prepare (sampleRate, block, channels);
    highBand.prepare (sampleRate, block, channels);
    compressor.prepare ({ sampleRate, (juce::uint32) block, (juce::uint32) channels });

    applyEqSettings (appliedEq);
    applyCompressorSettings (appliedCompressor);

    // A set handed over but not yet taken was built for the previous rate: it must not reach the
    // filters now that appliedEq is computed at the new one. Its objects leave with the next request.
    {
        const juce::SpinLock::ScopedLockType lock (pendingLock);
        pendingReady = false;
    }

    lastRequestedValid = false;
    prepared = true;
}

void MasterEffectsChain::reset() noexcept
{
    lowBand.reset();
    midBand.reset();
    highBand.reset();
    compressor.reset();
    volumeRampStarted = false;
}

void MasterEffectsChain::applyEqSettings (const EqSettings& settings) noexcept
{
    appliedEq = settings;
    ThreeBandEq::assign (settings, sampleRate, lowBand, midBand, highBand);
}

void MasterEffectsChain::applyCompressorSettings (const CompressorSettings& settings) noexcept
{
    appliedCompressor = settings;
    compressor.setThreshold (clampOr (settings.thresholdDb, -60.0f, 0.0f, -24.0f));
    compressor.setRatio (clampOr (settings.ratio, 1.0f, 20.0f, 1.0f));
    compressor.setAttack (clampOr (settings.attackMs, 0.1f, 200.0f, 10.0f));
    compressor.setRelease (clampOr (settings.releaseMs, 10.0f, 2000.0f, 100.0f));
}

void MasterEffectsChain::setEqSettings (const EqSettings& settings)
{
    if (! prepared)
        return;

    if (lastRequestedValid && ! ThreeBandEq::differs (settings, lastRequestedEq))
        return;

    using Coefficients = BiquadBank::Coefficients;
    EqCoefficientSet fresh;
    fresh.settings = settings;
    fresh.low = new Coefficients (ThreeBandEq::lowShelf (settings, sampleRate));
    fresh.mid = new Coefficients (ThreeBandEq::peak (settings, sampleRate));
    fresh.high = new Coefficients (ThreeBandEq::highShelf (settings, sampleRate));

    {
        const juce::SpinLock::ScopedLockType lock (pendingLock);
        std::swap (pendingEq, fresh);
        pendingReady = true;
    }

    lastRequestedEq = settings;
    lastRequestedValid = true;
    // `fresh` now holds what came out of pendingEq (an untaken set or the objects the audio
    // thread swapped out of the filters); it is released here, on the message thread.
}

void MasterEffectsChain::takePendingEq() noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (pendingLock);
    if (! lock.isLocked() || ! pendingReady)
        return;

    lowBand.exchange (pendingEq.low);
    midBand.exchange (pendingEq.mid);
    highBand.exchange (pendingEq.high);
    appliedEq = pendingEq.settings;
    pendingReady = false;
}

void MasterEffectsChain::process (juce::AudioBuffer<float>& buffer, const MusicProject& project) noexcept
{
    BlockSettings settings;
    settings.masterVolume = project.masterVolume;
    settings.eq = project.masterEq;
    settings.compressor = project.masterComp;
    process (buffer, settings);
}

void MasterEffectsChain::runCompressor (juce::AudioBuffer<float>& buffer, int numSamples, const CompressorSettings& settings) noexcept
{
    if (compressorDiffers (settings, appliedCompressor))
        applyCompressorSettings (settings);

    const auto inPeak = CompressorReading::peakOfFirst (buffer, numSamples);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            data[i] = compressor.processSample (ch, data[i]);
    }

    const auto outPeak = CompressorReading::peakOfFirst (buffer, numSamples);
    gainReductionDb.store (CompressorReading::next (gainReductionDb.load (std::memory_order_relaxed), inPeak, outPeak),
                          std::memory_order_relaxed);
    CompressorReading::applyMakeup (buffer, numSamples, settings.makeupGainDb);
}

void MasterEffectsChain::process (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    if (! prepared || buffer.getNumChannels() < 1 || numSamples < 1)
        return;

    takePendingEq();

    // The EQ settings carry their own switch; the project's switch decides whether the EQ runs.
    if (settings.eq.eqEnabled)
    {
        if (ThreeBandEq::differs (appliedEq, settings.eq))
            applyEqSettings (settings.eq);
        ThreeBandEq::process (appliedEq, buffer, numSamples, lowBand, midBand, highBand);
    }

    if (settings.compressor.enabled)
        runCompressor (buffer, numSamples, settings.compressor);
    else
        gainReductionDb.store (0.0f, std::memory_order_relaxed);

    const auto volumeOverrideNow = volumeOverride.load();
    auto volume = volumeOverrideNow >= 0.0f ? volumeOverrideNow : settings.masterVolume;
    volume = std::isnan (volume) ? 0.0f : juce::jlimit (0.0f, 2.0f, volume);

    if (! volumeRampStarted)
    {
        volumeRamp.snapTo (volume);
        volumeRampStarted = true;
    }

    volumeRamp.setTarget (volume);
    volumeRamp.process (buffer, numSamples);
}
