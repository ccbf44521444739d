#pragma once

#include "core/Localisation.h"

#include <functional>

// A translation lookup shaped like findTranslation: the cell of a language 2..10 for an English key,
// null when there is none.
using UiTextFinder = std::function<const char* (const char* english, UiLanguage language)>;

// How uiText resolves a text in one language, without the cache, through the given lookup
// (findTranslation for the compiled-in table): Japanese gives the Japanese literal (when it is null
// or empty, the Japanese cell, else the English literal), English the English literal, Traditional Chinese its own cell or
// else the converted Simplified Chinese cell, the others their cell; a missing cell gives English.
juce::String resolveUiText (const char* english, const char* japanese, UiLanguage language, const UiTextFinder& find);
