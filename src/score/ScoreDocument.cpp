#include "score/ScoreDocument.h"

#include "score/ScoreMath.h"

namespace Score
{
int MeasureInfo::nominalLength() const noexcept
{
    const juce::int64 divisor = beatType < 2 ? 1 : beatType;
    return clampToInt ((juce::int64) beats * ticksPerWhole / divisor);
}

int MeasureInfo::effectiveLength() const noexcept
{
    return actualLength > 0 ? actualLength : nominalLength();
}
} // namespace Score
