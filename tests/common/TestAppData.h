#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace velmora::test
{
// Points VELMORA_APPDATA at a fresh temporary folder (and XDG_RUNTIME_DIR at a private folder
// beside it) for the lifetime of the object and restores the previous values afterwards. Every test that touches app data uses it.
class ScopedAppData final
{
public:
    ScopedAppData();
    ~ScopedAppData();

    const juce::File& folder() const noexcept { return dir; }

private:
    juce::File dir;
    juce::String previous, previousRuntime;
    bool hadPrevious = false, hadPreviousRuntime = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedAppData)
};

// Base fixture: each test gets its own app-data folder.
class AppDataTest : public ::testing::Test
{
protected:
    const juce::File& appData() const noexcept { return scoped.folder(); }

private:
    ScopedAppData scoped;
};

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv final
{
public:
    ScopedEnv (const char* name, const char* valueOrNull);
    ~ScopedEnv();

private:
    std::string name, previous;
    bool hadPrevious = false;
};

juce::File testDataDir();
} // namespace velmora::test
