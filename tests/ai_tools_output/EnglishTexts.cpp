#include "core/Localisation.h"

#include <gtest/gtest.h>

namespace
{
// The refusal texts these tests compare are the English ones.
class EnglishChatToolTexts final : public ::testing::Environment
{
public:
    void SetUp() override { previous = setCurrentUiLanguage (UiLanguage::English); }
    void TearDown() override { setCurrentUiLanguage (previous); }

private:
    UiLanguage previous = UiLanguage::English;
};

[[maybe_unused]] auto* const englishChatToolTexts = ::testing::AddGlobalTestEnvironment (new EnglishChatToolTexts());
} // namespace
