#include "score/ScoreTuplets.h"

#include "score/ScoreMath.h"

namespace Score
{
TupletBrackets::Marks TupletBrackets::next (const Event& event, const Event* following)
{
    Marks marks;

    if (! isTupletEvent (event))
    {
        progress = 0;
        return marks;
    }

    marks.inTuplet = true;

    if (progress == 0)
    {
        marks.starts = true;
        span = clampToInt ((juce::int64) event.normalNotes * (ticksPerWhole >> juce::jlimit (0, 6, event.type)));
    }

    progress = clampToInt ((juce::int64) progress + event.duration);

    const bool runGoesOn = following != nullptr && isTupletEvent (*following)
                        && following->actualNotes == event.actualNotes && following->normalNotes == event.normalNotes;

    if (progress >= span || ! runGoesOn)
    {
        marks.stops = true;
        progress = 0;
    }

    return marks;
}
} // namespace Score
