#include "core/Localisation.h"

#include <gtest/gtest.h>

namespace
{
// The suites compare English messages: fix the interface language instead of reading it from the
// user's settings or locale.
class EnglishUiEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { previous = setCurrentUiLanguage (UiLanguage::English); }
    void TearDown() override { setCurrentUiLanguage (previous); }

private:
    UiLanguage previous = UiLanguage::English;
};

[[maybe_unused]] auto* const englishUi = ::testing::AddGlobalTestEnvironment (new EnglishUiEnvironment());
} // namespace
