#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The play head every hosted plug-in sees. The engine (or the export) rewrites it at the start of
// every block with the transport position of the block start; plug-ins read it on the same thread
// while they process that block.
class HostPlayHead final : public juce::AudioPlayHead
{
public:
    HostPlayHead();

    // Needs a non-zero sample rate and denominator.
    void setPosition (double samplePosition, double sampleRate, double tempoBpm, int numerator, int denominator,
                      bool isPlaying, bool isRecording, bool isLooping, double loopStartPpq, double loopEndPpq) noexcept;

    juce::Optional<PositionInfo> getPosition() const override { return positionInfo; }

private:
    PositionInfo positionInfo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostPlayHead)
};
