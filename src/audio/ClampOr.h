#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// A setting limited to [lo, hi]; NaN, which jlimit would pass through, becomes the fallback.
inline float clampOr (float v, float lo, float hi, float fallback) noexcept
{
    return std::isnan (v) ? fallback : juce::jlimit (lo, hi, v);
}
