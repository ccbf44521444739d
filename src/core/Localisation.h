#pragma once

#include <juce_core/juce_core.h>

// Interface languages; the numbers are stored and compared, keep them.
// Column of the translation table = value - 1.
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
// the other languages, and Japanese when the call site gives none, come from the translation table
// keyed by the English text (a missing translation gives the English text; an empty one gives an
// empty text). Both arguments are UTF-8;
// japanese may be null or empty, english may be null. Any thread; each (language, text) pair is
// looked up once and then served from a process-wide cache.
juce::String uiText (const char* english, const char* japanese);

// A count with its noun in the interface language's plural form. forms is the table key: the
// English forms "one|other", each holding %1 for the count ("%1 page|%1 pages"); a row's cell holds
// its language's forms in the order of pluralFormIndex, separated by "|" (one form for a language
// without plural forms). japanese (one form) may be null. Any thread, as uiText.
juce::String uiCount (int count, const char* forms, const char* japanese);

// Which of a language's plural forms a count takes, and how many forms the language has: English,
// German and Spanish one (1) | other; French and Portuguese one (0 and 1) | other; Russian
// one (21, 31, ...) | few (2 to 4, 22 to 24, ...) | many (0, 5 to 20, 25 to 30, ...); Japanese,
// Chinese and Korean a single form.
int pluralFormIndex (UiLanguage language, int count);
int pluralFormCount (UiLanguage language);

// The process-wide interface language. The first call loads it: "ui.language" from the settings
// file, or the system's language when that says "Auto", is empty or is not recognised. It then stays
// fixed; a language chosen in the settings applies at the next start. Any thread.
// Loading or storing a language also installs its juce::LocalisedStrings (every table row, resolved
// as uiText does), so that JUCE's own texts (file choosers, alert buttons, text editor menus) follow it.
UiLanguage currentUiLanguage();

// Stores a language and returns the previous one (the headless command line fixes English; self-tests
// restore what they replaced). Storing static_cast<UiLanguage> (-1) marks it as not loaded, so the
// next currentUiLanguage() loads it again from the settings.
UiLanguage setCurrentUiLanguage (UiLanguage language);

// The language a name or code denotes ("ja", "zh_TW", "pt-BR", "ChineseSimplified", ...), any case,
// surrounding spaces ignored; Auto for "", "auto", "system", "default" and anything unrecognised.
UiLanguage parseUiLanguage (const juce::String& text);

// The language that fits the user's system locale; never Auto (English when nothing fits).
UiLanguage detectSystemUiLanguage();

// "Auto", "English", ..., "ChineseTraditional": the value stored under "ui.language".
// Values outside 1..10 give "Auto".
juce::String uiLanguageName (UiLanguage language);

// The language's own name ("日本語", "Français", ...); Auto (and any value outside 0..10) gives
// "Auto (" + the detected language's name + ")", with "Auto" in the interface language.
juce::String uiLanguageDisplayName (UiLanguage language);

// The table cell (UTF-8) for an English key and a language 2..10, from the first row whose English
// text equals the key byte for byte. Null when there is no such row or the row has no translation;
// an empty string is a real, empty translation.
const char* findTranslation (const char* english, UiLanguage language);

// Simplified Chinese text converted to Traditional characters; the input unchanged when nothing maps.
juce::String toTraditionalChinese (const juce::String& simplified);
