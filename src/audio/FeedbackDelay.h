#pragma once

#include "platform/ZeroedPages.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The track delay's echo line: a fractional delay with linear interpolation and feedback, run a
// block at a time. Sample for sample the arithmetic of juce::dsp::DelayLine<float, Linear> with a
// pop before each push (out = in x (1 - mix) + echo x mix, the line takes in + echo x feedback),
// but a stretch of samples no longer than the delay reads only what earlier stretches wrote, so
// each stretch is two vectorised loops. The ring's pages cost nothing until the delay is switched
// on: prefault() then makes them present, so no page of it is first touched on the audio thread.
class FeedbackDelay final
{
public:
    static constexpr int maxDelaySamples = 96000;

    // Message or device thread: allocates the ring (zeroed) for up to 2 channels, or zeroes it.
    void prepare (int numChannels);
    // While the line is not processing: gives the ring back; the next prepare maps a new one.
    void release() noexcept;
    // Zeroes the whole ring; a prefaulted ring stays prefaulted.
    void reset() noexcept;
    // While the line is not processing: makes the ring's pages present (once per allocation).
    void prefault() noexcept;
    bool isPrefaulted() const noexcept { return prefaulted; }
    // Zeroes only the part of the ring a delay of up to delaySamples reads next: what a silent
    // line holds, at a cost proportional to the delay.
    void clearHistory (float delaySamples) noexcept;

    // Audio thread, in place on the first numChannels (at most 2) channels. delaySamples is 1 to
    // maxDelaySamples. Returns the largest magnitude written into the line (what the line can
    // still give out later).
    float process (float* const* channels, int numChannels, int numSamples, float delaySamples, float feedback, float mix) noexcept;
    // Audio thread: starts loading what the next process of numSamples reads and writes.
    void prefetch (int numSamples, float delaySamples) const noexcept;

private:
    static constexpr int ringLength = maxDelaySamples + 2;
    static constexpr int stretch = 256;

    float* channel (int ch) const noexcept { return static_cast<float*> (ring.data()) + (size_t) ch * ringLength; }

    Platform::ZeroedPages ring;
    int ringChannels = 0;
    bool prefaulted = false;
    int writePosition = 0;
};
