#pragma once

#include "../editor/EditorTestSupport.h"

#include "core/SettingsFile.h"
#include "export/ProjectBackupManager.h"

namespace velmora::test
{
// A windowless editor whose main tick runs on clocks, a mouse, a keyboard and an account service
// the test sets. The hourly update check is pushed far away unless a test brings it on.
class TimerTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->highResolutionClock = [this] { return clockMs; };
        editor->isMouseButtonHeld = [this] { return buttonHeld; };
        editor->wallClock = [this] { return wallMs; };
        editor->isForegroundProcess = [this] { return foreground; };
        editor->isKeyHeld = [this] (int) { return keyHeld; };
        editor->accountToken = [this] { return token; };
        editor->refreshAccount = [this] (std::function<void()> done)
        {
            ++accountRefreshes;
            pendingRefresh = std::move (done);
        };
        editor->refreshModelCatalog = [this] { ++catalogRefreshes; };
        editor->nextUpdateCheckMs = std::numeric_limits<juce::int64>::max();
    }

    void tick() { editor->runMainTick(); }

    // Reports the account refresh that runs back to the editor.
    void finishAccountRefresh()
    {
        if (auto done = std::exchange (pendingRefresh, {}))
            done();
    }

    double clockMs = 100000.0;
    juce::int64 wallMs = 1700000000000;
    bool buttonHeld = false, foreground = false, keyHeld = false;
    juce::String token;
    int accountRefreshes = 0, catalogRefreshes = 0;
    std::function<void()> pendingRefresh;
};
} // namespace velmora::test
