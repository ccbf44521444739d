#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Lenient readers of single argument values of the chat tools. Window-free; any thread.

// A number: an int, a double, a boolean (0 or 1) or a text that is one decimal number as a whole
// (blanks around it allowed). Nothing for any other value. The result may be infinite or NaN
// only when the value itself is.
std::optional<double> readArgumentNumber (const juce::var& value);

// A whole number: readArgumentNumber truncated towards zero and kept within +-2^53. Nothing for
// NaN, infinities and values that are no number.
std::optional<juce::int64> readArgumentWholeNumber (const juce::var& value);

// The camel-case key's value when the object has that key, else the snake-case key's value
// (void when neither is there, or when the arguments are no object).
juce::var argumentByEitherKey (const juce::var& arguments, const juce::Identifier& camelCase,
                               const juce::Identifier& snakeCase);

// Whether the arguments are an object that has one of the keys (its value may be null).
bool hasAnyArgument (const juce::var& arguments, std::initializer_list<const char*> keys);
