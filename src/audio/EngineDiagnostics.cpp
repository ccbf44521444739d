#include "audio/EngineDiagnostics.h"

#include "audio/AudioEngine.h"

#include <cmath>

juce::String retiredObjectName (const juce::AudioProcessor* plugin, const TrackProcessor* processor)
{
    if (plugin != nullptr)
        return plugin->getName();
    if (processor != nullptr)
        return "track processor " + processor->instrumentPluginId;
    return "empty";
}

BlockOvers measureOvers (const float* const* channels, int numChannels, int numSamples) noexcept
{
    BlockOvers result;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (channels == nullptr || channels[ch] == nullptr)
            continue;
        for (int s = 0; s < numSamples; ++s)
        {
            const auto x = channels[ch][s];
            if (! std::isfinite (x))
                continue;
            const auto magnitude = std::abs (x);
            result.peak = juce::jmax (result.peak, magnitude);
            result.overs += magnitude > 1.0f ? 1 : 0;
        }
    }
    return result;
}

// Output protection keeps the device signal below full scale, so overs counted at the device would
// almost never show: they are counted on the mix, just before protection, where they happen.
void AudioEngine::countMixOvers (int numSamples) noexcept
{
    if (masterBuffer.hasBeenCleared())
        return;

    const auto measured = measureOvers (masterBuffer.getArrayOfReadPointers(), juce::jmin (2, masterBuffer.getNumChannels()),
                                        numSamples);
    auto current = outputPeakSinceReport.load();
    while (measured.peak > current && ! outputPeakSinceReport.compare_exchange_weak (current, measured.peak))
    {
    }
    if (measured.overs > 0)
        outputOversSinceReport.fetch_add (measured.overs);
}
