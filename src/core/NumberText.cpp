#include "core/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// Past from_chars' range: the decimal magnitude of the written number decides which way.
bool overflows (std::string_view number)
{
    size_t i = 0;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
        ++i;
    long long magnitude = 0;
    bool seenSignificant = false;
    for (; i < number.size() && isDigit (number[i]); ++i)
        if (seenSignificant || number[i] != '0')
        {
            seenSignificant = true;
            ++magnitude;
        }
    if (i < number.size() && number[i] == '.')
        for (++i; i < number.size() && isDigit (number[i]) && ! seenSignificant; ++i)
        {
            if (number[i] != '0')
                seenSignificant = true;
            else
                --magnitude;
        }
    while (i < number.size() && isDigit (number[i]))
        ++i;

    long long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E'))
    {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        for (; i < number.size() && isDigit (number[i]); ++i)
            exponent = std::min (exponent * 10 + (number[i] - '0'), 1000000000LL); // saturates
        if (negative)
            exponent = -exponent;
    }
    return magnitude + exponent > 0;
}
} // namespace

namespace NumberText
{
std::optional<Leading> readLeading (std::string_view text)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const bool negative = begin != end && *begin == '-';
    // from_chars reads a '-' itself but no '+'; neither may be followed by another sign.
    const char* start = begin != end && (*begin == '+' || *begin == '-') ? begin + 1 : begin;
    if (start != end && (*start == '+' || *start == '-'))
        return std::nullopt;

    double value = 0.0;
    const auto [stop, error] = std::from_chars (start, end, value, std::chars_format::general);
    if (stop == start || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;

    Leading result;
    result.length = (size_t) (stop - begin);
    if (error == std::errc::result_out_of_range)
    {
        result.outOfRange = true;
        value = overflows (std::string_view (start, (size_t) (stop - start))) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    result.value = negative ? -value : value;
    return result;
}

double leadingDouble (const juce::String& text, double fallback)
{
    return leadingDouble (text.toRawUTF8(), fallback);
}

double leadingDouble (const char* utf8, double fallback)
{
    const auto start = juce::CharPointer_UTF8 (utf8).findEndOfWhitespace();
    if (const auto number = readLeading (std::string_view (start.getAddress())))
        return number->value;
    return fallback;
}

std::optional<double> readFinite (const juce::String& text, double minimum, double maximum)
{
    const auto utf8 = text.trim().toStdString();
    const auto number = readLeading (utf8);
    if (! number || number->length != utf8.size() || number->outOfRange || ! std::isfinite (number->value)
        || number->value < minimum || number->value > maximum)
        return std::nullopt;
    return number->value;
}

juce::String format (double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return error == std::errc() ? juce::String (buffer, (size_t) (end - buffer)) : juce::String();
}
} // namespace NumberText
