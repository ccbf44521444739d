#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <optional>
#include <string_view>

// The one reader of decimal numbers in text from outside (files, plug-ins, models, other
// processes, fields the user types in): std::from_chars in the "C" form whatever the process locale,
// with the range checked, so that no text reaches JUCE's String::getDoubleValue (undefined
// behaviour on an exponent of many digits). Pure; any thread.
namespace NumberText
{
struct Leading
{
    double value = 0.0;      // ±infinity past double's range, 0 below its smallest value
    size_t length = 0;       // bytes read, sign included
    bool outOfRange = false; // the written number lies outside double's range (either way)
};

// The decimal number at the very start of text: an optional sign, digits with an optional point,
// an optional exponent (also "inf", "infinity" and "nan"). Nothing when no number starts there.
std::optional<Leading> readLeading (std::string_view text);

// The leading number of text as JUCE's getDoubleValue reads it (white space skipped first, the rest
// ignored), or fallback when there is none. The second form reads UTF-8 text in place.
double leadingDouble (const juce::String& text, double fallback = 0.0);
double leadingDouble (const char* utf8, double fallback = 0.0);

// The whole text (white space around it allowed) as one finite number in [minimum, maximum];
// nothing otherwise.
std::optional<double> readFinite (const juce::String& text, double minimum = -std::numeric_limits<double>::max(),
                                  double maximum = std::numeric_limits<double>::max());

// The shortest text that reads back as exactly value ("C" form, e.g. "0.25", "1e-05").
juce::String format (double value);
} // namespace NumberText
