#pragma once

#include <juce_core/juce_core.h>

// Interface languages; the numbers are stored and compared, keep them.
enum class UiLanguage : int
{
    Auto = 0,
    English = 1,
    Japanese = 2,
    ChineseSimplified = 3,
    Korean = 4,
    Spanish = 5,
    French = 6,
    German = 7,
    Portuguese = 8,
    Russian = 9,
    ChineseTraditional = 10
};

// Text for the current interface language from the English and Japanese literals at the call site;
// the other languages come from the translation table keyed by the English text. Any thread.
juce::String uiText (const char* english, const char* japanese);

UiLanguage currentUiLanguage();
UiLanguage setCurrentUiLanguage (UiLanguage language);
