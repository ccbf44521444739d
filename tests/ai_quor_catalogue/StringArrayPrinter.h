#pragma once

#include <JuceHeader.h>

#include <ostream>

// Readable failure output for StringArray comparisons.
namespace juce
{
inline void PrintTo (const StringArray& a, std::ostream* os) { *os << "[" << a.joinIntoString ("|") << "]"; }
} // namespace juce
