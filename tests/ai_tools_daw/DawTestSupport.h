#pragma once

#include "core/JsonReader.h"

#include <JuceHeader.h>

namespace velmora::test::daw
{
// Any JSON value (scalars too) as the program's JSON reader gives it.
inline juce::var jsonValue (const juce::String& text)
{
    const auto parsed = JsonReader::parse ("[" + text + "]");
    jassert (parsed.value.isArray());
    return parsed.value[0];
}

inline juce::String failureOf (const juce::Result& r) { return r.wasOk() ? juce::String() : r.getErrorMessage(); }
} // namespace velmora::test::daw
