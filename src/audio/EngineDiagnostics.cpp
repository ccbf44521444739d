#include "audio/EngineDiagnostics.h"

#include "audio/AudioEngine.h"

#include <cmath>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <ctime>
#endif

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

double callingThreadCpuMs() noexcept
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    timespec ts {};
    if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
        return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec * 1.0e-6;
#endif
    return -1.0;
}

juce::String audioDeadlineMessage (const CallbackReport& report)
{
    if (report.late <= 0)
        return {};

    auto text = "[AudioEngine] AUDIO DEADLINE: " + juce::String (report.late) + " of " + juce::String (report.blocks)
                + " blocks used >90% of the buffer period (worst " + juce::String (report.worstMs, 2) + " ms / budget "
                + juce::String (report.budgetMs, 2) + " ms).";

    if (report.heldLate > 0)
        text << " " << juce::String (report.heldLate) << " of them were late only because the machine held the callback's core"
             << " (up to " << juce::String (report.worstHeldMs, 2) << " ms of one block, seen by a watch above the callback's"
                " priority on that core): not the plug-ins' work, a lock or the buffer size.";

    // The other late blocks: a wait, or their own work.
    const auto others = report.late - report.heldLate;
    const auto stalled = juce::jlimit (0, juce::jmax (0, others), report.stalledLate);
    if (stalled > 0)
        text << " The callback was kept from running for up to " << juce::String (report.worstStallMs, 2)
             << " ms of one block (waiting for a lock, or for its core): that wait, not the plug-ins' work or the"
                " buffer size, made it late.";
    if (others > stalled)
        text << " Heavy plug-ins or a small buffer size cause dropouts heard as crackles.";

    if (report.refusedTries > 0)
        text << " " << juce::String (report.refusedTries) << " block(s) were silent while the track list was being changed.";
    return text;
}
