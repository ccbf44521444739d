#include "ai/tools/chat/ArgumentValues.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double argumentWholeNumberLimit = 9007199254740992.0; // 2^53

std::optional<double> parseArgumentNumberText (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
        return std::nullopt;
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    if (end == utf8.c_str() || *end != '\0')
        return std::nullopt;
    return value;
}
} // namespace

std::optional<double> readArgumentNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return static_cast<double> (value);
    if (value.isString())
        return parseArgumentNumberText (value.toString());
    return std::nullopt;
}

std::optional<juce::int64> readArgumentWholeNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return juce::jlimit ((juce::int64) -argumentWholeNumberLimit, (juce::int64) argumentWholeNumberLimit, static_cast<juce::int64> (value));
    const auto number = readArgumentNumber (value);
    if (! number || ! std::isfinite (*number))
        return std::nullopt;
    return (juce::int64) std::trunc (juce::jlimit (-argumentWholeNumberLimit, argumentWholeNumberLimit, *number));
}

juce::var argumentByEitherKey (const juce::var& arguments, const juce::Identifier& camelCase,
                               const juce::Identifier& snakeCase)
{
    if (auto* object = arguments.getDynamicObject())
    {
        if (object->hasProperty (camelCase))
            return object->getProperty (camelCase);
        return object->getProperty (snakeCase);
    }
    return {};
}

bool hasAnyArgument (const juce::var& arguments, std::initializer_list<const char*> keys)
{
    if (auto* object = arguments.getDynamicObject())
        for (auto* key : keys)
            if (object->hasProperty (key))
                return true;
    return false;
}
