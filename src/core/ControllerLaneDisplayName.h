#pragma once

#include "core/ControllerLaneName.h"

// The piano roll's lane name as tools show it; one table with the editor's lanes.
inline juce::String controllerLaneDisplayName (int lane, bool japanese)
{
    return controllerLaneName (lane, japanese);
}
