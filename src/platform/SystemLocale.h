#pragma once

#include <juce_core/juce_core.h>

namespace velmora::platform
{
// The user's interface locale as a lower-case tag joined by '-' (language, then script and region
// where known): "zh-tw", "zh-hant-hk", "ja-jp"; "en" when the system names none.
// Linux: the first non-empty of LC_ALL, LC_MESSAGES, LANG ("zh_TW.UTF-8@x" becomes "zh-tw";
// "C" and "POSIX" mean English), else the language and territory of the locale the other LC_*
// variables select (the names JUCE's SystemStats reports). Any thread.
juce::String userLocaleTag();
} // namespace velmora::platform
