#include "EnglishUiTexts.h"

// The messages these suites compare are the English ones.
[[maybe_unused]] static auto* const englishUiTexts = ::testing::AddGlobalTestEnvironment (new velmora::test::EnglishUiTexts());
