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
    void removeFolders() const;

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

// TMPDIR at a fresh folder below `scratch` for the lifetime of the object: a process the test
// starts that ends without running destructors (a death test's child, a re-started suite that
// crashes or ends with _exit, a forked child) makes its temporary files, app-data folders among
// them, there, and the removal of `scratch` (the test's own folder) takes them with it.
class ScopedChildTemp final
{
public:
    explicit ScopedChildTemp (const juce::File& scratch);

    const juce::File& folder() const noexcept { return dir; }

private:
    juce::File dir;
    ScopedEnv env;

    JUCE_DECLARE_NON_COPYABLE (ScopedChildTemp)
};

// A file size limit of the process (RLIMIT_FSIZE) with SIGXFSZ ignored, so that a write past it
// fails or stores part of its bytes as on a full disk, for the lifetime of the object; the previous
// limit and handler are restored afterwards. limited() is false when the limit could not be set.
class ScopedFileSizeLimit final
{
public:
    explicit ScopedFileSizeLimit (std::uint64_t bytes);
    ~ScopedFileSizeLimit();

    bool limited() const noexcept { return isSet; }

private:
    std::uint64_t previousSoft = 0, previousHard = 0;
    void (*previousHandler) (int) = nullptr;
    bool isSet = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedFileSizeLimit)
};

juce::File testDataDir();
} // namespace velmora::test
