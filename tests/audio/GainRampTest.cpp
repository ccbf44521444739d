#include "audio/GainRamp.h"

#include <gtest/gtest.h>

#include <vector>

// A new target while a ramp runs (a fader or automation moving every block) continues from the
// gain reached, over a whole ramp again; values of a 4-sample ramp worked out by hand.
TEST (GainRamp, ANewTargetMidRampContinuesFromTheGainReached)
{
    struct Case
    {
        const char* name;
        float from, firstTarget;
        int samplesBefore; // of the first ramp
        float secondTarget;
        std::vector<float> after; // the gains from the second target on
    };
    const Case cases[] {
        { "up, then down", 0.0f, 1.0f, 2, 0.0f, { 0.375f, 0.25f, 0.125f, 0.0f, 0.0f } },
        { "down, then back up", 1.0f, 0.0f, 1, 1.0f, { 0.8125f, 0.875f, 0.9375f, 1.0f, 1.0f } },
        { "up, then further up", 0.0f, 1.0f, 2, 2.0f, { 0.875f, 1.25f, 1.625f, 2.0f, 2.0f } },
        { "up, then back to the start", 0.5f, 1.0f, 3, 0.5f, { 0.78125f, 0.6875f, 0.59375f, 0.5f, 0.5f } },
    };

    for (const auto& c : cases)
    {
        // Both block functions: the whole buffer and one channel.
        for (const bool wholeBuffer : { true, false })
        {
            SCOPED_TRACE (juce::String (c.name) + (wholeBuffer ? ", process" : ", processChannel"));
            GainRamp ramp;
            ramp.rampLength = 4;
            ramp.snapTo (c.from);
            ramp.setTarget (c.firstTarget);

            const auto run = [&ramp, wholeBuffer] (int samples)
            {
                juce::AudioBuffer<float> ones (1, samples);
                for (int i = 0; i < samples; ++i)
                    ones.setSample (0, i, 1.0f);
                if (wholeBuffer)
                    ramp.process (ones, samples);
                else
                    ramp.processChannel (ones.getWritePointer (0), samples);
                return ones;
            };

            run (c.samplesBefore);
            ramp.setTarget (c.secondTarget);
            const auto after = run ((int) c.after.size());
            for (int i = 0; i < (int) c.after.size(); ++i)
                EXPECT_FLOAT_EQ (after.getSample (0, i), c.after[(size_t) i]) << "sample " << i;
        }
    }
}
