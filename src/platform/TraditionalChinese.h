#pragma once

#include <juce_core/juce_core.h>

namespace velmora::platform
{
// Converts Simplified Chinese text to Traditional characters, one character at a time, from a
// compiled-in map (the Linux stand-in for the system's locale mapping service). Characters without
// a Traditional form, and all non-Chinese text, pass through unchanged. Pure; any thread.
juce::String convertToTraditionalChinese (const juce::String& simplified);

// Number of Simplified characters the map knows (for tests and diagnostics).
int traditionalChineseMapSize() noexcept;
} // namespace velmora::platform
