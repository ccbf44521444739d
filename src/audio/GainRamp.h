#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Linear gain smoother. The owner sets rampLength to floor(sampleRate x 0.005) when it prepares and
// may snap the ramp by writing current, target and stepsLeft directly. Audio thread only after that.
struct GainRamp
{
    float current = 1.0f;
    float target = 1.0f;
    int stepsLeft = 0;
    float increment = 0.0f;
    int rampLength = 0;

    static int lengthForRate (double sampleRate) noexcept { return (int) std::floor (sampleRate * 0.005); }

    // Snaps to x: no step running.
    void snapTo (float x) noexcept
    {
        current = target = x;
        stepsLeft = 0;
        increment = 0.0f;
    }

    // A target equal to the current one (within float tolerance) does not restart the ramp.
    void setTarget (float x) noexcept;

    // The next gain, advancing the ramp by one sample.
    float next() noexcept
    {
        if (stepsLeft <= 0)
            return target;

        current = (--stepsLeft == 0) ? target : current + increment;
        return current;
    }

    bool isRamping() const noexcept { return stepsLeft > 0; }

    // Multiplies every channel by the ramped gain; the first ramped sample carries one increment.
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // The same for one channel only (advances the ramp).
    void processChannel (float* samples, int numSamples) noexcept;
};
