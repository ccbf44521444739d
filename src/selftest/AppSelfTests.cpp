#include "selftest/AppSelfTests.h"

#include "app/ui/ChangelogComponent.h"
#include "editor/MainComponent.h"
#include "platform/DisplayAccess.h"
#include "selftest/fixtures/SelfTestSupport.h"

#include <iostream>

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

void printLine (const juce::String& line) { std::cout << line << std::endl; }

// Deletes every open dialog window, from the last top-level window to the first.
void closeDialogWindows()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            delete dialog;
}
} // namespace

bool runChangelogSmoke()
{
    // Without a display the editor's windows cannot be built.
    if (! isWindowDisplayAvailable())
    {
        printLine ("Changelog smoke: FAIL (no display)");
        return false;
    }

    const auto buildStart = nowMs();
    auto view = std::make_unique<ChangelogComponent>();
    view->setSize (700, 680);
    const auto buildMs = nowMs() - buildStart;
    printLine ("view built in " + juce::String ((juce::int64) buildMs) + " ms");

    // A snapshot that cannot be written is skipped; it does not fail the test.
    const auto snapshot = juce::File::getCurrentWorkingDirectory().getChildFile ("build").getChildFile ("changelog-view.png");
    snapshot.getParentDirectory().createDirectory();
    saveComponentSnapshotPng (*view, snapshot, 1.0f);
    view.reset();

    auto editor = std::make_unique<MainComponent> (false);
    editor->setSize (1200, 800);
    const auto openStart = nowMs();
    editor->showChangelog();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    printLine ("dialog opened in " + juce::String ((juce::int64) (nowMs() - openStart)) + " ms");
    closeDialogWindows();
    const auto openMs = nowMs() - openStart;

    const bool passed = buildMs < 1500.0 && openMs < 4000.0;
    printLine (juce::String ("Changelog smoke: ") + (passed ? "PASS" : "FAIL"));
    editor.reset();
    return passed;
}
