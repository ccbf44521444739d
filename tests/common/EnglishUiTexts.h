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

// The interface language set for the lifetime of the object, the previous one (loaded or not)
// restored afterwards, also when an assertion ends the test early.
class ScopedUiLanguage final
{
public:
    explicit ScopedUiLanguage (UiLanguage language) : previous (setCurrentUiLanguage (language)) {}
    ~ScopedUiLanguage() { setCurrentUiLanguage (previous); }
    ScopedUiLanguage (const ScopedUiLanguage&) = delete;
    ScopedUiLanguage& operator= (const ScopedUiLanguage&) = delete;

private:
    const UiLanguage previous;
};
} // namespace velmora::test
