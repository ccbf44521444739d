#pragma once

#include "core/RoundHalfEven.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

// Small arithmetic shared by the score code: the rounding rule (halves to even), a floor-mod
// for pitch classes, and the clamp of 64-bit tick results back into the model's int range.
namespace Score
{
inline int clampToInt (juce::int64 value) noexcept
{
    constexpr auto lo = (juce::int64) std::numeric_limits<int>::min();
    constexpr auto hi = (juce::int64) std::numeric_limits<int>::max();
    return (int) (value < lo ? lo : (value > hi ? hi : value));
}

// Nearest integer, halves to even (the shared rule).
using ::roundHalfEven;

// value mod divisor in 0..divisor-1 for a positive divisor, also for negative values.
inline int floorMod (int value, int divisor) noexcept
{
    const int r = value % divisor;
    return r < 0 ? r + divisor : r;
}

// Nearest multiple of step to value (halves to even in units of step); step > 0.
inline juce::int64 nearestMultiple (juce::int64 value, juce::int64 step) noexcept
{
    juce::int64 q = value / step;
    juce::int64 r = value % step;
    if (r < 0)
    {
        r += step;
        --q;
    }
    const juce::int64 twice = 2 * r;
    if (twice > step || (twice == step && (q % 2) != 0))
        ++q;
    return q * step;
}
} // namespace Score
