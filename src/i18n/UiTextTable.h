#pragma once

// The compiled-in translation table, generated at build time from ui-texts.tsv.
// Row cells follow UiLanguage minus one: English (the key), Japanese, Simplified Chinese, Korean,
// Spanish, French, German, Portuguese, Russian, Traditional Chinese. A null cell means "no
// translation"; an empty string is a real, empty translation. Read-only, so any thread may scan it.
namespace velmora::i18n
{
inline constexpr int uiTextColumnCount = 10;

extern const char* const uiTextRows[][uiTextColumnCount];
extern const int uiTextRowCount;
} // namespace velmora::i18n
