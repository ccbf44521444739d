#include "model/TrackAutomation.h"

#include "model/MusicProject.h"

TrackAutomationValues trackAutomationAt (const Track& track, int tick, bool rolling) noexcept
{
    const auto read = track.automationRead && rolling;
    TrackAutomationValues values;
    for (const auto& lane : track.automationLanes)
    {
        if (lane.points.empty())
            continue;
        if (lane.param == "volume")
        {
            values.hasVolume = true;
            values.volume = read ? juce::jlimit (0.0f, 1.0f, lane.valueAt (tick, track.volume)) : track.volume;
        }
        else if (lane.param == "pan")
        {
            values.hasPan = true;
            values.pan = read ? juce::jlimit (-1.0f, 1.0f, 2.0f * lane.valueAt (tick, (track.pan + 1.0f) * 0.5f) - 1.0f)
                              : track.pan;
        }
    }
    return values;
}
