#include "core/Localisation.h"

#include <gtest/gtest.h>

namespace
{
// The texts these tables compare are the English ones.
class EnglishTexts final : public ::testing::Environment
{
public:
    void SetUp() override { previous = setCurrentUiLanguage (UiLanguage::English); }
    void TearDown() override { setCurrentUiLanguage (previous); }

private:
    UiLanguage previous = UiLanguage::English;
};

[[maybe_unused]] auto* const englishTexts = ::testing::AddGlobalTestEnvironment (new EnglishTexts());
} // namespace
