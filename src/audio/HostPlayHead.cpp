#include "audio/HostPlayHead.h"

#include <cmath>

HostPlayHead::HostPlayHead()
{
    setPosition (0.0, 44100.0, 120.0, 4, 4, false, false, false, 0.0, 0.0);
}

void HostPlayHead::setPosition (double samplePosition, double sampleRate, double tempoBpm, int numerator, int denominator,
                                bool isPlaying, bool isRecording, bool isLooping, double loopStartPpq, double loopEndPpq) noexcept
{
    positionInfo = PositionInfo {};

    const auto seconds = sampleRate != 0.0 ? samplePosition / sampleRate : 0.0;
    const auto ppq = seconds * tempoBpm / 60.0;
    positionInfo.setTimeInSeconds (seconds);
    positionInfo.setPpqPosition (ppq);
    positionInfo.setTimeInSamples ((juce::int64) std::llround (samplePosition));
    positionInfo.setBpm (tempoBpm);
    positionInfo.setTimeSignature (TimeSignature { numerator, denominator });

    const auto quartersPerBar = denominator != 0 ? numerator * 4.0 / denominator : 4.0;
    positionInfo.setPpqPositionOfLastBarStart (quartersPerBar > 0.0 ? std::floor (ppq / quartersPerBar) * quartersPerBar : 0.0);

    positionInfo.setIsPlaying (isPlaying);
    positionInfo.setIsRecording (isRecording);
    positionInfo.setIsLooping (isLooping);
    positionInfo.setLoopPoints (LoopPoints { loopStartPpq, loopEndPpq });
}
