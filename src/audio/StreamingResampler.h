#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

// Windowed-sinc sample-rate conversion of a stream fed block by block: a bank of precomputed
// filter phases (exact when the rate ratio reduces to a fraction with at most 4,096 phases, else
// the nearest of 4,096), so the cost per output sample is one short dot product. Positions before
// the first and after the last input sample repeat the edge sample, so DC keeps its level to the
// ends; each phase is normalised to gain 1; when not downsampling, phase 0 passes samples
// unchanged. The output has ceil(inputFrames * targetRate / sourceRate) frames in all.
// Not for the audio thread (it allocates its history as it goes).
class StreamingResampler
{
public:
    StreamingResampler (int numChannels, double sourceRate, double targetRate);

    // Called with each run of output frames: channel pointers and the frame count.
    using Sink = std::function<void (const float* const* channels, int numFrames)>;

    void push (const float* const* input, int numFrames, const Sink& sink);
    // The rest of the output, once the input has ended.
    void finish (const Sink& sink);

    static juce::int64 outputLength (juce::int64 inputFrames, double sourceRate, double targetRate);

private:
    void produce (juce::int64 availableInput, bool ending, const Sink& sink);

    int channels;
    double ratio;
    bool exact = false;
    juce::int64 stepNum = 0, stepDen = 1; // ratio = stepNum / stepDen when exact
    int phases = 0, taps = 0, halfTaps = 0;
    std::vector<float> bank; // phases x taps

    std::vector<std::vector<float>> history; // per channel: input from absolute frame historyStart
    juce::int64 historyStart = 0, inputFrames = 0, outputFrames = 0;
    bool started = false;
    juce::AudioBuffer<float> outBlock;
};
