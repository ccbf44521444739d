#include "plugins/PluginParameterText.h"

#include "plugins/RemoteParameter.h"
#include "plugins/Vst3ParameterFlags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace
{
struct NumberAndUnit
{
    double number = 0.0;
    juce::String unit;
};

// A leading decimal number the way the C library's conversion reads it in the "C" locale (optional
// sign, digits, point, exponent; infinity and NaN forms are read and then refused as not finite).
std::optional<NumberAndUnit> readLeadingNumber (const juce::String& text, const juce::String& defaultUnit)
{
    const std::string bytes = text.toStdString();
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();

    // from_chars takes no '+'; a '-' it reads itself.
    const char* start = begin;
    if (start != end && *start == '+')
        ++start;

    double value = 0.0;
    const auto [stop, error] = std::from_chars (start, end, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
    {
        // Too small rounds to zero (finite); too large is an infinity (refused).
        const std::string read (start, stop);
        const auto exponent = read.find_first_of ("eE");
        if (exponent == std::string::npos || exponent + 1 >= read.size() || read[exponent + 1] != '-')
            return std::nullopt;
        value = 0.0;
    }
    else if (error != std::errc() || stop == start || (start != begin && *start == '-'))
    {
        return std::nullopt;
    }

    if (! std::isfinite (value))
        return std::nullopt;

    NumberAndUnit result;
    result.number = value;
    result.unit = juce::String::fromUTF8 (stop, (int) (end - stop));
    if (result.unit.isEmpty())
        result.unit = defaultUnit.trim().toLowerCase();
    return result;
}
} // namespace

bool isHostReadOnly (const juce::HostedAudioProcessorParameter& parameter)
{
    if (const auto* query = dynamic_cast<const IsolatedPlugin::ReadOnlyQuery*> (&parameter))
        return query->isReadOnly();

    if (const auto flags = findVst3ParameterFlags (parameter))
        return vst3FlagsMarkReadOnly (*flags);

    return false;
}

bool isCapturablePluginParameter (const juce::AudioProcessorParameter& parameter)
{
    if (((unsigned int) parameter.getCategory() >> 16) >= 2)
        return false;

    if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return ! isHostReadOnly (*hosted);

    return true;
}

bool parameterTextsMatch (juce::String requested, juce::String produced, juce::String defaultUnit)
{
    requested = requested.removeCharacters (" \t").toLowerCase();
    produced = produced.removeCharacters (" \t").toLowerCase();
    if (requested == produced)
        return true;

    const auto first = readLeadingNumber (requested, defaultUnit);
    if (! first)
        return false;
    const auto second = readLeadingNumber (produced, defaultUnit);
    if (! second)
        return false;

    return first->unit == second->unit
           && std::abs (first->number - second->number) <= 0.00001 * std::max (std::abs (first->number), 1.0);
}
