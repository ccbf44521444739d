#include "plugins/PluginParameterText.h"

#include "core/NumberText.h"
#include "plugins/RemoteParameter.h"
#include "plugins/Vst3ParameterFlags.h"

#include <algorithm>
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

// A leading decimal number (NumberText's reader: optional sign, digits, point, exponent; infinity
// and NaN forms are read and then refused as not finite; too small reads as zero).
std::optional<NumberAndUnit> readLeadingNumber (const juce::String& text, const juce::String& defaultUnit)
{
    const std::string bytes = text.toStdString();
    const auto number = NumberText::readLeading (bytes);
    if (! number || ! std::isfinite (number->value))
        return std::nullopt;

    NumberAndUnit result;
    result.number = number->value;
    result.unit = juce::String::fromUTF8 (bytes.data() + number->length, (int) (bytes.size() - number->length));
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

std::optional<juce::String> parameterTextForPlugin (const juce::String& text)
{
    const std::string bytes = text.toStdString();
    const auto number = NumberText::readLeading (bytes);
    if (! number)
        return text;
    if (number->outOfRange || ! std::isfinite (number->value))
        return std::nullopt;
    const auto written = NumberText::format (number->value);
    const auto rest = juce::String::fromUTF8 (bytes.data() + number->length, (int) (bytes.size() - number->length));
    // The shorter number may join what followed it into a new one ("0e1" + "e99999999999" would
    // read as "0e99999999999"): a space then keeps them apart, so that the number read is the one written.
    const auto joined = (written + rest).toStdString();
    const auto reread = NumberText::readLeading (joined);
    if (reread && reread->length == (size_t) written.getNumBytesAsUTF8() && ! reread->outOfRange)
        return written + rest;
    return written + " " + rest;
}
