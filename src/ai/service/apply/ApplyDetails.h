#pragma once

#include "ai/service/apply/SuggestionApplier.h"
#include "model/MusicProject.h"

#include <cmath>
#include <limits>

// Reading a suggestion's details the way the variant conversions do (a missing key reads 0, false
// or empty; text gives its leading integer; true gives 1), but without the conversions' overflow:
// integers saturate at 64 bits, numbers that are not finite read 0. Shared by the apply handlers.
namespace suggestion_details
{
inline bool isObject (const juce::var& details)
{
    return details.getDynamicObject() != nullptr;
}

inline bool has (const juce::var& details, const char* key)
{
    if (auto* object = details.getDynamicObject())
        return object->hasProperty (juce::Identifier (key));
    return false;
}

inline juce::var get (const juce::var& details, const char* key)
{
    if (auto* object = details.getDynamicObject())
        return object->getProperty (juce::Identifier (key));
    return {};
}

// Leading integer of a text (white space, an optional minus, digits) as the variant reads it,
// saturating instead of overflowing.
inline juce::int64 leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    const bool negative = *p == '-';
    if (negative)
        ++p;

    constexpr auto limit = std::numeric_limits<juce::int64>::max();
    juce::int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const int digit = (int) (*p - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

inline juce::int64 toInt64 (const juce::var& v)
{
    if (v.isBool())
        return (bool) v ? 1 : 0;
    if (v.isInt() || v.isInt64())
        return (juce::int64) v;
    if (v.isDouble())
    {
        const double d = (double) v;
        if (! std::isfinite (d))
            return 0;
        if (d >= 9.2e18)
            return std::numeric_limits<juce::int64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<juce::int64>::min();
        return (juce::int64) d; // toward zero
    }
    if (v.isString())
        return leadingInteger (v.toString());
    return 0;
}

inline int clampToInt (juce::int64 value)
{
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), value);
}

inline int toInt (const juce::var& v)                      { return clampToInt (toInt64 (v)); }
inline juce::int64 int64Of (const juce::var& d, const char* key) { return toInt64 (get (d, key)); }
inline int intOf (const juce::var& d, const char* key)     { return toInt (get (d, key)); }

// A tick read from details, clamped to lo..maxProjectTick.
inline int tickOf (const juce::var& d, const char* key, int lo)
{
    return (int) juce::jlimit ((juce::int64) lo, (juce::int64) maxProjectTick, int64Of (d, key));
}

inline double toNumber (const juce::var& v)
{
    double d = 0.0;
    if (v.isBool())
        d = (bool) v ? 1.0 : 0.0;
    else if (v.isInt() || v.isInt64() || v.isDouble())
        d = (double) v;
    else if (v.isString())
        d = v.toString().getDoubleValue();
    return std::isfinite (d) ? d : 0.0;
}

inline float numberOf (const juce::var& d, const char* key) { return (float) toNumber (get (d, key)); }

inline float clampedNumber (const juce::var& d, const char* key, float lo, float hi)
{
    return (float) juce::jlimit ((double) lo, (double) hi, toNumber (get (d, key)));
}

inline bool toFlag (const juce::var& v)
{
    if (v.isBool())
        return (bool) v;
    if (v.isInt() || v.isInt64())
        return (juce::int64) v != 0;
    if (v.isDouble())
        return toNumber (v) != 0.0;
    if (v.isString())
    {
        const auto text = v.toString();
        const auto trimmed = text.trim();
        return leadingInteger (text) != 0 || trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
    }
    return false;
}

inline bool flagOf (const juce::var& d, const char* key) { return toFlag (get (d, key)); }

inline juce::String textOf (const juce::var& d, const char* key)
{
    const auto v = get (d, key);
    return v.isVoid() || v.isUndefined() ? juce::String() : v.toString();
}

inline juce::String trimmedOf (const juce::var& d, const char* key) { return textOf (d, key).trim(); }
inline juce::String foldedOf (const juce::var& d, const char* key)  { return textOf (d, key).trim().toLowerCase(); }

// Trace lines are composed only while a sink listens.
inline void trace (const juce::String& line) { SuggestionApplier::trace (line); }
} // namespace suggestion_details
