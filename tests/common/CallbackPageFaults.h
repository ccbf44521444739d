#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <sys/resource.h>

namespace velmora::test
{
// Pulls `blocks` stereo blocks through an engine's device callback, adding the page faults the
// callback takes on this thread to `faults` (and the blocks that took any to `faultingBlocks`,
// when given, for a failure's message); returns the output's peak.
template <typename Engine>
float pullBlocksCountingPageFaults (Engine& engine, int blocks, int blockSize, long& faults,
                                    juce::String* faultingBlocks = nullptr)
{
    // The device's buffers are its own, written before the callback: made present here, so that
    // their first write is not counted as the engine's fault.
    juce::AudioBuffer<float> out (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::clear (out.getWritePointer (ch), blockSize);
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        float* channels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
        rusage before {}, after {};
        ::getrusage (RUSAGE_THREAD, &before);
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, blockSize, {});
        ::getrusage (RUSAGE_THREAD, &after);
        const long taken = (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
        faults += taken;
        if (taken > 0 && faultingBlocks != nullptr)
            *faultingBlocks << " block " << b << ": " << (int) taken;
        peak = juce::jmax (peak, out.getMagnitude (0, blockSize));
    }
    return peak;
}
} // namespace velmora::test
