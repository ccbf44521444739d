#pragma once

#include "core/Localisation.h"

#include <gtest/gtest.h>

namespace velmora::test
{
// For suites that compare English messages: the interface language is fixed for the whole run
// instead of being read from the user's settings or locale. Register it once per suite with
// ::testing::AddGlobalTestEnvironment.
class EnglishUiTexts final : public ::testing::Environment
{
public:
    void SetUp() override { previous = setCurrentUiLanguage (UiLanguage::English); }
    void TearDown() override { setCurrentUiLanguage (previous); }

private:
    UiLanguage previous = UiLanguage::English;
};
} // namespace velmora::test
