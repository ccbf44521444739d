#pragma once

#include <juce_core/juce_core.h>

namespace velmora::account
{
// A member of a JSON object as text; empty when the member is missing.
inline juce::String memberText (const juce::var& object, const char* name)
{
    const auto value = object.getProperty (juce::Identifier (name), juce::var());
    return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
}
} // namespace velmora::account
