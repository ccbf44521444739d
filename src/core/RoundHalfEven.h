#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

// Rounding to the nearest integer with halves to the even neighbour, the rule the score, the
// controller curves and the Quor note windows share.

// Non-finite input gives 0, huge input the nearest 64-bit bound.
inline juce::int64 roundHalfEven (double value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    if (value >= 9.0e18)
        return std::numeric_limits<juce::int64>::max();
    if (value <= -9.0e18)
        return std::numeric_limits<juce::int64>::min();
    const double lower = std::floor (value);
    const double diff = value - lower;
    auto result = (juce::int64) lower;
    if (diff > 0.5 || (diff == 0.5 && (result % 2) != 0))
        ++result;
    return result;
}

// num / den for den > 0, exactly in integers.
inline juce::int64 divideRoundHalfEven (juce::int64 num, juce::int64 den) noexcept
{
    juce::int64 q = num / den, r = num % den;
    if (r < 0)
    {
        --q;
        r += den;
    }
    // now num = q * den + r with 0 <= r < den
    if (2 * r > den || (2 * r == den && (q & 1) != 0))
        ++q;
    return q;
}
