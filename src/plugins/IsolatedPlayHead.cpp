#include "IsolatedPlayHead.h"

#include "plugins/IsolatedSharedBlock.h"

namespace IsolatedPlugin
{
juce::Optional<juce::AudioPlayHead::PositionInfo> PlayHead::getPosition() const
{
    if (block == nullptr || block->hasPosition == 0)
        return {};

    PositionInfo info;
    info.setTimeSignature (TimeSignature { block->timeSignatureNumerator, block->timeSignatureDenominator });
    info.setLoopPoints (LoopPoints { block->loopStartPpq, block->loopEndPpq });
    info.setTimeInSeconds (block->timeInSeconds);
    info.setPpqPositionOfLastBarStart (block->ppqPositionOfLastBarStart);
    info.setPpqPosition (block->ppqPosition);
    info.setBpm (block->bpm);
    info.setTimeInSamples (block->timeInSamples);
    info.setIsPlaying (block->isPlaying != 0);
    info.setIsRecording (block->isRecording != 0);
    info.setIsLooping (block->isLooping != 0);
    return info;
}
} // namespace IsolatedPlugin
