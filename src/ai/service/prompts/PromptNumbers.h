#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>

// Number forms of the prompt texts and context documents.
namespace velmora::prompts
{
// Shortest decimal form with at most six significant digits, never in exponent form
// (120, 92.5, 0.707, 133.333).
inline juce::String generalNumber (double value)
{
    if (! std::isfinite (value))
        return value != value ? "nan" : (value > 0 ? "inf" : "-inf");
    if (value == 0.0)
        return "0";

    const int exponent = (int) std::floor (std::log10 (std::abs (value)));
    const int decimals = juce::jmax (0, 5 - exponent);
    char buffer[400];
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, value);
    juce::String text (buffer);
    if (text.containsChar ('.'))
    {
        text = text.trimCharactersAtEnd ("0");
        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
    }
    // Rounding to six digits can reach the next power of ten (999999.7): redo from its digits.
    if (exponent >= 6)
    {
        const double scale = std::pow (10.0, exponent - 5);
        std::snprintf (buffer, sizeof (buffer), "%.0f", std::round (value / scale) * scale);
        text = buffer;
    }
    return text == "-0" ? juce::String ("0") : text;
}

// Fixed-point with exactly `places` decimals (0.800, -3.0).
inline juce::String fixedNumber (double value, int places)
{
    char buffer[400];
    std::snprintf (buffer, sizeof (buffer), "%.*f", places, value);
    return buffer;
}

// Name of a key root: C .. B; below 0 is C, above 11 is B.
inline juce::String keyRootName (int root)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[juce::jlimit (0, 11, root)];
}
} // namespace velmora::prompts
