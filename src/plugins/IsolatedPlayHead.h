#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace IsolatedPlugin
{
struct IsolatedSharedBlock;

// Worker side: hands the host's transport position for the block being processed (written by the
// proxy into the shared block) to the plug-in. Audio thread; reads plain fields of the block,
// which belong to the processBlock command in flight.
class PlayHead final : public juce::AudioPlayHead
{
public:
    explicit PlayHead (const IsolatedSharedBlock* block) : block (block) {}

    juce::Optional<PositionInfo> getPosition() const override;

private:
    const IsolatedSharedBlock* block = nullptr;
};
} // namespace IsolatedPlugin
